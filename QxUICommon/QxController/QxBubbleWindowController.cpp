/*
 * Builds the bubble window in code and carries it through to confirmation. The constructor nests
 * the message label and the OK button in the shape view, which becomes the window's content, and
 * the setters then fill in shape, text and position. A click on OK runs Ok(), which closes the
 * window before it counts. The key is read only at that moment, so it has to be set before the
 * user can click.
 */
#include "QxController/QxBubbleWindowController.h"

#include "QxController/QxButtonBase.h"
#include "QxController/QxCustomOurView.h"
#include "QxController/QxCustomOurWindow.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/ui/look.h"

#include <QLabel>

namespace {
// The interface's layout (points).
constexpr double kWidth = 260, kHeight = 110;
constexpr double kMargin = 16;
constexpr double kButtonWidth = 56, kButtonHeight = 22;
}  // namespace

QxBubbleWindowController::QxBubbleWindowController() {
    window_ = new QxCustomOurWindow(QRectF(0, 0, kWidth, kHeight));
    window_->setObjectName(windowNibName());
    customOurView_ = new QxCustomOurView(QRectF(0, 0, kWidth, kHeight));
    window_->setContentView(customOurView_);
    customOurView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    displayTextField_ = new QLabel(customOurView_);
    // The label gets 228 x 56 points: 260 less two margins of 16, and 110 less those margins and
    // the button's 22.
    displayTextField_->setGeometry(int(kMargin), int(kMargin - 4), int(kWidth - 2 * kMargin),
                                   int(kHeight - 2 * kMargin - kButtonHeight));
    displayTextField_->setWordWrap(true);
    displayTextField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    displayTextField_->setFont(vb::ui::look::font(vb::ui::look::Body));
    displayTextField_->setAttribute(Qt::WA_TranslucentBackground);

    // x is 260 - 16 - 56 = 188, so the right edge falls at 244, level with the label's.
    okButton_ = new QxButtonBase(QRectF(kWidth - kMargin - kButtonWidth, kMargin - 4, kButtonWidth, kButtonHeight),
                                 customOurView_);
    okButton_->setTitle(QXLOCALESTRING(QStringLiteral("OK")));
    okButton_->setTitleColor(Qt::white);
    okButton_->setTitleFont(vb::ui::look::boldFont(vb::ui::look::Body));
    // The action holds a bare this, so the button must not send it once the controller is gone.
    okButton_->setAction([this](QxButtonBase* sender) { Ok(sender); });
}

// The guarded pointer is null if the window was deleted earlier, and deleting null does nothing.
QxBubbleWindowController::~QxBubbleWindowController() { delete window_.data(); }

void QxBubbleWindowController::setWindowShapeImage(const QImage& image) {
    customOurView_->setDiffShapeImage(image);
    // The setter above only stores the image. repaint() paints at once, where update() would wait
    // for the event loop and let the shadow be switched before the new shape is drawn.
    window_->repaint();
    window_->setHasShadow(false);
    window_->setHasShadow(true);
}

void QxBubbleWindowController::setDisplayValue(const QString& text) {
    QPalette palette = displayTextField_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    displayTextField_->setPalette(palette);
    displayTextField_->setText(text);
}

void QxBubbleWindowController::setDisplayPoint(QPointF point) { window_->setFrameOrigin(point); }

void QxBubbleWindowController::showWindow() { window_->orderFront(); }

void QxBubbleWindowController::Ok(QObject* sender) {
    (void)sender;
    // Detaching and closing come before the key check, so the bubble goes away even when there is
    // nothing to count under.
    if (vb::ui::Window* parent = window_->parentWindow()) parent->removeChildWindow(window_);
    window_->close();
    if (defaultKey_.isEmpty()) {
        // No key to count under: nothing is stored.
        vb::log("bubble confirmed without a defaults key: the count is not kept");
        return;
    }
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    defaults.setInteger(defaults.integerForKey(defaultKey_) + 1, defaultKey_);
}
