// Pictures of each control in its states, written as PNG files by the view
// kit's screenshot writer: "<subject>-<state>.png" in the folder named by
// VELBRIN_SHOTS_DIR, else in "screenshots" next to this test program, and
// compared with the references under tests/references/controls.
#include "QxBaseImageUtil/QxAnimationButton.h"
#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxBaseImageUtil/QxCanMoveImageView.h"
#include "QxBaseImageUtil/QxFillImageView.h"
#include "QxBaseImageUtil/QxSizeTextField.h"
#include "QxController/QxBackgroundView.h"
#include "QxController/QxBubbleWindowController.h"
#include "QxController/QxCustomOurWindow.h"
#include "QxController/QxCustonOurButton.h"
#include "QxController/QxFlipView.h"
#include "QxController/QxHandButton.h"
#include "QxController/QxProgressBar.h"
#include "QxController/QxScoreView.h"
#include "QxController/QxStateButton.h"

#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/QxUICommon/QxController/control_images.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace {

using namespace controls_test;
using vb::ManualClock;
using vb::ui::ShotState;

const QColor kGrey(200, 200, 200), kGold(245, 184, 30), kAccent(51, 153, 230);

// A light stage for small controls.
vb::ui::View* stage(QSizeF size) {
    // Has no parent, since it is the root that a builder returns. Controls are created as its
    // children, which is also how the state functions find them again.
    auto* v = new vb::ui::View(QRectF(QPointF(0, 0), size), nullptr);
    v->setBackgroundColor(vb::ui::look::color(vb::ui::look::WindowBackground));
    return v;
}

// Finds the descendants of type T at any depth, including objects of classes derived from T. The
// widget passed in is not part of the result, so a control that is itself the root of a picture
// would not be found this way.
template <class T>
QList<T*> all(QWidget* w) {
    return w->findChildren<T*>(QString(), Qt::FindChildrenRecursively);
}

// Builds an enter event for handing straight to a control's handler. No real pointer is involved,
// and the location is just the zero point, so it says nothing about where over the control the
// mouse is.
vb::ui::Event hover(QWidget* w, vb::ui::EventType type) { return vb::ui::Event(type, w->window(), QPointF(), 0); }

// --- The controls and their named states ---------------------------------------------

void registerScoreView() {
    // A shot consists of a subject name, a builder that returns the root widget, and a list of
    // named states. Each state function receives that root and the manual clock, and changes the
    // controls before the picture is taken.
    vb::ui::registerShot({"controls-scoreview",
                          [] {
                              auto* s = stage({240, 64});
                              auto* rating =
                                  new QxScoreView(QRectF(16, 36, 100, 20), s);  // 5 stars of 16 in a wider view
                              // Five stars of 16 points make an image 80 points wide, or 160 by 32
                              // pixels at scale 2, so 20 points of the 100-point view are not
                              // covered by it.
                              rating->setBgImg(stars(5, 16, kGrey, QColor(160, 160, 160), 2));
                              rating->setShowImg(stars(5, 16, kGold, QColor(200, 140, 10), 2));
                              rating->setCanTouch(true);
                              auto* bar = new QxScoreView(QRectF(16, 12, 208, 12), s);
                              bar->setBgImg(solid({200, 8}, kGrey, 2));
                              bar->setShowImg(solid({200, 8}, kAccent, 2));
                              return s;
                          },
                          {{"empty",
                            [](QWidget* w, ManualClock&) {
                                for (auto* v : all<QxScoreView>(w)) v->setProgress(0);
                            }},
                           {"three-fifths",
                            [](QWidget* w, ManualClock&) {
                                // With five stars, 0.6 ends exactly on a star boundary (5 x 0.6 =
                                // 3 stars).
                                for (auto* v : all<QxScoreView>(w)) v->setProgress(0.6);
                            }},
                           {"half",
                            [](QWidget* w, ManualClock&) {
                                // Half of five stars is 2.5, so this state puts the edge inside
                                // the third star, where 0.6 has it between two stars.
                                for (auto* v : all<QxScoreView>(w)) v->setProgress(0.5);
                            }},
                           {"over-full", [](QWidget* w, ManualClock&) {
                                // A value above 1 pictures what the controls do when the progress
                                // passes the full range.
                                for (auto* v : all<QxScoreView>(w)) v->setProgress(1.5);
                            }}}});
}

// Gives a bar six pieces: left cap, middle and right cap, once in grey for the background and once
// in blue for the filled part. The pieces are drawn at the frame's own height, so they need no
// vertical scaling.
QxProgressBar* imageBar(vb::ui::View* parent, QRectF frame) {
    auto* bar = new QxProgressBar(frame, parent);
    const qreal h = frame.height();
    // At the height of 12 used below, the corner radius is 6, so a cap 6 wide is exactly one
    // rounded end.
    bar->setLeftBgImage(barPiece(Piece::Left, 6, h, QColor(225, 225, 225), QColor(200, 200, 200), 2));
    bar->setBgImage(barPiece(Piece::Middle, 4, h, QColor(225, 225, 225), QColor(200, 200, 200), 2));
    bar->setRightBgImage(barPiece(Piece::Right, 6, h, QColor(225, 225, 225), QColor(200, 200, 200), 2));
    bar->setLeftImage(barPiece(Piece::Left, 6, h, QColor(120, 200, 250), QColor(40, 130, 210), 2));
    bar->setMiddleImage(barPiece(Piece::Middle, 4, h, QColor(120, 200, 250), QColor(40, 130, 210), 2));
    bar->setRightImage(barPiece(Piece::Right, 6, h, QColor(120, 200, 250), QColor(40, 130, 210), 2));
    return bar;
}

void registerProgressBar() {
    // Makes the state function for one fill value. The value is a fraction from 0 to 1, captured
    // by copy because the returned function runs long after this call has ended. The short state
    // uses 0.02, which is 4.16 points of a 208-point bar and so less than the 6-point left cap.
    auto set = [](float p) {
        return [p](QWidget* w, ManualClock&) {
            for (auto* b : all<QxProgressBar>(w)) b->setPercentage(p);
        };
    };
    vb::ui::registerShot({"controls-progressbar",
                          [] {
                              auto* s = stage({240, 60});
                              auto* colours = new QxProgressBar(QRectF(16, 38, 208, 6), s);
                              colours->setBackColor(QColor(220, 220, 220));
                              colours->setFullColor(kAccent);
                              imageBar(s, QRectF(16, 12, 208, 12));
                              return s;
                          },
                          {{"zero", set(0)}, {"short", set(0.02f)}, {"forty", set(0.4f)}, {"full", set(1)}}});
}

void registerBackgroundView() {
    // Makes a state function for a fill fraction and an opacity together, so the faded state can
    // keep the same 0.6 fill as the plain one and differ in opacity alone.
    auto set = [](float p, float alpha) {
        return [p, alpha](QWidget* w, ManualClock&) {
            for (auto* b : all<QxBackgroundView>(w)) {
                b->setPercentage(p);
                b->setAlphValue(alpha);
                // Asks for a repaint once both values are in place.
                b->update();
            }
        };
    };
    vb::ui::registerShot(
        {"controls-backgroundview",
         [] {
             auto* s = stage({240, 70});
             // The first view gets two caps and a middle for its fill. The second, further down,
             // gets only a middle image, so the pictures cover the fill with and without caps.
             auto* slices = new QxBackgroundView(QRectF(16, 38, 208, 20), s);
             slices->setBgImage(solid({10, 10}, QColor(255, 255, 255), 2));
             slices->setLeftImage(barPiece(Piece::Left, 8, 20, QColor(150, 220, 140), QColor(60, 160, 70), 2));
             slices->setMiddleImage(barPiece(Piece::Middle, 4, 20, QColor(150, 220, 140), QColor(60, 160, 70), 2));
             slices->setRightImage(barPiece(Piece::Right, 8, 20, QColor(150, 220, 140), QColor(60, 160, 70), 2));
             auto* middle = new QxBackgroundView(QRectF(16, 8, 208, 20), s);
             middle->setBgImage(solid({10, 10}, QColor(235, 235, 235), 2));
             // This image is 16 points high in a view of 20, so the picture also records how a
             // middle piece of another height is placed.
             middle->setMiddleImage(solid({4, 16}, QColor(240, 150, 40), 2));
             return s;
         },
         {{"zero", set(0, 1)}, {"sixty", set(0.6f, 1)}, {"sixty-faded", set(0.6f, 0.4f)}}});
}

void registerButtons() {
    vb::ui::registerShot(
        {"controls-statebutton",
         [] {
             auto* s = stage({180, 56});
             auto* state = new QxStateButton(QRectF(16, 12, 32, 32), s);
             // The three faces share the glyph and differ in colour only, so the picture tells
             // which image the button chose.
             state->setImage(badge(32, QColor(130, 140, 150), "S", 2));
             state->setImageEntered(badge(32, QColor(80, 160, 230), "S", 2));
             state->setImageSelected(badge(32, QColor(30, 100, 190), "S", 2));
             auto* hand = new QxHandButton(QRectF(64, 12, 100, 32), s);
             // Normal and entered use the same title and size with different face types. The
             // images are 30 points high in a button of 32.
             hand->setImage(QxBaseImageUtil::baseButtonImage(3, {100, 30}, QStringLiteral("Details"), 2));
             hand->setImageEntered(QxBaseImageUtil::baseButtonImage(2, {100, 30}, QStringLiteral("Details"), 2));
             return s;
         },
         {{"normal", {}},
          {"hover",
           [](QWidget* w, ManualClock&) {
               // The handler is called directly, so the state depends neither on the real mouse
               // position nor on the window being on screen.
               for (auto* b : all<QxStateButton>(w)) b->mouseEntered(hover(b, vb::ui::MouseEntered));
           }},
          {"selected",
           [](QWidget* w, ManualClock&) {
               for (auto* b : all<QxStateButton>(w)) b->setSelected(true);
           }},
          {"selected-hover",
           [](QWidget* w, ManualClock&) {
               for (auto* b : all<QxStateButton>(w)) {
                   // Selected first, then entered: the pointer arrives at a button that is already
                   // selected. The test below expects this picture to equal the plain selected
                   // one.
                   b->setSelected(true);
                   b->mouseEntered(hover(b, vb::ui::MouseEntered));
               }
           }},
          {"disabled-hover", [](QWidget* w, ManualClock&) {
               for (auto* b : all<QxStateButton>(w)) {
                   // Disabled before the pointer enters, so that the handler meets a button that
                   // is already disabled.
                   b->setEnabled(false);
                   b->mouseEntered(hover(b, vb::ui::MouseEntered));
               }
           }}}});

    vb::ui::registerShot({"controls-custonourbutton",
                          [] {
                              auto* s = stage({64, 48});
                              auto* b = new QxCustonOurButton(QRectF(16, 8, 32, 32), s);
                              b->setImage(badge(32, QColor(150, 150, 150), "x", 2));
                              b->setAlternateImage(badge(32, QColor(220, 70, 60), "x", 2));
                              // Called by hand, after both images are set, because the button is
                              // built in code and no nib is loaded that would lead to this call.
                              b->awakeFromNib();
                              return s;
                          },
                          {{"exited", {}}, {"entered", [](QWidget* w, ManualClock&) {
                                                for (auto* b : all<QxCustonOurButton>(w))
                                                    b->mouseEntered(hover(b, vb::ui::MouseEntered));
                                            }}}});

    vb::ui::registerShot(
        {"controls-flipview",
         [] {
             // Here the control is itself the root of the picture, without a stage around it.
             auto* flip = new QxFlipView(QRectF(0, 0, 160, 100));
             flip->setBackgroundColor(Qt::white);
             const QColor rows[] = {QColor(80, 160, 230), QColor(120, 190, 240), QColor(170, 215, 245)};
             for (int i = 0; i < 3; ++i) {
                 // The rows start at 8, 36 and 64 and the last ends at 86, which leaves 8 points
                 // free on one side and 14 on the other. The uneven margins and the shades getting
                 // lighter show which way up the view counts.
                 auto* row = new vb::ui::View(QRectF(8, 8 + i * 28, 144, 22), flip);  // counted from the top
                 row->setBackgroundColor(rows[i]);
             }
             return flip;
         },
         {}});
}

// Keeps the bubble controllers until the program ends. The builder returns only the window, so a
// controller held in a local variable would be destroyed as soon as the builder returned. The
// static inside a function is created on first use.
std::vector<std::unique_ptr<QxBubbleWindowController>>& bubbles() {
    static std::vector<std::unique_ptr<QxBubbleWindowController>> kept;  // the picture takes the window
    return kept;
}

void registerBubble() {
    vb::ui::registerShot({"controls-bubble",
                          [] {
                              bubbles().push_back(std::make_unique<QxBubbleWindowController>());
                              // The pointer refers to the controller, not to the slot in the
                              // vector, so it stays valid if the vector grows.
                              QxBubbleWindowController* bubble = bubbles().back().get();
                              bubble->setWindowShapeImage(bubbleShape({260, 110}, 2));
                              bubble->setDisplayValue(
                                  QStringLiteral("The scan found 1.2 GB of junk. Clean it now to free the space."));
                              return static_cast<QWidget*>(bubble->window());
                          },
                          {}});
}

void registerImageUtilities() {
    vb::ui::registerShot(
        {"controls-buttonimage",
         [] {
             auto* s = stage({360, 56});
             // The three faces stand side by side with gaps of 8 and margins of 12: type 2 at 12
             // to 116, type 3 at 124 to 228 and type 1 at 236 to 348, in a stage 360 wide.
             auto* one = new QxButtonBase(QRectF(236, 13, 112, 30), s);
             one->setImage(QxBaseImageUtil::baseButtonImage(1, {112, 30}, QStringLiteral("Start scan"), 2));
             auto* two = new QxButtonBase(QRectF(12, 13, 104, 30), s);
             two->setImage(QxBaseImageUtil::baseButtonImage(2, {104, 30}, QStringLiteral("Clean"), 2));
             auto* three = new QxButtonBase(QRectF(124, 13, 104, 30), s);
             three->setImage(QxBaseImageUtil::baseButtonImage(3, {104, 30}, QStringLiteral("Scan again"), 2));
             return s;
         },
         {}});

    // The pages' main actions on type-1 faces, made at the buttons' own size;
    // pressed darkens the face, disabled fades it.
    auto type1Buttons = [] {
        auto* s = stage({260, 96});
        const struct {
            const char* title;
            QRectF frame;
        } faces[] = {{"Start", {12, 12, 110, 30}},
                     {"Stop", {138, 12, 110, 30}},
                     {"Remove", {12, 54, 110, 30}},
                     {"Complete", {138, 54, 110, 30}}};
        for (const auto& f : faces) {
            auto* b = new QxButtonBase(f.frame, s);
            // The image takes its size from the frame, so changing a frame in the table changes
            // the face with it and nothing is stretched.
            b->setImage(QxBaseImageUtil::baseButtonImage(1, f.frame.size(), QString::fromLatin1(f.title), 2));
        }
        return s;
    };
    vb::ui::registerShot({"controls-type1button",
                          type1Buttons,
                          {{"normal", {}},
                           {"pressed",
                            [](QWidget* w, ManualClock&) {
                                for (auto* b : all<QxButtonBase>(w)) {
                                    // The event expects a point in window coordinates, so the
                                    // button's own point (20, 15), halfway up its 30 points, is
                                    // converted first. Without that, the buttons further right or
                                    // up would get a point outside themselves.
                                    vb::ui::Event down(vb::ui::LeftMouseDown, b->window(),
                                                       b->convertPointToView(QPointF(20, 15), nullptr), 1);
                                    // Only the press is sent and no release follows, so the
                                    // picture shows the button while held down.
                                    b->mouseDown(down);
                                }
                            }},
                           {"disabled", [](QWidget* w, ManualClock&) {
                                for (auto* b : all<QxButtonBase>(w)) b->setEnabled(false);
                            }}}});

    vb::ui::registerShot({"controls-sizetextfield",
                          [] {
                              auto* s = stage({120, 84});
                              // One size per unit, with the step at a thousand: 999 stays in
                              // bytes, 1000 is already 1.0 KB, 1572864 is 1.5 x 1048576 and so 1.5
                              // MB, and the last is 3.2 GB.
                              const quint64 sizes[] = {999, 1000, 1572864, 3435973837ULL};
                              for (int i = 0; i < 4; ++i) {
                                  // The fields start at 62, 43, 24 and 5. They are 17 high and 19
                                  // apart, which leaves 2 points between them.
                                  auto* f = new QxSizeTextField(QRectF(8, 62 - i * 19, 104, 17), s);
                                  f->setAlignment(Qt::AlignRight);
                                  f->setSize(QVariant::fromValue(sizes[i]));
                              }
                              return s;
                          },
                          {}});

    vb::ui::registerShot({"controls-fillimageview",
                          [] {
                              auto* v = new QxFillImageView(QRectF(0, 0, 120, 40));
                              QImage tile = solid({8, 8}, QColor(245, 245, 245), 2);
                              QPainter p(&tile);
                              // The tile is 8 points or 16 pixels a side, and the painter works in
                              // points. Filling two opposite quarters gives a checkerboard when
                              // the tile is repeated.
                              p.fillRect(QRectF(0, 0, 4, 4), QColor(220, 225, 232));
                              p.fillRect(QRectF(4, 4, 4, 4), QColor(220, 225, 232));
                              // The painter would otherwise stay active on the tile until the
                              // builder returns, so painting is ended before the image is handed
                              // on.
                              p.end();
                              v->setBackImage(tile);
                              return v;
                          },
                          {}});

    vb::ui::registerShot({"controls-canmoveimageview",
                          [] {
                              auto* v = new QxCanMoveImageView(QRectF(0, 0, 120, 48));
                              v->setBackgroundColor(vb::ui::look::color(vb::ui::look::WindowBackground));
                              v->setImage(badge(40, kAccent, "V", 2));
                              return v;
                          },
                          {}});

    // Makes a state function that moves the manual clock forward and then runs the event loop, so
    // the animation can act on the new time. The entrance lasts half a second: 0.05 is a tenth of
    // the way, 0.25 is the middle and 0.5 is the end.
    auto at = [](double seconds) {
        return [seconds](QWidget*, ManualClock& clock) {
            clock.advanceSeconds(seconds);
            QCoreApplication::processEvents();
        };
    };
    vb::ui::registerShot({"controls-animationbutton",
                          [] {
                              auto* s = stage({140, 80});
                              auto* b = new QxAnimationButton(QRectF(20, 10, 100, 30), s);
                              b->setImage(QxBaseImageUtil::baseButtonImage(2, {100, 30}, QStringLiteral("Start"), 2));
                              return s;
                          },
                          {{"start", at(0.05)}, {"halfway", at(0.25)}, {"end", at(0.5)}}});
}

TEST(ControlShots, EachControlIsPicturedInEachState) {
    vb::test::ensureGuiApp();
    // The look is installed before any builder runs, because the stages take their background
    // colour from it.
    vb::ui::look::install();
    registerScoreView();
    registerProgressBar();
    registerBackgroundView();
    registerButtons();
    registerBubble();
    registerImageUtilities();

    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    // The pattern limits the run to the subjects registered above, which share the prefix. The
    // scale of 2.0 equals the scale the controls' images are drawn at, so they are shown pixel for
    // pixel.
    const QStringList files = vb::ui::writeShots(dir, QStringLiteral("controls-*"), 2.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    // One file per state, and one for a subject without states: 4 score view, 4 progress bar, 3
    // background view, 5 state button, 2 for the enter and exit button, 3 type-1 button, 3
    // animation button, and 6 single pictures. Adding a state or a subject changes this number.
    EXPECT_EQ(files.size(), 30);
    for (const QString& f : files) {
        const QImage picture(f);
        EXPECT_FALSE(picture.isNull()) << f.toStdString();
    }
    // The states differ where they should.
    auto picture = [&](const char* name) { return QImage(QDir(dir).filePath(QString::fromLatin1(name))); };
    EXPECT_NE(picture("controls-statebutton-normal.png"), picture("controls-statebutton-hover.png"));
    // Entering a selected button must not change its look, so these two are compared for equality
    // while the other pairs must differ.
    EXPECT_EQ(picture("controls-statebutton-selected.png"), picture("controls-statebutton-selected-hover.png"));
    EXPECT_NE(picture("controls-animationbutton-halfway.png"), picture("controls-animationbutton-end.png"));
    EXPECT_NE(picture("controls-type1button-normal.png"), picture("controls-type1button-pressed.png"));
    EXPECT_NE(picture("controls-type1button-normal.png"), picture("controls-type1button-disabled.png"));

    // The checks above need no stored pictures. This last one compares the files with the
    // references, so an intended change of look calls for new references.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("controls")));
}

}  // namespace
