/*
 * Builds and places the pieces the optimizer pages have in common, as free functions that leave
 * the widgets and the running slide with the caller. The waiting strip takes two steps: it is
 * built hidden at a provisional size, then laid out against its holder whenever that holder's size
 * is known or changes.
 */
#include "VelbrinTarvonZd/QxOptimizer/QxOptiPageKit.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include "VelbrinTarvonZd/QxPage/QxLayoutView.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/look.h"

namespace {
const QColor kLinkColor = QColor::fromRgbF(85 / 255.0, 160 / 255.0, 200 / 255.0, 1.0);
}  // namespace

QImage qxOptiPageImage(const char* name) {
    return vb::ui::imageNamed(vb::mainBundleIdentifier(), QString::fromLatin1(name), 2.0);
}

QImage qxOptiCapImage(const char* name) {
    QImage image = qxOptiPageImage(name);
    // A missing picture is handed back null, which QxOptimizerTextCell takes as no icon. Otherwise
    // 2 x 12 pixels at a ratio of 2 make the 1 x 6 points.
    if (image.isNull()) return image;
    image = image.scaled(2, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(2.0);
    return image;
}

vb::ui::AttributedString qxOptiLinkTitle(const QString& text) {
    vb::ui::TextAttributes link(vb::ui::look::font(vb::ui::look::Label), kLinkColor);
    link.underline = true;
    return vb::ui::AttributedString(text, link);
}

void qxOptiReadyListFonts(const QList<QFont>& fonts) {
    for (const QFont& font : fonts) {
        // The font is captured by value because the block runs after this function has returned,
        // when the caller's list may be gone.
        vb::dispatch::asyncMain([font] {
            static const QString sample = QStringLiteral(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 ./-_:,;()[]'&+@%\u2026");
            QImage canvas(1200, 24, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            // The result is dropped on purpose: the call is made for the measuring work it causes,
            // as is the drawing into the throwaway canvas.
            QFontMetricsF(font).elidedText(sample, Qt::ElideMiddle, canvas.width());
            // Glyphs are kept per quarter-pixel position.
            for (const qreal offset : {0.0, 0.25, 0.5, 0.75})
                vb::ui::drawText(painter, sample, QRectF(offset, 0, canvas.width() - 1, canvas.height()),
                                 vb::ui::TextAttributes(font, Qt::black));
        });
    }
}

QList<vb::cells::Button*> qxOptiTabButtons(vb::ui::View* page, std::initializer_list<const char*> keys, qreal width,
                                           std::function<void(vb::cells::Button*)> action) {
    QList<vb::cells::Button*> tabs;
    for (const char* key : keys) {
        const int tag = int(tabs.size());
        // With a width of 124 the tabs start at x 12, 140 and 268. The tag is the count before
        // this tab is added, so it equals the tab's place in the returned list.
        auto* tab = new vb::cells::Button(QRectF(12 + tag * (width + 4), 9, width, 26), page);
        tab->setTitle(QXLOCALESTRING(QString::fromLatin1(key)));
        tab->setButtonType(vb::cells::ButtonCell::PushOnPushOff);
        tab->setTag(tag);
        tab->setAction([action](QObject* sender) { action(qobject_cast<vb::cells::Button*>(sender)); });
        tabs << tab;
    }
    return tabs;
}

QxOptiWaitingStrip qxOptiWaitingStrip(vb::ui::View* holder, const QString& text, qreal height) {
    QxOptiWaitingStrip strip;
    strip.view = new QxLayoutView(QRectF(0, 0, 640, height), holder);
    strip.view->setBackgroundColor(QColor(236, 238, 241));
    strip.progress = new QProgressBar(strip.view);
    strip.progress->setTextVisible(false);
    // A range of 0 to 0 would make QProgressBar show its moving busy state.
    strip.progress->setRange(0, 1);
    strip.text = new QLabel(text, strip.view);
    strip.text->setFont(vb::ui::look::font(vb::ui::look::Label));
    strip.view->hide();
    return strip;
}

void qxOptiLayoutWaitingStrip(const QxOptiWaitingStrip& strip, const QRectF& holder, qreal height) {
    strip.view->setFrame(QRectF(0, holder.height() - height, holder.width(), height));
    strip.progress->setGeometry(16, 12, 160, 12);
    // The text starts 12 after the bar's end at 176 and stops 12 short of the right edge: a
    // 640-wide holder gives it 440, from 188 to 628.
    strip.text->setGeometry(188, 8, int(holder.width()) - 200, 20);
}

void qxOptiSlideList(std::shared_ptr<vb::ui::ViewAnimation>& slide, QWidget* list, const QRectF& to, bool animated,
                     const vb::ui::View* page) {
    // Stopped before anything else moves the list, or the old slide would go on setting its
    // geometry against the new target.
    if (slide && slide->isAnimating()) slide->stopAnimation();
    slide.reset();
    if (!animated || !page || page->window() == page) {
        list->setGeometry(to.toRect());
        return;
    }
    slide = vb::ui::ViewAnimation::create({{list, std::nullopt, to}}, 0.25, vb::ui::AnimationCurve::EaseIn);
    slide->setAnimationBlockingMode(vb::ui::AnimationBlockingMode::Nonblocking);
    slide->startAnimation();
}
