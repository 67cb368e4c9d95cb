/*
 * Lays groups of help pictures over host views and remembers in the user defaults which groups
 * were dismissed. The constructor reads that record, builds items only for groups not in it, and
 * installs an event monitor that passes left-button presses and releases to removeHelpView.
 * Dismissal then runs through removeViewWithFlags and dismiss, and refreshUserDefaults writes the
 * result back. Dismissed items are marked but stay in the list, so it can be walked while a group
 * goes.
 */
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"

#include <QPainter>
#include <QVariantList>
#include <QVariantMap>

#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/drawing.h"

namespace {

// The pictures, in list order, by group.
struct Picture {
    int flag;
    const char* image;
    QPointF origin;
    int mask;  // -1: left as made
};

// Rows that share a flag, as the two of 6 do, form one group. Order counts: when a window shows
// several groups, a click takes the one listed first.
const Picture kPictures[] = {
    {1, "leftTouchHelp", {110, 140}, vb::ui::ViewMinYMargin},
    {2, "statTouchHelp", {200, 50}, vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin},
    {8, "statPurgeHelp", {253, 117}, vb::ui::ViewMinXMargin},
    {6, "turnOnlineScanHelp", {2, 46}, -1},
    {6, "turnWarnHelp", {370, 46}, -1},
    {7, "updateAppHelp", {177, 142}, vb::ui::ViewMaxXMargin},
    {7, "rarelyUsedHelp", {195, 0}, vb::ui::ViewMinXMargin},
};

QString key(const char* text) { return QString::fromLatin1(text); }

// The pointer reads null once a host view was deleted together with the container, so a lost
// container counts as unplaced.
bool inAnyView(const QxIntroductItem& item) { return item.itemView && item.itemView->parentWidget() != nullptr; }

}  // namespace

void QxIntroductImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void QxIntroductImageView::drawRect(QPainter& painter, const QRectF&) {
    if (!image_.isNull()) vb::ui::drawImage(painter, image_, qtRect(bounds()));
}

void QxIntroductItem::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (itemView) itemView->setHidden(hidden);
}

QxNoviceIntroduct* QxNoviceIntroduct::shareInstance() {
    static QxNoviceIntroduct* const shared = new QxNoviceIntroduct(vb::UserDefaults::standard());
    return shared;
}

QxNoviceIntroduct::QxNoviceIntroduct(vb::UserDefaults& defaults) : defaults_(defaults) {
    const QVariant stored = defaults_.objectForKey(key(kIntroductName));
    QVariantMap state = stored.toMap();
    // A missing version reads as 0, so a record without one, or one that is no map, is dropped
    // too. The local copy is cleared as well, or its flags would still be honoured in this run.
    if (stored.isValid() && state.value(key(kVersionKey)).toLongLong() < 1) {
        defaults_.removeObjectForKey(key(kIntroductName));
        state.clear();
    }
    QList<int> dismissed;
    for (const QVariant& flag : state.value(key(kCurrentStat)).toList()) dismissed.append(flag.toInt());

    for (const Picture& picture : kPictures) {
        if (dismissed.contains(picture.flag)) continue;
        auto item = std::make_shared<QxIntroductItem>();
        item->imageView = new QxIntroductImageView(QRectF(), nullptr);
        item->itemView = setImageViewInfo(item->imageView, key(picture.image), picture.origin);
        // Cast to unsigned, -1 would set every mask bit, hence the test.
        if (picture.mask >= 0) item->itemView->setAutoresizingMask(unsigned(picture.mask));
        item->itemFlags = picture.flag;
        items_.append(item);
    }

    monitor_ = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(
        vb::ui::LeftMouseDownMask | vb::ui::LeftMouseUpMask, [this](vb::ui::Event* event) {
            if (event) removeHelpView(*event);
            return event;
        });
}

QxNoviceIntroduct::~QxNoviceIntroduct() {
    // The monitor's callback holds this, so it is removed before the items go. Containers are
    // deleted wherever they lie; one already deleted with its host reads as null.
    vb::ui::EventMonitor::removeMonitor(monitor_);
    for (const auto& item : items_) delete item->itemView.data();
}

vb::ui::View* QxNoviceIntroduct::setImageViewInfo(QxIntroductImageView* imageView, const QString& imageName,
                                                  QPointF point) {
    const QImage picture = vb::ui::imageNamed(vb::mainBundleIdentifier(), imageName, 2.0);
    const QSizeF size = picture.isNull() ? QSizeF(0, 0) : vb::ui::imagePointSize(picture);
    imageView->setImage(picture);
    imageView->setFrame(QRectF(QPointF(0, 0), size));
    auto* container = new vb::ui::View(QRectF(point, size), nullptr);
    container->addSubview(imageView);
    return container;
}

qint64 QxNoviceIntroduct::addViewWithFlags(int flag, vb::ui::View* view) {
    if (!view) return 0;
    qint64 added = 0;
    for (const auto& item : items_) {
        if (item->itemFlags != flag || !item->needShow || !item->itemView) continue;
        view->addSubview(item->itemView);
        ++added;
    }
    return added;
}

QList<vb::ui::View*> QxNoviceIntroduct::viewWithFlags(int flag) const {
    QList<vb::ui::View*> views;
    for (const auto& item : items_)
        if (item->itemFlags == flag && item->needShow && item->itemView) views.append(item->itemView);
    return views;
}

void QxNoviceIntroduct::dismiss(QxIntroductItem& item) {
    // Set even when the container is gone, because refreshUserDefaults picks the flags to store by
    // this mark alone.
    item.needShow = false;
    if (item.itemView) item.itemView->removeFromSuperview();
}

void QxNoviceIntroduct::removeViewWithFlags(int flag) {
    for (const auto& item : items_) {
        if (item->itemFlags != flag) continue;
        if (!inAnyView(*item)) return;
        dismiss(*item);
    }
    refreshUserDefaults();
}

void QxNoviceIntroduct::showNextWithFlags(int flag) {
    if (flag == -1) {
        for (const auto& item : items_) dismiss(*item);
    } else {
        for (const auto& item : items_) {
            if (item->itemFlags != flag) continue;
            if (inAnyView(*item)) dismiss(*item);
            // The default refItemFlags of -1 matches nothing here, since flag -1 took the branch
            // above.
            for (const auto& next : items_)
                if (next->refItemFlags == flag) next->setHidden(false);
        }
    }
    refreshUserDefaults();
}

void QxNoviceIntroduct::removeHelpView(const vb::ui::Event& event) {
    QWidget* window = event.window();
    if (!window) return;
    const double y = event.locationInWindow().y();
    for (const auto& item : items_) {
        if (!inAnyView(*item) || item->itemView->window() != window) continue;
        // Heights count from the window's bottom: in a window 600 points high the limit is 536, so
        // a click at 535 dismisses and one at 536 does not.
        if (window->height() - kTitleAreaHeight > y) {
            removeViewWithFlags(item->itemFlags);
            return;
        }
    }
}

void QxNoviceIntroduct::refreshUserDefaults() {
    QVariantMap state = defaults_.dictionaryForKey(key(kIntroductName));
    // Starts from the stored list, because groups dismissed in earlier runs have no items here and
    // would otherwise be lost. With [2] stored and both pictures of 6 dismissed, the first appends
    // 6, the second finds it held, and [2, 6] is written.
    QVariantList dismissed = state.value(key(kCurrentStat)).toList();
    for (const auto& item : items_) {
        if (item->needShow) continue;
        const QVariant flag = qint64(item->itemFlags);
        bool held = false;
        for (const QVariant& stored : dismissed) held = held || stored.toLongLong() == item->itemFlags;
        if (!held) dismissed.append(flag);
    }
    state.insert(key(kCurrentStat), dismissed);
    // Without the version the next start would read 0 and discard the list.
    state.insert(key(kVersionKey), qint64(1));
    defaults_.setObject(state, key(kIntroductName));
}
