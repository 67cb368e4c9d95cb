/*
 * Builds the firewall page and keeps its list in step with the facade's posts. A post replaces
 * totalFwDataArray_; refreshListView then derives the totals, the counters and the filtered,
 * sorted fwDataArray_, which the model reads through cell. Sort and filter clicks run the same
 * refresh, so a row number holds only until the next one. Block and allow clicks go to the facade
 * and leave the rows alone until it posts again. loadView has to come first, since it creates the
 * widgets, the sort header and the observers.
 */
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFirewallViewController.h"

#include <QHeaderView>

#include <algorithm>

#include "QxSecurity/QxSizeText.h"
#include "QxUICommon/QxBaseImageUtil/QxFillImageView.h"
#include "QxUICommon/QxCell/QxSwitchButtonCell.h"
#include "QxUICommon/QxController/QxFirewall/QxFWOutlineView.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFWListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/look.h"

namespace {

constexpr qreal kWidth = 600, kHeight = 440;
constexpr qreal kHeaderHeight = 68;
constexpr qreal kNoticeHeight = 24;
const QColor kDark(40, 40, 40);
const QColor kGrey(100, 100, 100);

// An unlisted value gives null, which cell turns into an empty decoration.
const char* controlImage(int64_t disable) {
    switch (disable) {
    case QxFWDataItem::kDisableNone: return "fw_open";
    case QxFWDataItem::kDisableSome: return "fw_half";
    case QxFWDataItem::kDisableAll: return "fw_close";
    default: return nullptr;
    }
}

// 32 pixels at a ratio of 2 make 16 points. The aspect is kept, so a 64 by 32 icon becomes 32 by
// 16 pixels, or 16 by 8 points.
QImage icon16(const QImage& icon) {
    if (icon.isNull()) return {};
    QImage scaled = icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(2.0);
    return scaled;
}

}  // namespace

// cell and compare pass their column number unchanged to the shared traffic helpers, so both ends
// of that range, 2 and 5 here, must match the shared constants. A column inserted before them
// stops the build.
static_assert(int(QxFirewallViewController::UpTotalColumn) == kQxFWUpTotalColumn &&
              int(QxFirewallViewController::DownColumn) == kQxFWDownColumn);

// The defaults are kept by reference and have to outlive the page.
QxFirewallViewController::QxFirewallViewController(vb::UserDefaults& defaults, QxFirewallServices services,
                                                   QObject* parent)
    : QxPageController(QStringLiteral("Security-firewall"), parent),
      defaults_(defaults),
      services_(std::move(services)) {}

QxFirewallViewController::~QxFirewallViewController() {
    for (auto* animation : {showAnimation_.get(), dismissAnimation_.get()})
        if (animation) {
            // Both completions capture this, so they are emptied before the stop; otherwise a stop
            // that reports its end would call animationEnded on a page being destroyed.
            animation->setCompletion({});
            animation->stopAnimation();
        }
    // The dimmed ground while no detail shows belongs to no window.
    if (animationBGView_ && !animationBGView_->parent()) delete animationBGView_;
}

QxSecurity& QxFirewallViewController::facade() {
    return services_.facade ? *services_.facade : *QxSecurity::instance();
}

bool QxFirewallViewController::firewallOn() const {
    return services_.firewallOn ? services_.firewallOn() : QxSecurity::fileMonKextLoad();
}

vb::NotificationCenter& QxFirewallViewController::center() const {
    return services_.center ? *services_.center : vb::NotificationCenter::defaultCenter();
}

void QxFirewallViewController::loadView() {
    auto* page = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeight));
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    // Set before the rest, because firewallModeChange at the end of this method asks view() for
    // the page.
    setView(page);
    fwView_ = new QxSecuirtyPageView(page->bounds(), page);

    // The header strip: totals, counters, the switch; the filter buttons below.
    auto* strip = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeaderHeight), fwView_);
    headerStrip_ = strip;
    headerBgView_ = new QxFillImageView(strip->bounds(), strip);
    headerBgView_->setBackImage(qxFwImage("fw_header_bg"));
    headerBgView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    totalUpField_ = qxFwLabel(QRect(12, 10, 130, 18), 11, kDark, headerStrip_);
    totalDownField_ = qxFwLabel(QRect(146, 10, 140, 18), 11, kDark, headerStrip_);
    totalActiveField_ = qxFwLabel(QRect(300, 38, 70, 18), 11, kGrey, headerStrip_);
    totalInactiveField_ = qxFwLabel(QRect(372, 38, 80, 18), 11, kGrey, headerStrip_);
    totalDisableField_ = qxFwLabel(QRect(454, 38, 80, 18), 11, kGrey, headerStrip_);
    // At a width of 600 the title runs from 370 to 520 and the switch from 528 to 585. layOut
    // repeats the offsets 230 and 72, so change them in both places.
    switchText_ = qxFwLabel(QRect(int(kWidth) - 230, 12, 150, 18), 12, kDark, headerStrip_, true);
    switchText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    switchText_->setText(qxSecText("Security-fw-switch"));
    globalSwitch_ = new MondoSwitch(QRectF(kWidth - 72, 9, 57, 22), headerStrip_);
    const char* filterKeys[] = {"Security-fw-filter-active", "Security-fw-filter-inactive",
                                "Security-fw-filter-closed"};
    // The buttons start at 12, 104 and 196, and the last ends at 282, clear of the active counter
    // at 300. The index also carries meaning: button i belongs to filter bit 1 << i.
    for (int i = 0; i < 3; ++i) {
        auto* b = new vb::cells::Button(QRectF(12 + i * 92, 38, 86, 22), headerStrip_);
        auto cellOfButton = std::make_unique<QxSwitchButtonCell>(qxSecText(filterKeys[i]));
        cellOfButton->setButtonType(vb::cells::ButtonCell::Toggle);
        cellOfButton->setBezelOnImage(qxFwImage("fw_button_on"));
        cellOfButton->setBezelOffImage(qxFwImage("fw_button_off"));
        cellOfButton->setFont(vb::ui::look::font(11));
        b->setCell(std::move(cellOfButton));
        b->setState(1);
        b->setAction([this](QObject* sender) { statusFilterClick(sender); });
        filterButtons_[i] = b;
    }

    noticeField_ = qxFwLabel(QRect(0, int(kHeaderHeight), int(kWidth), int(kNoticeHeight)), 11, kDark, fwView_);
    noticeField_->setContentsMargins(12, 0, 12, 0);
    noticeField_->hide();

    auto* list = new QxFWOutlineView(fwView_);
    listView_ = list;
    qxFwSetUpList(list);
    const QStringList titles{qxSecText("Security-fw-col-name"),    qxSecText("Security-fw-col-status"),
                             qxSecText("Security-fw-col-uptotal"), qxSecText("Security-fw-col-downtotal"),
                             qxSecText("Security-fw-col-up"),      qxSecText("Security-fw-col-down"),
                             qxSecText("Security-fw-col-control")};
    // The callbacks read fwDataArray_ when they are called, so a change of the array has to be
    // followed by reload().
    model_ = new QxFlatListModel(
        titles, [this] { return int(fwDataArray_.size()); },
        [this](int row, int column, int role) { return cell(row, column, role); }, list);
    list->setModel(model_);
    qxFwSetHeaderAndWidths(list, {170, 50, 70, 70, 70, 70, 90});
    for (int c : {int(NameColumn), int(StatusColumn), int(ControlColumn)})
        list->setItemDelegateForColumn(c, new QxFWImageDelegate(list));
    list->addTarget(this, [this](QObject* sender) { infoClick(sender); });
    sort_ = std::make_unique<QxFWSortHeader>(list, NameColumn);
    sort_->setTitles(titles);
    sort_->awake();
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { outlineViewDidClickTableColumn(column); });
    connect(list, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == ControlColumn) controlClick(index.row());
    });

    // Made without a parent: showInfoView puts it on the page and animationEnded takes it off
    // again, which leaves its deletion to the destructor at such times.
    animationBGView_ = new QxFirewallBGView(page->bounds());
    animationBGView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    animationBGView_->setDelegate(this);

    // The stored filter: each set bit turns its button off.
    const qint64 filter = defaults_.integerForKey(QLatin1String(kQxFirewallFilterCondition));
    // With 6 stored, 6 & 1 is 0 and the first button stays on, while 6 & 2 and 6 & 4 turn the
    // other two off. A stored 0 leaves all three on.
    for (int i = 0; i < 3; ++i)
        if (filter & (qint64(1) << i)) filterButtons_[i]->setState(0);

    globalSwitch_->setMondoSwithDelegate(this);
    globalSwitch_->setBSelfRefresh(true);
    globalSwitch_->setOn(!firewallOn(), false);

    // Observed only once the widgets exist, since the handlers write to them without null checks.
    rowsToken_ = center().observe(QLatin1String(kQxSecurityFWChanged), nullptr,
                                  [this](const vb::Notification& n) { fwDataDidChanged(n); });
    switchToken_ = center().observe(QLatin1String(kSecurityFileMonKextLoadNotify), nullptr,
                                    [this](const vb::Notification&) { firewallStatChange(); });
    modeToken_ = center().observe(QLatin1String(kQxSecurityFWModeChanged), nullptr,
                                  [this](const vb::Notification&) { firewallModeChange(); });

    page->setLayout([this](QSizeF size) { layOut(size); });
    // Picks up the mode or error the facade already has, as posts made before the observers were
    // registered are missed. It also does the first layout.
    firewallModeChange();
}

// At 600 by 440 the list starts at 68 and is 372 high; with the notice shown it starts at 92 and
// is 348 high.
void QxFirewallViewController::layOut(QSizeF size) {
    fwView_->setFrame(QRectF(QPointF(), size));
    headerStrip_->setFrame(QRectF(0, 0, size.width(), kHeaderHeight));
    switchText_->move(int(size.width()) - 230, 12);
    globalSwitch_->setFrameOrigin(QPointF(size.width() - 72, 9));
    // isHidden looks at the label's own flag. isVisible would also be false while the page is not
    // on screen, and the notice would get no room.
    const qreal notice = noticeField_->isHidden() ? 0 : kNoticeHeight;
    noticeField_->setGeometry(0, int(kHeaderHeight), int(size.width()), int(kNoticeHeight));
    listView_->setGeometry(0, int(kHeaderHeight + notice), int(size.width()),
                           int(size.height() - kHeaderHeight - notice));
}

// An error outranks the observing text, so a failed switch-on is not covered by it. The observing
// mode counts only while the firewall is also on; otherwise the plain title stays.
void QxFirewallViewController::firewallModeChange() {
    view();
    const QxSecurity& security = facade();
    const QString error = security.fireWallSwitchError();
    const bool observing = security.fireWallMode() == QLatin1String(kQxFirewallModeObserving) && firewallOn();
    switchText_->setText(qxSecText(observing ? "Security-fw-switch-observing" : "Security-fw-switch"));
    QString notice;
    QString colours;
    if (!error.isEmpty()) {
        notice = qxFillFormat(qxSecText("Security-fw-notice-failed"), error);
        colours = QStringLiteral("color: #8a1f11; background-color: #fbe3e0;");
    } else if (observing) {
        const QString reason = security.fireWallModeReason();
        notice = reason.isEmpty() ? qxSecText("Security-fw-notice-observing")
                                  : qxFillFormat(qxSecText("Security-fw-notice-observing-why"), reason);
        colours = QStringLiteral("color: #5c4a00; background-color: #fff4cc;");
    }
    noticeField_->setText(notice);
    noticeField_->setToolTip(notice);
    noticeField_->setStyleSheet(colours);
    // Has to precede layOut, which reads this flag to place the list.
    noticeField_->setHidden(notice.isEmpty());
    layOut(view()->bounds().size());
}

QVariant QxFirewallViewController::cell(int row, int column, int role) const {
    // Between the swap of fwDataArray_ and the model's reload a row number can lie past the new
    // end; it gets an empty cell.
    if (row < 0 || row >= fwDataArray_.size()) return {};
    const QxFWDataItem& item = *fwDataArray_.at(row);
    if (role == Qt::DecorationRole) {
        const char* name = nullptr;
        switch (column) {
        case NameColumn: return icon16(item.icon());
        case StatusColumn: name = qxFwStateImage(item.stateType()); break;
        case ControlColumn: name = controlImage(item.disableType()); break;
        default: break;
        }
        return name ? QVariant(qxFwImage(name)) : QVariant();
    }
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case NameColumn: return item.name();
    default: return qxFwTrafficText(item, column);
    }
}

// Below zero means a goes first. The direction is passed into the helpers, so the result must not
// be reversed again here. The traffic comparison is tried first, and an empty result leaves the
// choice to the switch.
int QxFirewallViewController::compare(const QxFWDataItemRef& a, const QxFWDataItemRef& b) const {
    const bool up = sort_->isAscending();
    if (const std::optional<int> traffic = qxFwCompareTraffic(*a, *b, sort_->orderColumn(), up)) return *traffic;
    switch (sort_->orderColumn()) {
    case StatusColumn: return qxFwCompareNumbers(uint64_t(a->stateType()), uint64_t(b->stateType()), up);
    case ControlColumn: return qxFwCompareNumbers(uint64_t(a->disableType()), uint64_t(b->disableType()), up);
    default: return qxFwCompareTexts(a->name(), b->name(), up);
    }
}

// The list is replaced, not merged, so an application absent from the post disappears. A post
// without the key, or with another type under it, reads as an empty list and clears the page.
void QxFirewallViewController::fwDataDidChanged(const vb::Notification& notification) {
    totalFwDataArray_ = notification.userInfo.value(QLatin1String(kQxSecurityFWDataKey)).value<QxFWDataItemList>();
    refreshListView();
}

void QxFirewallViewController::refreshListView() {
    view();
    double up = 0, down = 0;
    int counts[3] = {0, 0, 0};
    for (const QxFWDataItemRef& row : totalFwDataArray_) {
        up += double(row->upFlow());
        down += double(row->downFlow());
        const int64_t state = row->stateType();
        // The state serves as the index, so a value outside 0 to 2 is left out of the counters,
        // though its bytes are in the totals.
        if (state >= 0 && state <= 2) ++counts[state];
    }
    totalUpField_->setText(qxSecText("Security-fw-total-up") + u' ' + stringFromFileSize(uint64_t(up)));
    totalDownField_->setText(qxSecText("Security-fw-total-down") + u' ' + stringFromFileSize(uint64_t(down)));
    totalActiveField_->setText(qxFwCount("Security-firewall-1", counts[0]));
    totalInactiveField_->setText(qxFwCount("Security-firewall-2", counts[1]));
    totalDisableField_->setText(qxFwCount("Security-firewall-3", counts[2]));
    // Posted on each refresh, sort and filter clicks included. The count is taken before
    // filtering, so hiding the blocked rows does not lower it.
    center().postNotificationName(QLatin1String(kSecurityHomeTrojanNotify), nullptr,
                                  {{QStringLiteral("object"), counts[2]}});

    // Filter; the open detail follows the last row of its name, shown or not.
    const bool showActive = filterButtons_[0]->state() != 0, showLimit = filterButtons_[1]->state() != 0,
               showClosed = filterButtons_[2]->state() != 0;
    const QxFWDataItemRef open = infoVC_ ? infoVC_->infoItem() : nullptr;
    QxFWDataItemRef follow;
    QxFWDataItemList kept;
    for (const QxFWDataItemRef& row : totalFwDataArray_) {
        const int64_t state = row->stateType();
        // A row in none of these three states is dropped even with all buttons on.
        if ((state == QxFWInfoItem::kStateActive && showActive) ||
            (state == QxFWInfoItem::kStateClosed && showClosed) || (state == QxFWInfoItem::kStateInactive && showLimit))
            kept.append(row);
        if (open && row->name() == open->name()) follow = row;
    }
    // Stable, so rows that compare equal keep the order in which the facade sent them.
    std::stable_sort(kept.begin(), kept.end(), [this](const auto& a, const auto& b) { return compare(a, b) < 0; });

    QxFWDataItemRef selected;
    const QModelIndexList rows = listView_->selectionModel()->selectedRows();
    // Read before fwDataArray_ is replaced, because the view's row number refers to the old array.
    // value() gives an empty item for a row past the end, where at() must not be used.
    if (!rows.isEmpty()) selected = fwDataArray_.value(rows.first().row());
    fwDataArray_ = kept;
    model_->reload();
    listView_->reloadData();
    if (selected) {
        // The name identifies the row, since its number may shift: row 3 can become row 0 after a
        // sort. The first row of that name is taken; if the filter hid it, no row is selected
        // here.
        for (int i = 0; i < fwDataArray_.size(); ++i) {
            if (fwDataArray_.at(i)->name() != selected->name()) continue;
            qxFwSelectRow(listView_, i);
            break;
        }
    }
    // follow is set only when the detail has an item, so infoVC_ exists here. If the application
    // is gone from the rows, the detail keeps its last item.
    if (follow) {
        infoVC_->setInfoItem(follow);
        infoVC_->refresh();
    }
}

void QxFirewallViewController::outlineViewDidClickTableColumn(int column) {
    if (column < 0 || column >= ColumnCount) return;
    // Goes before the refresh, so that compare already sees the new column and direction.
    sort_->click(column);
    refreshListView();
}

void QxFirewallViewController::statusFilterClick(QObject*) {
    refreshListView();
    // The bits say what is hidden, the reverse of the button states: with only the active button
    // on, 2 | 4 stores 6.
    const qint64 filter = (filterButtons_[0]->state() == 0 ? HideActive : 0) |
                          (filterButtons_[1]->state() == 0 ? HideInactive : 0) |
                          (filterButtons_[2]->state() == 0 ? HideClosed : 0);
    defaults_.setInteger(filter, QLatin1String(kQxFirewallFilterCondition));
    defaults_.synchronize();
}

// The row counts in the filtered fwDataArray_, not in totalFwDataArray_. Nothing is repainted
// here: a new block image comes with the facade's next post, and a failure is only logged.
void QxFirewallViewController::controlClick(int row) {
    if (row < 0 || row >= fwDataArray_.size()) return;
    const QxFWDataItemRef item = fwDataArray_.at(row);
    const auto done = facade().changeNetConnection(item, nullptr);
    if (!done)
        vb::logTextAt(vb::LogLevel::Warning, "firewall",
                      QStringLiteral("blocking or allowing %1: %2").arg(item->name(), done.error().text()));
}

// Passes a line where controlClick passes null, which narrows the change to that line. The item
// comes from the controller, because the filter may have hidden its row from fwDataArray_.
void QxFirewallViewController::infoViewController(QxFWInfoViewController* controller, const QxFWInfoItemRef& line) {
    const QxFWDataItemRef item = controller ? controller->infoItem() : nullptr;
    if (!item || !line) return;
    const auto done = facade().changeNetConnection(item, line);
    if (!done)
        vb::logTextAt(vb::LogLevel::Warning, "firewall",
                      QStringLiteral("blocking or allowing %1 of %2: %3")
                          .arg(QxFWInfoViewController::addressText(*line), item->name(), done.error().text()));
}

void QxFirewallViewController::swithChange(MondoSwitch* sender) {
    // A null sender stands for the page's own switch.
    MondoSwitch* sw = sender ? sender : globalSwitch_;
    const bool wanted = sw->isOn();
    // A new try: the last failure is no longer the news.
    facade().clearFireWallSwitchError();
    const bool took =
        services_.switchFirewall ? services_.switchFirewall(wanted) : QxSecurity::startFileMonKext(wanted);
    if (!took) {
        // The switch goes back where it was.
        sw->setOn(wanted);
        return;
    }
    // The rows go at once, without waiting for a post; the refresh brings totals and counters to
    // zero and sends the home a count of 0.
    if (!wanted) {
        totalFwDataArray_.clear();
        refreshListView();
    }
}

void QxFirewallViewController::firewallStatChange() {
    view();
    const bool on = firewallOn();
    globalSwitch_->setOn(!on);
    firewallModeChange();
    // When the firewall comes on there is nothing to clear; the rows arrive with the next data
    // post.
    if (on) return;
    totalFwDataArray_.clear();
    refreshListView();
    // infoVC_ is kept after its first use, so its existence does not mean the detail is showing;
    // the superview tells.
    if (infoVC_ && infoVC_->isViewLoaded() && infoVC_->view()->superview() == view()) dismissInfoView();
}

void QxFirewallViewController::infoClick(QObject* sender) {
    const qint64 row = qxSenderTag(sender);
    // A click during a slide is ignored, since a new animation would replace the one still
    // running.
    if (row < 0 || row >= fwDataArray_.size() || isAnimating()) return;
    if (!infoVC_) {
        infoVC_ = std::make_unique<QxFWInfoViewController>();
        infoVC_->view();
        infoVC_->setDelegate(this);
    }
    infoVC_->setInfoItem(fwDataArray_.at(row));
    infoVC_->refresh();
    // Only animationEnded(true) shows the switch again, so closing the detail has to go through
    // dismissInfoView.
    globalSwitch_->setHidden(true);
    showInfoView();
}

void QxFirewallViewController::bgClick(QObject*) {
    if (isAnimating()) return;
    dismissInfoView();
    // With no item set, refreshListView stops following the application that was open.
    if (infoVC_) infoVC_->setInfoItem(nullptr);
}

void QxFirewallViewController::infoViewControllerDidEnd(QxFWInfoViewController*) { bgClick(nullptr); }

// The detail starts one page width to the right: at a width of 600 its x goes from 600 to 0. The
// ground is raised first and the detail after it, so the detail ends on top.
void QxFirewallViewController::showInfoView() {
    vb::ui::View* page = view();
    const QRectF bounds = page->bounds();
    const QRectF start = bounds.translated(bounds.width(), 0);
    animationBGView_->setFrame(bounds);
    page->addSubview(animationBGView_);
    animationBGView_->raise();
    vb::ui::View* detail = infoVC_->view();
    detail->setFrame(start);
    page->addSubview(detail);
    detail->raise();
    showAnimation_ = vb::ui::ViewAnimation::create(
        {{animationBGView_.data(), std::nullopt, std::nullopt, vb::ui::ViewAnimationEffect::FadeIn},
         {detail, start, bounds, vb::ui::ViewAnimationEffect::FadeIn}},
        kSlideSeconds);
    showAnimation_->setContext(this);
    showAnimation_->setCompletion([this](bool) { animationEnded(false); });
    showAnimation_->startAnimation();
}

// Both views stay on the page during the fade; animationEnded(true) removes them afterwards.
void QxFirewallViewController::dismissInfoView() {
    if (!infoVC_ || !infoVC_->isViewLoaded()) return;
    vb::ui::View* page = view();
    const QRectF bounds = page->bounds();
    dismissAnimation_ = vb::ui::ViewAnimation::create(
        {{animationBGView_.data(), std::nullopt, std::nullopt, vb::ui::ViewAnimationEffect::FadeOut},
         {infoVC_->view(), bounds, bounds.translated(bounds.width(), 0), vb::ui::ViewAnimationEffect::FadeOut}},
        kSlideSeconds);
    dismissAnimation_->setContext(this);
    dismissAnimation_->setCompletion([this](bool) { animationEnded(true); });
    dismissAnimation_->startAnimation();
}

// Resetting the pointer makes isAnimating false, which lets the info button and the ground take
// clicks again. After a dismissal the detail view is only taken off the page, so the next
// infoClick can reuse it.
void QxFirewallViewController::animationEnded(bool dismiss) {
    if (dismiss) {
        if (infoVC_ && infoVC_->isViewLoaded()) infoVC_->view()->removeFromSuperview();
        animationBGView_->removeFromSuperview();
        dismissAnimation_.reset();
        globalSwitch_->setHidden(false);
    } else {
        showAnimation_.reset();
        if (infoVC_) infoVC_->refresh();
    }
}
