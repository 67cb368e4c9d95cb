#pragma once
// The trojan section of the security page: the trojan page in its content
// area, and above it the download monitor's switch (the monitor's watch on
// downloads, which checks them for trojans) with the line that counts the
// download log's entries and the link that opens that log in the logs page.
// Scans started from elsewhere (the introduction panel) come here and go to
// the trojan page. The section is the logs facade's delegate from the time its
// view is made: it hands both logs to the logs page and counts the download
// log after each change.
//
// "FileMonStart" (registered YES) holds the switch: at load YES asks the
// monitor to switch its download monitor on (a refusal leaves it off and
// stores NO), NO shows the switch off and asks nothing.

#include <QLabel>
#include <QPointer>
#include <functional>

#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "QxUICommon/MondoSwitch/MondoSwitch.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanMainController.h"

class QxHeaderViewController;
namespace vb {
class UserDefaults;
class NotificationCenter;
}  // namespace vb

class QxSecuityViewController : public QxPageController,
                                public QxSecurityLogsDelegate,
                                public QxLogsControllerDelegate,
                                public MondoSwithDelegate {
    Q_OBJECT
public:
    enum class Request { None, FullScan, QuickScan, FileMonLogs };
    // Switches the monitor's download monitor on or off; answers whether it took.
    using FileMonServer = std::function<bool(bool on)>;
    static constexpr qreal kHeadHeight = 36;

    // defaults: where "FileMonStart" is kept; header: where the trojan page's
    // messages go (the shared header bar when none).
    explicit QxSecuityViewController(vb::UserDefaults& defaults, QxHeaderViewController* header = nullptr,
                                     QObject* parent = nullptr);

    // The section's view: the head strip over the content area that holds
    // the trojan page (or, over it, the logs page).
    void loadView() override;

    // The trojan page to the front and a full or a quick trojan scan.
    void startFullScan();
    void startQuickScan();
    // The trojan page's start view to the front and a signature update.
    void updateSignatures();
    // The logs page in front, on the download monitor's log.
    void viewFileMonLogs(QObject* sender);
    // The trojan page (made with the page).
    QxTrojanMainController* trojanController() const { return trojan_.get(); }
    // The logs page (made with the page) and whether it is in front.
    QxLogsController* logsController() const { return logs_; }
    bool logsShown() const { return logsShown_; }
    // The facade the logs come from (the shared one unless given; set before
    // the view is made).
    void setLogsFacade(QxSecurityLogsManager* facade);

    // --- the logs facade (QxSecurityLogsDelegate) ---
    void refreshScanLogs(const QList<QxScanLogsNodeRef>& nodes) override;
    void refreshOnlineScanLogs(const QList<qxsecurity::QxFileMonLogsItemRef>& entries) override;
    // --- the logs page (QxLogsControllerDelegate) ---
    void monLogsDisApperaView() override;
    // --- the switch ---
    // The user moved the switch (sender: null from setFileMonStat): on asks
    // the monitor to start (a refusal shows off), off asks it to stop without
    // reading the answer; "FileMonStart" then holds what the switch shows and
    // "OnlineDownScanChangeNotify" is posted.
    void swithChange(MondoSwitch* sender) override;
    // The switch set from outside with stat and applied: as the switch's
    // setOn, NO shows it on and switches the download monitor on.
    void setFileMonStat(bool stat);

    // What was asked last, and whether the switch shows on.
    Request lastRequest() const { return request_; }
    bool fileMonSwitchIsOn();
    // The server the switch goes to (the monitor's, through the network
    // client, unless given).
    void setFileMonServer(FileMonServer server) { server_ = std::move(server); }
    void setHeader(QxHeaderViewController* header) { header_ = header; }
    // Where the section posts (the default centre unless given).
    void setNotificationCenter(vb::NotificationCenter* center) { center_ = center; }

    // Takes the logs page away (the trojan page comes to the front).
    void hideLogs();

    // The parts of the view.
    MondoSwitch* fileMonSwitch() const { return startFileMon_; }
    QLabel* fileMonOnText() const { return fileMonOnText_; }
    QLabel* fileMonDetailText() const { return fileMonDetailText_; }
    vb::cells::Button* viewFileMonLogsButton() const { return viewFileMonLogs_; }
    vb::ui::View* contentView() const { return contentView_; }
    vb::ui::View* headView() const { return headView_; }

private:
    void startRunFileMon();
    void refreshFileMonDetail();
    QxSecurityLogsManager& facade();
    vb::NotificationCenter& center();

    vb::UserDefaults& defaults_;
    QxHeaderViewController* header_;
    vb::NotificationCenter* center_ = nullptr;
    FileMonServer server_;
    Request request_ = Request::None;
    QxSecurityLogsManager* facade_ = nullptr;
    QxLogsController* logs_ = nullptr;
    bool logsShown_ = false;
    std::unique_ptr<QxTrojanMainController> trojan_;

    vb::ui::View* headView_ = nullptr;
    vb::ui::View* contentView_ = nullptr;
    MondoSwitch* startFileMon_ = nullptr;
    QLabel* fileMonOnText_ = nullptr;
    QLabel* fileMonDetailText_ = nullptr;
    vb::cells::Button* viewFileMonLogs_ = nullptr;
};

// A count text: `text` with the first occurrence of the count's digits in
// the link colour (rich text), or the plain text escaped when the digits are
// not in it.
QString qxColouredCountText(const QString& text, qint64 count);
