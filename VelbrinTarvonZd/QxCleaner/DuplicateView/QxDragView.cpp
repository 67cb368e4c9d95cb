/*
 * Drops, clicks and touches edit an ordered list of folders, and the layers are then animated to
 * the places that order gives them. The last item is the current one, so bringing a folder to the
 * centre means reordering the list and calling moveAnimation(). Animations hold their end look
 * until a callback half a second later writes the final values into the layers; the last callback
 * of a chain clears the flag that blocks clicks and swipes. Layers pass between the tree and a
 * holding pointer, so whoever detaches one must store what removeFromSuperlayer() returns. The
 * mask and the drawing picture can be made ahead on another thread and are handed over through one
 * cache behind a mutex.
 */
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDragView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QMutex>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/drawing.h"
#include "platform/ui/geometry.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/touch.h"
#include "platform/workspace/icons.h"

namespace {

constexpr qreal kIconSize = 150;
// Icons take their list index as z, so the captions, the switch and the badge lie above them as
// long as that index stays below 100.
constexpr qreal kTextZ = 100;
constexpr qreal kNumberZ = 102;
constexpr qreal kBadgeZ = 200;
constexpr qreal kSwitchZ = 150;

QImage image(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// A layer of the image's size (empty and 0 x 0 when the image is missing).
void setImage(vb::ui::Layer* layer, const QImage& picture) {
    // The position is read first and written back last, so swapping in a picture of another size
    // leaves it as it was, whatever setBounds() does to it.
    const QPointF position = layer->position();
    layer->setContents(picture);
    layer->setBounds(QRectF(QPointF(0, 0), vb::ui::imagePointSize(picture)));
    layer->setPosition(position, false);
}

// The zone's mask: "dv_bg" at 0.98 of the size, centred. Only its alpha is
// read, so it is kept as alpha alone (a quarter of the memory to fill).
QImage drawZoneMask(QSizeF size) {
    const QImage background = image(QStringLiteral("dv_bg"));
    // A null mask tells the constructor to set no mask at all. For a 400 x 300 zone the mask has
    // 800 x 600 pixels, and the picture covers 392 x 294 points starting at (4, 3).
    if (background.isNull() || size.isEmpty()) return {};
    QImage mask((size * 2).toSize(), QImage::Format_Alpha8);
    mask.setDevicePixelRatio(2.0);
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    const QSizeF inner = size * 0.98;
    vb::ui::drawImage(p, background,
                      QRectF(QPointF((size.width() - inner.width()) / 2, (size.height() - inner.height()) / 2), inner));
    return mask;
}

// What a zone of the last size asked for is drawn with, kept for the
// process: a page readies them ahead on a thread of its own, so that its
// zone is made and first drawn without drawing them, and without the first
// writes to their fresh memory (which cost the main thread more than the
// drawing does). The mask is shared by every zone of that size; the picture
// the zone is drawn apart in (cleared, at the device's pixels) goes to the
// first zone made.
struct ZonePictures {
    QMutex lock;
    QSizeF size;
    QImage mask;
    QImage apart;
};

// Never destroyed, as the page's picture thread may outlive the statics.
ZonePictures& zonePictures() {
    static auto* const kept = new ZonePictures;
    return *kept;
}

// The lock is let go while the mask is drawn, so two threads may both draw one and the later store
// wins. A null mask is stored but does not count as a hit, so the next call tries again.
QImage zoneMask(QSizeF size) {
    ZonePictures& kept = zonePictures();
    {
        QMutexLocker locked(&kept.lock);
        if (kept.size == size && !kept.mask.isNull()) return kept.mask;
    }
    QImage mask = drawZoneMask(size);
    QMutexLocker locked(&kept.lock);
    // One size describes both pictures, so a change of size must also drop the drawing picture
    // made for the old one.
    if (kept.size != size) kept.apart = QImage();
    kept.size = size;
    kept.mask = mask;
    return mask;
}

void prepareApartPicture(QSizeF size, qreal ratio) {
    // The slow part, allocating and filling, is done before the lock is taken, so a zone being
    // made meanwhile does not wait for it.
    QImage apart((size * std::max<qreal>(1.0, ratio)).toSize(), QImage::Format_ARGB32_Premultiplied);
    apart.setDevicePixelRatio(std::max<qreal>(1.0, ratio));
    apart.fill(Qt::transparent);
    ZonePictures& kept = zonePictures();
    QMutexLocker locked(&kept.lock);
    // Another thread may have asked for a different size in the meantime; the picture is then
    // dropped rather than filed under the wrong size.
    if (kept.size == size) kept.apart = std::move(apart);
}

QImage takeApartPicture(QSizeF size) {
    ZonePictures& kept = zonePictures();
    QMutexLocker locked(&kept.lock);
    // The exchange leaves a null image behind, so no two zones draw into the same picture.
    return kept.size == size ? std::exchange(kept.apart, QImage()) : QImage();
}

std::unique_ptr<vb::ui::TextLayer> makeText(qreal z) {
    auto layer = std::make_unique<vb::ui::TextLayer>();
    layer->setFrame(QRectF(0, 0, 100, 20), false);
    layer->setFontSize(15);
    layer->setCentred(true);
    layer->setForegroundColor(Qt::black);
    layer->setZPosition(z);
    return layer;
}

}  // namespace

// --- the layer view ----------------------------------------------------------------------------

QxLayerView::QxLayerView(const QRectF& frame, QWidget* parent)
    : View(frame, parent), root_(std::make_unique<vb::ui::Layer>()) {
    root_->setFrame(QRectF(QPointF(0, 0), frame.size()), false);
    // The captured pointer stays valid as long as the handler can run, because root_ is a member
    // and is destroyed before the widget base.
    root_->setDisplayHandler([this] { update(); });
}

void QxLayerView::drawRect(QPainter& painter, const QRectF& dirty) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // The part to repaint, as a clip the layers read: a masked layer draws
    // only that part apart (the spinner turns 60 times a second).
    if (painter.transform().isIdentity())
        painter.setClipRect(vb::ui::qtRectFromMac(dirty, frame().height(), isFlipped()), Qt::IntersectClip);
    root_->render(painter);
}

void QxLayerView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    // Only the root follows the new size here. The captions, switch and badge keep the positions
    // the constructor worked out from the first frame.
    root_->setBounds(bounds());
}

// --- items ------------------------------------------------------------------------------------

std::shared_ptr<QxDragItem> QxDragItem::itemWithPath(const QString& path) {
    auto item = std::make_shared<QxDragItem>();
    item->path = path;
    // fileName() is empty for a path that ends in a slash, such as "/" itself; the whole path then
    // serves as the name.
    const QString last = QFileInfo(path).fileName();
    item->name = last.isEmpty() ? path : last;
    item->held = std::make_unique<vb::ui::Layer>();
    // The plain pointer stays usable while ownership moves from `held` into the tree and back,
    // which is why both are kept.
    item->layer = item->held.get();
    // Drawn from the theme's files (once per kind of icon, by any thread).
    QImage icon = vb::workspace::iconImageForFile(path, 256);
    // A 256-pixel icon at a ratio of 256 / 150, about 1.71, measures exactly 150 points and so
    // fills the bounds set below.
    icon.setDevicePixelRatio(256.0 / kIconSize);
    item->layer->setContents(icon);
    item->layer->setBounds(QRectF(0, 0, kIconSize, kIconSize));
    item->layer->setMasksToBounds(true);
    return item;
}

// --- the badge ----------------------------------------------------------------------------------

std::unique_ptr<QxProgressLayer> QxProgressLayer::layer() {
    auto badge = std::make_unique<QxProgressLayer>();
    badge->setProgress(0);
    return badge;
}

QxProgressLayer::QxProgressLayer() {
    const QImage background = image(QStringLiteral("dv_bg_scan"));
    setContents(background);
    setBounds(QRectF(QPointF(0, 0), vb::ui::imagePointSize(background)));
    auto shown = std::make_unique<vb::ui::Layer>();
    shown->setPosition(QPointF(bounds().width() / 2, bounds().height() / 2), false);
    showLayer_ = addSublayer(std::move(shown));
}

void QxProgressLayer::setProgress(double progress) {
    progress_ = progress;
    // A search reports many times a second: the badge (and the view under
    // it) is drawn again only when what it shows changes.
    QString shown = progress >= 1 ? QString() : QString::asprintf("%.0f%%", progress * 100);
    // shown_ starts out empty, which is also the text for done, so without drawn_ a badge whose
    // first value is 1 would never get its picture.
    if (drawn_ && shown == shown_) return;
    drawn_ = true;
    shown_ = std::move(shown);
    const QImage picture = progress >= 1 ? image(QStringLiteral("dv_scan_success")) : imageWithString(shown_);
    setImage(showLayer_, picture);
    showLayer_->setPosition(QPointF(bounds().width() / 2, bounds().height() / 2), false);
}

QStringList QxProgressLayer::glyphNames(const QString& text) {
    QStringList names;
    for (const QChar c : text) {
        const QString name = QStringLiteral("dv_number_") + c;
        if (!image(name).isNull()) names << name;
    }
    return names;
}

QImage QxProgressLayer::imageWithString(const QString& text) {
    QList<QImage> glyphs;
    for (const QString& name : glyphNames(text)) glyphs << image(name);
    if (glyphs.isEmpty()) return QImage();
    qreal width = 0, height = 0;
    for (const QImage& glyph : glyphs) {
        const QSizeF size = vb::ui::imagePointSize(glyph);
        // Both passes must round the advance down alike, or the glyphs would not fit the width.
        // Widths of 10.5 and 8.5 give a total of 18 with starts at 0 and 10, and the last half
        // point of the second glyph is cut off.
        width += std::floor(size.width());
        height = std::max(height, size.height());
    }
    const qreal scale = 2.0;
    QImage out(QSize(int(std::ceil(width * scale)), int(std::ceil(height * scale))),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    qreal x = 0;
    for (const QImage& glyph : glyphs) {
        const QSizeF size = vb::ui::imagePointSize(glyph);
        // On the common baseline: the glyphs' bottoms meet (y = 0, Mac style).
        vb::ui::drawImage(painter, glyph, QRectF(x, height - size.height(), size.width(), size.height()));
        x += std::floor(size.width());
    }
    return out;
}

// --- the zone ---------------------------------------------------------------------------------------

void QxDragView::preparePictures(QSizeF zoneSize, qreal ratio) {
    // The returned images are dropped; the calls are made for what the loading leaves ready.
    for (const char* name : {"dv_bg", "dv_bg_scan", "dv_scan_success", "dv_switch1", "dv_switch2", "dv_close"})
        image(QLatin1String(name));
    // This has to come before prepareApartPicture(), which keeps its picture only when the cached
    // size is already this one.
    zoneMask(zoneSize);
    prepareApartPicture(zoneSize, ratio);
    QxProgressLayer::imageWithString(QStringLiteral("0123456789%"));
    // Most folders chosen show the theme's folder icon, as the home folder does.
    vb::workspace::iconImageForFile(vb::root::macHome(), 256);
    // Asking for a metric makes Qt load the font now; 15 is the size makeText() sets.
    QFontMetricsF(vb::ui::look::font(15)).height();
}

QxDragView::QxDragView(const QRectF& frame, QWidget* parent) : QxLayerView(frame, parent) {
    menu_ = new QMenu(this);
    menu_->addAction(text("Cleaner-2-12"), this, [this] { removeAllClick(); });
    // switchLayer_ is still null here, so this only registers for drops; setCanDrag() checks the
    // pointer for this call. The switch gets its opacity of 0 further down.
    setCanDrag(true);

    const QSizeF size = frame.size();
    vb::ui::Layer* root = layer();
    const QImage mask = zoneMask(size);
    if (!mask.isNull()) root->setMask(mask);
    // zoneMask() above has made this size the cached one, so a picture prepared for it is found
    // here; if there is none, the result is null.
    root->setApartPicture(takeApartPicture(size));
    root->setMasksToBounds(true);

    auto caption = makeText(kTextZ);
    caption->setPosition(QPointF(size.width() / 2, 40), false);
    textLayer_ = static_cast<vb::ui::TextLayer*>(root->addSublayer(std::move(caption)));
    auto number = makeText(kNumberZ);
    number->setPosition(QPointF(size.width() / 2, size.height() - 40), false);
    numberLayer_ = static_cast<vb::ui::TextLayer*>(root->addSublayer(std::move(number)));

    auto switchButton = std::make_unique<vb::ui::Layer>();
    switchButton->setPosition(QPointF(size.width() / 2, 20), false);
    setImage(switchButton.get(), image(QStringLiteral("dv_switch1")));
    switchButton->setPosition(QPointF(size.width() / 2, 20), false);
    switchButton->setValue(vb::ui::Layer::kOpacity, 0, false);
    switchButton->setZPosition(kSwitchZ);
    switchLayer_ = root->addSublayer(std::move(switchButton));

    // The close button starts outside the tree. closeHeld_ is set exactly while it is detached,
    // and the methods below test it before calling removeFromSuperlayer().
    closeHeld_ = std::make_unique<vb::ui::Layer>();
    closeLayer_ = closeHeld_.get();
    setImage(closeLayer_, image(QStringLiteral("dv_close")));

    auto badge = QxProgressLayer::layer();
    badge->setPosition(QPointF(size.width() / 2, size.height() / 2), false);
    badge->setValue(vb::ui::Layer::kOpacity, 0, false);
    badge->setZPosition(kBadgeZ);
    progressLayer_ = static_cast<QxProgressLayer*>(root->addSublayer(std::move(badge)));

    setAcceptsTouchEvents(true);
    setWantsRestingTouches(true);

    // Scrolling over the zone moves nothing behind it.
    QPointer<QxDragView> self(this);
    monitor_ = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(
        vb::ui::ScrollWheelMask, [self](vb::ui::Event* event) -> vb::ui::Event* {
            if (self && self->swallowsScroll(event->window(), event->locationInWindow())) return nullptr;
            return event;
        });
}

QxDragView::~QxDragView() {
    vb::ui::EventMonitor::removeMonitor(monitor_);
    // Item layers belong to the layer tree; the items may outlive the zone.
    for (const QxDragItemPtr& item : items_)
        if (!item->held) item->layer = nullptr;
}

bool QxDragView::swallowsScroll(QWidget* target, QPointF windowPoint) const {
    // The monitor also sees events of other windows, whose coordinates mean nothing here, so those
    // are ruled out before the point is converted.
    if (!target || target != window() || !isVisible()) return false;
    const QPointF point = convertPoint(windowPoint, nullptr);
    return bounds().contains(point);
}

QStringList QxDragView::paths() const {
    QStringList out;
    for (const QxDragItemPtr& item : items_) out << item->path;
    return out;
}

QPointF QxDragView::centre() const { return QPointF(bounds().width() / 2, bounds().height() / 2); }

// The first half of the list lies to the right and the rest to the left, with the last at the
// centre. For five items, indices 0 to 4 get offsets of +120, +240, -240, -120 and 0. With four
// they get +120, +240, -120 and 0, so an even count puts one more on the right.
QPointF QxDragView::slotOf(int index, int count) const {
    const int half = count / 2;
    const QPointF c = centre();
    if (index == count - 1) return c;
    if (index < half) return QPointF(c.x() + (index + 1) * kSpacing, c.y());
    return QPointF(c.x() - (count - 1 - index) * kSpacing, c.y());
}

void QxDragView::afterStep(std::function<void()> fn) {
    // Only a weak reference goes into the callback. Once the view and its alive_ are destroyed the
    // lock fails and fn, which captured a bare `this`, is not run.
    std::weak_ptr<int> alive = alive_;
    // These 500 ms must equal kStepSeconds: a shorter wait would cut the animations off, a longer
    // one would keep clicks blocked.
    vb::dispatch::asyncMainAfter(std::chrono::milliseconds(500), [alive, fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

void QxDragView::registerDrops(bool on) {
    registered_ = on;
    setAcceptDrops(on);
}

void QxDragView::setCanDrag(bool can) {
    canDrag_ = can;
    registerDrops(can);
    if (switchLayer_) switchLayer_->setValue(vb::ui::Layer::kOpacity, can ? 1 : 0, false);
}

void QxDragView::setMinState(bool min) {
    // Setting the state it already has is not filtered out: the animation runs again and blocks
    // clicks for its duration.
    minState_ = min;
    if (min) {
        registerDrops(false);
        scaleMinAnimation();
        setImage(switchLayer_, image(QStringLiteral("dv_switch2")));
    } else {
        registerDrops(true);
        scaleMaxAnimation();
        setImage(switchLayer_, image(QStringLiteral("dv_switch1")));
    }
}

void QxDragView::setProgress(float progress) {
    progress_ = progress;
    // A value out of range, such as -1, hides the badge and leaves its picture as it was. Exactly
    // 1 is still in range and shows the success picture.
    if (progress < 0 || progress > 1) {
        if (progressLayer_->value(vb::ui::Layer::kOpacity) != 0)
            progressLayer_->setValue(vb::ui::Layer::kOpacity, 0, false);
        return;
    }
    if (progressLayer_->value(vb::ui::Layer::kOpacity) != 1)
        progressLayer_->setValue(vb::ui::Layer::kOpacity, 1, false);
    progressLayer_->setProgress(progress);
}

QString QxDragView::countText() const {
    // The translated text may hold either placeholder; whichever is there becomes the count.
    QString format = text("Cleaner-11-24");
    return format.replace(QLatin1String("%lu"), QString::number(items_.size()))
        .replace(QLatin1String("%@"), QString::number(items_.size()));
}

void QxDragView::setCaptionFromItems() {
    if (items_.isEmpty())
        textLayer_->setString(QString());
    else if (items_.size() == 1)
        textLayer_->setString(items_.first()->name);
    else
        textLayer_->setString(countText());
}

void QxDragView::showLayers() {
    switchLayer_->setValue(vb::ui::Layer::kOpacity, items_.isEmpty() || !canDrag_ ? 0 : 1, false);
    setCaptionFromItems();
    // Icons already in the tree are taken out first, so that each item holds its layer and the
    // loop below can move it in again. The sublayers then follow the list order, as their z does.
    for (const QxDragItemPtr& item : items_)
        if (!item->held) item->held = item->layer->removeFromSuperlayer();
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const QxDragItemPtr& item = items_[i];
        item->layer->setZPosition(qreal(i));
        layer()->addSublayer(std::move(item->held));
    }
}

// The new layer is held by its item and not yet in the tree, so the caller has to follow with
// showLayers(). Being last, the item becomes the current one.
void QxDragView::appendItem(const QString& path) {
    QxDragItemPtr item = QxDragItem::itemWithPath(path);
    item->layer->setPosition(centre(), false);
    items_.append(item);
}

void QxDragView::addFilePath(const QString& path) {
    for (const QxDragItemPtr& item : items_)
        if (item->path == path) return;
    appendItem(path);
    showLayers();
    // The new icon arrives at full size in the centre; running the shrink step again scales it
    // down and then spreads all items over their new slots.
    if (minState_) scaleMinAnimation();
    if (delegate_) delegate_->dragViewFilesChanged(this);
}

bool QxDragView::performDrop(const QStringList& dropped) {
    // performDrop() can be called directly, without Qt's drag events, so the registration is
    // checked here as well. Without a delegate the drop is refused too.
    if (!registered_) return false;
    const bool answer = delegate_ && delegate_->performDragOperation(this, dropped);
    if (!answer) return false;
    const QStringList known = paths();
    int added = 0;
    for (const QString& path : dropped) {
        // paths() is read anew for each path, so it also catches a folder listed twice in one
        // drop: "/a", "/a" adds a single item.
        if (known.contains(path) || paths().contains(path)) continue;
        appendItem(path);
        ++added;
    }
    // A drop of nothing but known folders still answers true, yet the delegate hears of no change.
    if (added > 0) {
        if (delegate_) delegate_->dragViewFilesChanged(this);
        showLayers();
    }
    return answer;
}

void QxDragView::removeAllClick() {
    // Items are shared and may live on elsewhere, so each gets its own layer back before the list
    // lets go of it.
    for (const QxDragItemPtr& item : items_)
        if (!item->held) item->held = item->layer->removeFromSuperlayer();
    // The close button may be a child of the current icon. Clearing the list first could destroy
    // it with that icon and leave closeLayer_ dangling.
    if (!closeHeld_) closeHeld_ = closeLayer_->removeFromSuperlayer();
    items_.clear();
    textLayer_->setString(QString());
    switchLayer_->setValue(vb::ui::Layer::kOpacity, 0, false);
    setMinState(false);
    // setMinState() has just set this flag, but with no items there is no movement to wait for.
    animating_ = false;
    showLayers();
    if (delegate_) delegate_->dragViewFilesChanged(this);
}

void QxDragView::attachClose(bool attach) {
    // The button is detached before anything else, so it never stays behind on an item that is no
    // longer current.
    if (!closeHeld_) closeHeld_ = closeLayer_->removeFromSuperlayer();
    if (!attach || items_.isEmpty()) return;
    closeLayer_->setValue(vb::ui::Layer::kOpacity, 1, false);
    // In the icon's own 150-point coordinates with y up, this is 20 points in from the top right
    // corner.
    closeLayer_->setPosition(QPointF(130, 130), false);
    items_.last()->layer->addSublayer(std::move(closeHeld_));
}

void QxDragView::scaleMinAnimation() {
    if (!items_.isEmpty()) {
        textLayer_->setString(items_.last()->name);
        numberLayer_->setString(countText());
    }
    animating_ = true;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        vb::ui::Layer* icon = items_[i]->layer;
        icon->setZPosition(qreal(i));
        vb::ui::BasicAnimation scale;
        scale.keyPath = QLatin1String(vb::ui::Layer::kScale);
        scale.toValue = kMinScale;
        scale.duration = kStepSeconds;
        // The animation has to stay in place after it ends; otherwise the icon could jump back to
        // its old scale before the callback writes the final one.
        scale.removedOnCompletion = false;
        scale.fillForwards = true;
        icon->addAnimation(scale, QStringLiteral("min"));
    }
    // The callback reads items_ again when it runs, so it works on the list as it is then, not as
    // it was when the step began.
    afterStep([this] {
        for (const QxDragItemPtr& item : items_) {
            item->layer->setValue(vb::ui::Layer::kScale, kMinScale, false);
            item->layer->removeAnimationForKey(QStringLiteral("min"));
        }
        // Spreading starts only after shrinking is over, so the whole change takes about a second.
        // animating_ stays true across both steps.
        moveAnimation();
    });
}

void QxDragView::scaleMaxAnimation() {
    // The button sits on the current icon and would otherwise grow and travel along with it.
    attachClose(false);
    numberLayer_->setString(QString());
    setCaptionFromItems();
    animating_ = true;
    // The centre is fixed at the start and captured below, so the final position matches the
    // animation's target even if the view is resized meanwhile.
    const QPointF c = centre();
    for (qsizetype i = 0; i < items_.size(); ++i) {
        vb::ui::Layer* icon = items_[i]->layer;
        icon->setZPosition(qreal(i));
        for (const auto& [path, to] :
             {std::pair{vb::ui::Layer::kScale, 1.0}, std::pair{vb::ui::Layer::kPositionX, c.x()},
              std::pair{vb::ui::Layer::kPositionY, c.y()}}) {
            vb::ui::BasicAnimation step;
            step.keyPath = QLatin1String(path);
            step.toValue = to;
            step.duration = kStepSeconds;
            step.removedOnCompletion = false;
            step.fillForwards = true;
            // The three animations of an icon run side by side, so each needs a key of its own;
            // the callback builds the same keys to remove them.
            icon->addAnimation(step, QStringLiteral("max.") + QLatin1String(path));
        }
    }
    afterStep([this, c] {
        for (const QxDragItemPtr& item : items_) {
            vb::ui::Layer* icon = item->layer;
            for (const char* path : {vb::ui::Layer::kScale, vb::ui::Layer::kPositionX, vb::ui::Layer::kPositionY})
                icon->removeAnimationForKey(QStringLiteral("max.") + QLatin1String(path));
            icon->setValue(vb::ui::Layer::kScale, 1, false);
            icon->setPosition(c, false);
        }
        animating_ = false;
    });
}

void QxDragView::moveAnimation() {
    // The button is hidden while the icons travel; attachClose(true) at the end makes it visible
    // again on the new current item.
    closeLayer_->setValue(vb::ui::Layer::kOpacity, 0, false);
    if (!items_.isEmpty()) textLayer_->setString(items_.last()->name);
    animating_ = true;
    const int n = int(items_.size());
    const qreal cx = centre().x();
    for (int i = 0; i < n; ++i) {
        vb::ui::Layer* icon = items_[i]->layer;
        const QPointF slot = slotOf(i, n);
        // The start is where the icon is shown now. With the centre at 300, an icon shown at 420
        // whose slot is 180 starts from 60 instead and slides right to 180. One that starts
        // exactly at the centre goes straight to its slot.
        double from = icon->presentationValue(vb::ui::Layer::kPositionX);
        // No item travels across the centre: it comes in from the far side.
        if (slot.x() < cx && from > cx)
            from = slot.x() - kSpacing;
        else if (slot.x() > cx && from < cx)
            from = slot.x() + kSpacing;
        vb::ui::BasicAnimation move;
        move.keyPath = QLatin1String(vb::ui::Layer::kPositionX);
        move.fromValue = from;
        move.toValue = slot.x();
        move.duration = kStepSeconds;
        move.removedOnCompletion = false;
        move.fillForwards = true;
        // All slots share the centre's y, so only x needs animating and y is set at once.
        icon->setValue(vb::ui::Layer::kPositionY, slot.y(), false);
        icon->addAnimation(move, QStringLiteral("position"));
    }
    afterStep([this] {
        const int count = int(items_.size());
        for (int i = 0; i < count; ++i) {
            vb::ui::Layer* icon = items_[i]->layer;
            icon->removeAnimationForKey(QStringLiteral("position"));
            // The slots are worked out again from the current list, as its length may have changed
            // during the step.
            icon->setPosition(slotOf(i, count), false);
        }
        attachClose(true);
        animating_ = false;
    });
}

void QxDragView::removeCurrentItem() {
    // takeLast() needs a non-empty list; mouseDown() gets here only after hitting an icon. The
    // local pointer keeps the item alive until the function ends.
    QxDragItemPtr item = items_.takeLast();
    // The button is a child of the icon being removed, so it must be detached before that icon can
    // be destroyed.
    if (!closeHeld_) closeHeld_ = closeLayer_->removeFromSuperlayer();
    if (!item->held) item->held = item->layer->removeFromSuperlayer();
    if (delegate_) delegate_->dragViewFilesChanged(this);
    numberLayer_->setString(countText());
    if (items_.isEmpty()) {
        textLayer_->setString(QString());
        numberLayer_->setString(QString());
        switchLayer_->setValue(vb::ui::Layer::kOpacity, 0, false);
        setMinState(false);
        animating_ = false;
    }
    // The next item from the left becomes current. Of A, B, C, removing C moves B from -120 to the
    // centre, while A stays at +120.
    moveAnimation();
}

void QxDragView::mouseDown(vb::ui::Event& event) {
    if (animating_ || !canDrag_) return;
    if (event.clickCount() >= 2) {
        setMinState(!minState_);
        return;
    }
    const QPointF point = convertPoint(event.locationInWindow(), nullptr);
    if (switchLayer_->containsPoint(point)) {
        setMinState(!minState_);
        return;
    }
    int hit = -1, hits = 0;
    for (int i = 0; i < int(items_.size()); ++i)
        if (items_[i]->layer->containsPoint(point)) {
            hit = i;
            ++hits;
        }
    // Stacked icons can all contain the point, so a click counts only when it names exactly one.
    if (hits != 1 || !minState_) return;
    const int n = int(items_.size());
    if (hit == n - 1) {
        vb::ui::Layer* icon = items_[hit]->layer;
        // The button's position is in the icon's coordinates, so the point is converted before the
        // test. A click elsewhere on the current icon does nothing.
        if (closeLayer_->superlayer() == icon && closeLayer_->containsPoint(icon->convertFromSuperlayer(point)))
            removeCurrentItem();
        return;
    }
    if (hit < n / 2) {
        // For an icon on the right, moving it to the end is enough. With A B C D E, a click on B
        // gives A C D E B: B comes to the centre and E, the old current one, goes to the left at
        // -120.
        items_.append(items_.takeAt(hit));
    } else {
        QxDragItemPtr current = items_.takeLast();
        // For an icon on the left, the old current one goes to the front and so to the right at
        // +120. The insertion shifts the clicked one by one place, hence hit + 1: a click on C in
        // A B C D E gives E A B D C.
        items_.insert(0, current);
        items_.append(items_.takeAt(hit + 1));
    }
    moveAnimation();
}

void QxDragView::rightMouseDown(vb::ui::Event& event) {
    if (items_.isEmpty() || !canDrag_ || minState_) return;
    const QPointF point = convertPoint(event.locationInWindow(), nullptr);
    emit menuRequested(point);
    menu_->popup(mapToGlobal(qtPoint(point).toPoint()));
}

vb::ui::View* QxDragView::hitTest(QPointF pointInSuperview) {
    // The view answers for its whole frame, so no child view takes the events.
    return frame().contains(pointInSuperview) ? this : nullptr;
}

void QxDragView::touchesBeganWithEvent(vb::ui::TouchEvent& event) {
    if (!minState_ || touching_) return;
    const auto touches = event.touchesMatchingPhase(
        vb::ui::TouchPhaseBegan | vb::ui::TouchPhaseMoved | vb::ui::TouchPhaseStationary, this);
    if (touches.size() != 2) return;
    touching_ = true;
    touchIds_.clear();
    touchStartX_.clear();
    // Identities and starting places are stored at matching indices, so movement can later be
    // measured per finger.
    for (const vb::ui::Touch& touch : touches) {
        touchIds_ << touch.identity();
        touchStartX_ << touch.normalizedPosition().x();
    }
}

void QxDragView::touchesMovedWithEvent(vb::ui::TouchEvent& event) {
    if (!minState_ || !touching_ || animating_) return;
    const auto touches = event.touchesMatchingPhase(
        vb::ui::TouchPhaseBegan | vb::ui::TouchPhaseMoved | vb::ui::TouchPhaseStationary, this);
    if (touches.size() != 2) return;
    double sum = 0;
    int found = 0;
    for (const vb::ui::Touch& touch : touches) {
        // Fingers are matched by identity, since their order may differ between events. One that
        // was not there at the start is left out of the average.
        const qsizetype at = touchIds_.indexOf(touch.identity());
        if (at < 0) continue;
        sum += touch.normalizedPosition().x() - touchStartX_[at];
        ++found;
    }
    if (found == 0 || items_.size() < 3) return;
    const double average = sum / found;
    // Positions are fractions of the touch surface, so the fingers must move by over a fifth of
    // its width on average: +0.25 and +0.19 give 0.22, which is enough.
    if (average > 0.2) {
        // Clearing this makes one swipe move one step; the next needs a new
        // touchesBeganWithEvent(). The last item goes to the front, so the current folder moves
        // right and its left neighbour takes the centre.
        touching_ = false;
        items_.insert(0, items_.takeLast());
        moveAnimation();
    } else if (average < -0.2) {
        touching_ = false;
        // The mirror case: the first item, at +120, comes to the centre and the old current one
        // goes to -120.
        items_.append(items_.takeFirst());
        moveAnimation();
    }
}

// One finger lifting is enough to end the gesture, even if the other stays down.
void QxDragView::touchesEndedWithEvent(vb::ui::TouchEvent&) { touching_ = false; }

void QxDragView::dragEnterEvent(QDragEnterEvent* event) {
    if (!registered_ || !event->mimeData()->hasUrls()) return event->ignore();
    if (delegate_ && !delegate_->draggingEntered(this)) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QxDragView::dragLeaveEvent(QDragLeaveEvent*) {
    if (delegate_) delegate_->draggingExited(this);
}

void QxDragView::dropEvent(QDropEvent* event) {
    // The drop counts as accepted only when performDrop() took it, so the drag's source learns of
    // a refusal.
    const bool taken = performDrop(vb::ui::macPathsFromDrop(event->mimeData()));
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(taken);
}

void QxDragView::showEvent(QShowEvent* event) {
    QxLayerView::showEvent(event);
    showLayers();
}
