/*
 * Joins the download monitor's switch, its stored setting and the monitor itself, and places
 * either the trojan page or the logs page below the head strip. A change of the switch goes to
 * server_, whose refusal turns the switch back, and the outcome is stored and posted. Log entries
 * come in through the facade's delegate calls, go on to the logs controller, and update the count
 * line, which posts the new count for other pages. Methods that touch the switch call view()
 * first, since its controls exist only after loadView.
 */
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"

#include "QxSecurity/QxSecurity.h"

#include <QFontMetricsF>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"

#include "platform/defaults/keys.h"
namespace {

constexpr qreal kWidth = 600, kHeight = 440;
// Shared by the log link and the digits in the count line, so both look alike.
const QColor kCountColor(75, 137, 208);

// A button whose title is drawn in the count line's colour.
class LinkCell : public vb::cells::ButtonCell {
public:
    // Copies as a LinkCell, so that a copied cell keeps the coloured title.
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<LinkCell>(*this); }
    vb::ui::AttributedString attributedTitle() const override {
        return vb::ui::AttributedString(title(), vb::ui::TextAttributes(font(), kCountColor));
    }
};

}  // namespace

// The digits are looked up in the raw text, and the parts around them are escaped separately, so
// the offsets stay right. For "A & B: 12" and 12 the digits start at 7: the part before is
// escaped, 12 is coloured and the rest is empty.
QString qxColouredCountText(const QString& text, qint64 count) {
    const QString digits = QString::number(count);
    const qsizetype at = text.indexOf(digits);
    if (at < 0) return text.toHtmlEscaped();
    return text.left(at).toHtmlEscaped() + QStringLiteral("<span style=\"color: %1;\">").arg(kCountColor.name()) +
           digits + QStringLiteral("</span>") + text.mid(at + digits.size()).toHtmlEscaped();
}

QxSecuityViewController::QxSecuityViewController(vb::UserDefaults& defaults, QxHeaderViewController* header,
                                                 QObject* parent)
    : QxPageController(QStringLiteral("Security-trojan"), parent),
      defaults_(defaults),
      header_(header),
      server_([](bool on) { return QxNetClient::shareClient()->setFileMonStat(on); }),
      logs_(new QxLogsController(nullptr, nullptr, this)),
      trojan_(std::make_unique<QxTrojanMainController>(defaults)) {
    // A registered default counts only while nothing is stored, so a stored NO is kept.
    defaults_.registerDefaults({{QxKey::FileMonStart, true}});
    logs_->setLogsControllerDelegate(this);
    // The firewall's side in this application (the monitor's remote delegate)
    // exists from here on, so the firewall page hears the switch, the rows
    // and the rules.
    QxSecurity::instance();
}

// Looked up on each call. The delegate is registered with whichever facade is set when the view
// loads, so another one has to be given before that.
QxSecurityLogsManager& QxSecuityViewController::facade() {
    return facade_ ? *facade_ : QxSecurityLogsManager::sharedManager();
}

vb::NotificationCenter& QxSecuityViewController::center() {
    return center_ ? *center_ : vb::NotificationCenter::defaultCenter();
}

void QxSecuityViewController::loadView() {
    auto* page = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeight));
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    setView(page);
    contentView_ = new QxSecuirtyPageView(QRectF(0, kHeadHeight, kWidth, kHeight - kHeadHeight), page);
    headView_ = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeadHeight), page);

    // The head strip: switch, its state, the count line and the log link.
    startFileMon_ = new MondoSwitch(QRectF(20, 7, 57, 22), headView_);
    fileMonOnText_ = new QLabel(headView_);
    fileMonOnText_->setGeometry(86, 9, 180, 18);
    fileMonOnText_->setFont(vb::ui::look::font(12, true));
    fileMonOnText_->setStyleSheet(QStringLiteral("color: #282828;"));
    fileMonDetailText_ = new QLabel(headView_);
    fileMonDetailText_->setGeometry(270, 9, 240, 18);
    fileMonDetailText_->setFont(vb::ui::look::font(12));
    fileMonDetailText_->setTextFormat(Qt::RichText);
    fileMonDetailText_->setStyleSheet(QStringLiteral("color: black;"));
    viewFileMonLogs_ = new vb::cells::Button(QRectF(420, 9, 90, 18), headView_);
    {
        // The cell is set up completely before its ownership passes to the button.
        auto cell = std::make_unique<LinkCell>();
        cell->setBordered(false);
        cell->setImagePosition(vb::cells::ButtonCell::NoImage);
        cell->setFont(vb::ui::look::font(12));
        cell->setTitle(qxSecText("Security-1-4-1"));
        viewFileMonLogs_->setCell(std::move(cell));
    }
    viewFileMonLogs_->setCursor(Qt::PointingHandCursor);
    viewFileMonLogs_->setAction([this](QObject* sender) { viewFileMonLogs(sender); });

    // Set-up, as the section wakes.
    facade().setSecurityLogsDelegate(this);
    vb::ui::View* trojanView = trojan_->view();
    contentView_->addSubview(trojanView);
    trojan_->setHeadView(headView_);
    startFileMon_->setMondoSwithDelegate(this);
    // Loading the view can therefore already start the monitor. A refusal stores NO, so the next
    // load does not ask again.
    if (defaults_.boolForKey(QxKey::FileMonStart)) {
        startRunFileMon();
    } else {
        fileMonOnText_->setText(QXLOCALESTRING(QStringLiteral("Security-1-3-2")));
        // setOn takes the opposite of what isOn reports: true shows the switch off.
        startFileMon_->setOn(true, false);
    }
    trojanView->setFrame(contentView_->bounds());
    trojanView->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    page->setLayout([this](QSizeF size) {
        headView_->setFrame(QRectF(0, 0, size.width(), kHeadHeight));
        contentView_->setFrame(QRectF(0, kHeadHeight, size.width(), size.height() - kHeadHeight));
        trojan_->view()->setFrame(contentView_->bounds());
        // The loaded test comes first so that a mere resize does not create the logs page's view.
        if (logs_->isViewLoaded() && logs_->view()->superview() == contentView_)
            logs_->view()->setFrame(contentView_->bounds());
    });
}

void QxSecuityViewController::startRunFileMon() {
    // An empty server_ counts as a refusal, the same as an answer of false.
    if (server_ && server_(true)) {
        fileMonOnText_->setText(QXLOCALESTRING(QStringLiteral("Security-1-3-1")));
        return;
    }
    // Shows the switch off, as setOn is inverted. swithChange relies on this when it reads the
    // switch again afterwards.
    startFileMon_->setOn(true);
    fileMonOnText_->setText(QXLOCALESTRING(QStringLiteral("Security-1-3-2")));
    // Stored here as well as in swithChange, because loadView calls this method directly.
    defaults_.setBool(false, QxKey::FileMonStart);
    defaults_.synchronize();
    // The refusal also shows in the window's header bar for a while.
    QxHeaderViewController* header = header_ ? header_ : QxHeaderViewController::sharedController();
    if (header) header->showDialog(QXLOCALESTRING(QStringLiteral("Security-1-3-2")), 5);
}

void QxSecuityViewController::swithChange(MondoSwitch*) {
    view();
    if (startFileMon_->isOn()) {
        startRunFileMon();
    } else {
        fileMonOnText_->setText(QXLOCALESTRING(QStringLiteral("Security-1-3-2")));
        if (server_) server_(false);
    }
    // Read again, not kept from the test above: a refused start has turned the switch off in the
    // meantime, and that is the state to store.
    const bool on = startFileMon_->isOn();
    vb::log("security: the download monitor is %s", on ? "on" : "off");
    defaults_.setBool(on, QxKey::FileMonStart);
    defaults_.synchronize();
    // Posted after the setting is stored, so an observer that reads it finds the new value.
    center().postNotificationName(QStringLiteral("OnlineDownScanChangeNotify"));
}

// With stat false the switch shows on, and swithChange then asks the monitor to start; with true
// it shows off and the monitor is asked to stop. If the view is not loaded yet, loading it applies
// the stored setting first.
void QxSecuityViewController::setFileMonStat(bool stat) {
    view();
    startFileMon_->setOn(stat);
    swithChange(nullptr);
}

bool QxSecuityViewController::fileMonSwitchIsOn() {
    view();
    return startFileMon_->isOn();
}

void QxSecuityViewController::refreshFileMonDetail() {
    const qint64 count = facade().fileMonLogs().logsFileCount();
    const QString text = qxFillFormat(qxSecText("Security-1-4"), QString::number(count));
    fileMonDetailText_->setText(qxColouredCountText(text, count));
    // Measured on the plain text, since the label's own text contains markup. A width of 100 gives
    // a label of 104 and puts the link at 270 + 100 + 15 = 385.
    const qreal width = QFontMetricsF(fileMonDetailText_->font()).horizontalAdvance(text);
    fileMonDetailText_->resize(int(width) + 4, fileMonDetailText_->height());
    viewFileMonLogs_->setFrameOrigin(QPointF(fileMonDetailText_->x() + width + 15, viewFileMonLogs_->frame().y()));
    center().postNotificationName(QStringLiteral("ReloadIntrodutNotify"), nullptr,
                                  {{QStringLiteral("DetectedFileCount"), QVariant::fromValue(quint64(count))}});
}

void QxSecuityViewController::startFullScan() {
    request_ = Request::FullScan;
    // The logs page goes first, because the trojan page is hidden while the logs are in front.
    hideLogs();
    trojan_->fullScanAction(nullptr);
}

void QxSecuityViewController::startQuickScan() {
    request_ = Request::QuickScan;
    hideLogs();
    trojan_->quickScanAction(nullptr);
}

// Leaves request_ alone, so lastRequest still names the scan or log asked for before.
void QxSecuityViewController::updateSignatures() {
    hideLogs();
    trojan_->updateSignatures();
}

void QxSecuityViewController::viewFileMonLogs(QObject*) {
    request_ = Request::FileMonLogs;
    view();
    if (!logs_) {
        logs_ = new QxLogsController(facade_, nullptr, this);
        logs_->setLogsControllerDelegate(this);
    }
    // Hidden but left in place: its frame is used for the logs page, and hideLogs or
    // monLogsDisApperaView shows it again.
    trojan_->view()->setHidden(true);
    vb::ui::View* logs = logs_->view();
    logs->setFrame(trojan_->view()->frame());
    logs->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    logs_->displayView(QxLogsController::FileMonLogs);
    // On a repeated request the logs view is already in place and is only raised.
    if (logs->superview() != contentView_) contentView_->addSubview(logs);
    logs->raise();
    logs->setHidden(false);
    logsShown_ = true;
}

// The old logs controller goes together with its view and entries, and the new one needs its
// delegate set again. The section does not register with the new facade here; loadView does that.
void QxSecuityViewController::setLogsFacade(QxSecurityLogsManager* facade) {
    facade_ = facade;
    delete logs_;
    logs_ = new QxLogsController(facade, nullptr, this);
    logs_->setLogsControllerDelegate(this);
}

// The nodes are handed over even before the logs page has a view; only the redraw waits for one.
void QxSecuityViewController::refreshScanLogs(const QList<QxScanLogsNodeRef>& nodes) {
    logs_->addScanLogsArray(nodes);
    if (logs_->isViewLoaded()) logs_->reloadDataView();
}

void QxSecuityViewController::refreshOnlineScanLogs(const QList<qxsecurity::QxFileMonLogsItemRef>& entries) {
    logs_->addFileMonLogsArray(entries);
    if (logs_->isViewLoaded()) logs_->reloadDataView();
    // The count line exists only with the section's view. Refreshing it also posts the new count.
    if (isViewLoaded()) refreshFileMonDetail();
}

// Only brings the trojan page back; the logs view stays where it is, unlike in hideLogs.
void QxSecuityViewController::monLogsDisApperaView() {
    logsShown_ = false;
    if (trojan_->isViewLoaded()) trojan_->view()->setHidden(false);
}

// Works before either view is made: the loaded tests keep it from creating a view just to hide or
// show it.
void QxSecuityViewController::hideLogs() {
    if (logs_->isViewLoaded()) logs_->view()->removeFromSuperview();
    logsShown_ = false;
    if (trojan_->isViewLoaded()) trojan_->view()->setHidden(false);
}
