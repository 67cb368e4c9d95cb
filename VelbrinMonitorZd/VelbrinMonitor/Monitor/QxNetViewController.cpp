/*
 * Builds the network page and swaps its lower part between the program list and the switch-on
 * view. Two observers feed it: readings add samples to the graph, and the firewall's switch event
 * picks the lower view. The firewall service delivers connection items to requstLogsItemWithData,
 * which sorts them and rebuilds a model that holds only names; the delegate gets the full cell
 * from preparedCell when a row is displayed, so model rows and logsArray_ must stay in step.
 * Blocks queued for the main thread check alive_ first, because the controller may be gone by
 * then.
 */
#include "QxNetViewController.h"

#include "QxMonitorImages.h"
#include "QxNetDataView.h"
#include "QxNetInfoImageCell.h"
#include "QxNetOutlineView.h"
#include "QxTemperatureViewController.h"

#include "outside/QxUtility/QxSizeText.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"

#include <QLabel>
#include <QStandardItemModel>
#include <algorithm>
#include <cmath>
#include "platform/defaults/keys.h"

namespace {

// A missing, non-numeric, infinite or NaN value becomes 0, so a bad reading draws as no traffic.
float finite(const QVariant& value) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok && std::isfinite(v) ? float(v) : 0.0f;
}

// A NaN would break the ordering in the sort and spoil the total, so a sum that is not finite
// counts as no traffic.
float traffic(const QxFWConnectionItem& item) {
    const float total = item.upSpeed() + item.downSpeed();
    return std::isfinite(total) ? total : 0.0f;
}

}  // namespace

QxNetViewController::QxNetViewController(bool useServer) : useServer_(useServer) {
    view_ = new vb::ui::View(QRectF(0, 0, kWidth, kHeight), nullptr);
    // View coordinates grow upward: the graph takes 136 to 200 and the list 0 to 134, which leaves
    // a gap of 2 points.
    netDataView_ = new QxNetDataView(QRectF(0, 136, kWidth, 64), view_);
    netDataView_->setBackgroundColor(QColor(250, 250, 250));

    contentView_ = new vb::ui::View(QRectF(0, 0, kWidth, 134), view_);
    outline_ = new QxNetOutlineView(contentView_);
    outline_->setGeometry(0, 0, int(kWidth), 134);
    outline_->setHeaderHidden(true);
    outline_->setRootIsDecorated(false);
    outline_->setSelectionMode(QAbstractItemView::NoSelection);
    outline_->setItemsExpandable(false);
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline_->setFrameShape(QFrame::NoFrame);
    model_ = new QStandardItemModel(this);
    outline_->setModel(model_);
    auto prototype = std::make_unique<QxNetInfoImageCell>();
    prototype->awakeFromNib();
    auto* cells = new vb::cells::CellDelegate(std::move(prototype), outline_);
    cells->setRowHeight(26);
    cells->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& index) {
        // The assignment replaces the whole cell, not just its text; a row beyond the shown ones
        // leaves it as it was. The cast relies on the delegate handing out the prototype or its
        // copies, whose class copy() preserves.
        if (auto cell = preparedCell(index.row())) static_cast<QxNetInfoImageCell&>(c) = *cell;
    });
    outline_->setItemDelegateForColumn(0, cells);

    // Over the graph's top left: what the firewall does when it only observes.
    modeField_ = new QLabel(view_);
    modeField_->setGeometry(6, 2, int(kWidth) - 12, 14);  // the graph is the top 64 points
    modeField_->setTextFormat(Qt::PlainText);
    modeField_->setFont(vb::ui::look::font(10));
    modeField_->setStyleSheet(QStringLiteral("color: #8a6d00; background: transparent;"));
    modeField_->setText(QXLOCALESTRING(QStringLiteral("Net-1-2")));
    modeField_->hide();

    // Starts without a parent, since only one of the two lower views hangs in view_ at a time.
    closeView_ = new vb::ui::View(QRectF(0, 0, kWidth, 134), nullptr);
    openButton_ = new vb::cells::Button(QRectF(10, 55, kWidth - 20, 24), closeView_);
    openButton_->setCell(std::make_unique<QxLinkButtonCell>(QXLOCALESTRING(QStringLiteral("Net-1-1"))));
    openButton_->setBordered(false);
    openButton_->setAction([this](QObject*) { turnOnFireWall(); });

    upImage_ = QxMonitorImage(QStringLiteral("netSpeedUp"));
    downImage_ = QxMonitorImage(QStringLiteral("netSpeedDown"));

    startFWListen = [] { return QxFWNetServer::shareServer()->startFWListen(); };
    fireWallSwitchTell = [](bool on) { QxFWNetServer::shareServer()->fireWallSwitch(on); };
    if (useServer_) QxFWNetServer::shareServer()->setLocalDelegate(this);

    auto& center = vb::NotificationCenter::defaultCenter();
    readings_ = center.observe(QStringLiteral("kNetWorkInfoNotifiaction"), nullptr,
                               [this](const vb::Notification& n) { refreshNetInfo(n); });
    switches_ = center.observe(QString::fromLatin1(QxFWNetServer::kFWListenSwitchNotification), nullptr,
                               [this](const vb::Notification& n) { stopFWListen(n); });
    // contentView_ was created inside view_, so the list is the default and only the off state
    // needs a swap.
    if (!vb::UserDefaults::standard().boolForKey(QxKey::kSecurityFileMonKextLoad)) showCloseView();
}

QxNetViewController::~QxNetViewController() {
    // The observers are dropped first so that no new notification reaches a half-destroyed
    // controller; alive_ then stops the blocks already queued.
    readings_ = {};
    switches_ = {};
    *alive_ = false;
    // Another controller may have become the delegate since, and its registration must stay.
    if (useServer_ && QxFWNetServer::shareServer()->localDelegate() == this)
        QxFWNetServer::shareServer()->setLocalDelegate(nullptr);
    // A view with a parent is left for that parent to delete. view_ has to go last: deleting it
    // takes the attached lower view along, and the checks before it still read both pointers.
    if (!closeView_->parent()) delete closeView_;
    if (!contentView_->parent()) delete contentView_;
    if (!view_->parent()) delete view_;
}

void QxNetViewController::showCloseView() {
    if (contentView_->superview() == view_) {
        contentView_->removeFromSuperview();
        // The detached view stays alive for the next swap; having no parent is what tells the
        // destructor to delete it.
        contentView_->setParent(nullptr);
    }
    if (closeView_->superview() != view_) {
        view_->addSubview(closeView_);
        closeView_->setFrameOrigin(QPointF(0, 0));
        // Qt hides a widget when its parent changes, so it has to be shown again.
        closeView_->show();
    }
}

void QxNetViewController::showFireWallView() {
    if (closeView_->superview() == view_) {
        closeView_->removeFromSuperview();
        closeView_->setParent(nullptr);
    }
    if (contentView_->superview() != view_) {
        view_->addSubview(contentView_);
        contentView_->setFrameOrigin(QPointF(0, 0));
        contentView_->show();
    }
}

bool QxNetViewController::isShowingCloseView() const { return closeView_->superview() == view_; }

void QxNetViewController::turnOnFireWall() {
    // The main application hears what the start really did; a failed start
    // keeps the switch-on view.
    const bool started = startFWListen && startFWListen();
    if (fireWallSwitchTell) fireWallSwitchTell(started);
    if (started) showFireWallView();
}

void QxNetViewController::stopFWListen(const vb::Notification& notification) {
    // The values are copied out here because the block may run after this call has returned.
    const bool on = notification.userInfo.value(QStringLiteral("object")).toBool();
    std::weak_ptr<bool> alive = alive_;
    const QString mode = notification.userInfo.value(QStringLiteral("mode")).toString();
    const QString reason = notification.userInfo.value(QStringLiteral("reason")).toString();
    auto apply = [this, alive, on, mode, reason] {
        // The weak pointer fails once the controller is freed, and the flag is already false while
        // the destructor runs.
        if (auto a = alive.lock(); !a || !*a) return;
        // Switching off passes an empty mode, which hides the observing line whatever the
        // notification carried.
        showMode(on ? mode : QString(), reason);
        if (on) return showFireWallView();
        // Emptied before the swap, so that old rows do not reappear when the firewall is switched
        // on again.
        logsArray_.clear();
        totalSpeed_ = 0;
        reloadData();
        showCloseView();
    };
    if (vb::dispatch::isMainThread())
        apply();
    else
        vb::dispatch::asyncMain(apply);
}

void QxNetViewController::showMode(const QString& mode, const QString& reason) {
    const bool observing = mode == QLatin1String(QxFWNetServer::kModeObserving);
    modeField_->setToolTip(observing ? reason : QString());
    modeField_->setVisible(observing);
    if (observing) modeField_->raise();
}

// isHidden() tells the label's own state; isVisible() would also be false whenever the page itself
// is not on screen.
bool QxNetViewController::isShowingObservingOnly() const { return !modeField_->isHidden(); }

void QxNetViewController::refreshNetInfo(const vb::Notification& notification) {
    const QVariantMap reading = notification.userInfo.value(QStringLiteral("object")).toMap();
    const QxNetSample sample{finite(reading.value(QStringLiteral("DownSpeed"))),
                             finite(reading.value(QStringLiteral("UpSpeed")))};
    std::weak_ptr<bool> alive = alive_;
    vb::dispatch::asyncMain([this, alive, sample] {
        if (auto a = alive.lock(); !a || !*a) return;
        netDataView_->addNetData(sample);
        netDataView_->setNeedsDisplay();
    });
}

void QxNetViewController::requstLogsItemWithData(const QList<QxFWConnectionItemRef>& items) {
    logsArray_.clear();
    // Null items are dropped here, which lets the sort, reloadData and preparedCell dereference
    // without a test.
    for (const auto& item : items)
        if (item) logsArray_.append(item);
    // Most traffic first, then idle items by latest stop. Traffic 0 (stopped at 100), 5 and 0
    // (stopped at 200) comes out as 5, the one stopped at 200, the one stopped at 100. Equal
    // traffic above zero keeps the given order through the stable sort.
    std::stable_sort(logsArray_.begin(), logsArray_.end(), [](const auto& a, const auto& b) {
        const float ta = traffic(*a), tb = traffic(*b);
        if (ta != tb) return ta > tb;
        if (ta == 0 && tb == 0) return connectionStopTime(*a) > connectionStopTime(*b);
        return false;
    });
    totalSpeed_ = 0;
    // Summed over all items, not just the five shown, so the visible bars can add up to less than
    // a full row.
    for (const auto& item : logsArray_) totalSpeed_ += traffic(*item);
    reloadData();
}

// Without a valid stop date the result is 0, which puts an idle item behind those that have one.
double QxNetViewController::connectionStopTime(const QxFWConnectionItem& item) {
    const QDateTime stop = item.stopDate();
    return stop.isValid() ? double(stop.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

int QxNetViewController::shownRowCount() const { return int(std::min<qsizetype>(logsArray_.size(), kShownRows)); }

std::unique_ptr<QxNetInfoImageCell> QxNetViewController::preparedCell(int row) const {
    // Null for a row outside the shown ones, so callers must test the result.
    if (row < 0 || row >= shownRowCount()) return nullptr;
    const QxFWConnectionItem& item = *logsArray_[row];
    auto cell = std::make_unique<QxNetInfoImageCell>();
    cell->awakeFromNib();
    cell->setStringValue(item.processName());
    cell->setImage(item.iconImage());
    cell->setDetailTitle1(getSpeedByesStr(item.upSpeed()));
    cell->setDetailTitle2(getSpeedByesStr(item.downSpeed()));
    cell->setUpImage(upImage_);
    cell->setDownImage(downImage_);
    const float total = traffic(item);
    cell->setFontColor(total == 0 ? QColor(Qt::gray) : QColor(Qt::black));
    cell->setIconAlpha(total == 0 ? 0.6 : 1.0);
    // Traffic of 30 in a total of 120 gives 0.25 of the row's width; the test avoids dividing by
    // zero when everything is idle.
    cell->setCurrentUsage(totalSpeed_ > 0 ? total / totalSpeed_ : 0.0f);
    return cell;
}

// Has to follow every change to logsArray_. The name is stored because the list's tip reads it
// through the index; speeds and icon come from preparedCell.
void QxNetViewController::reloadData() {
    model_->clear();
    for (int row = 0; row < shownRowCount(); ++row) {
        auto* entry = new QStandardItem(logsArray_[row]->processName());
        entry->setFlags(Qt::ItemIsEnabled);
        model_->appendRow(entry);
    }
}

void QxNetViewController::viewWillHidden() { outline_->viewWillHidden(); }
