#pragma once
// QxHomeViewController: the home page with the one-click check-up.
//
// One check-up button runs the check-up over the pages that joined the broker
// (the cleaner page, the trojan page) through the coordinator this page owns;
// the scan and clean animation sits above it, a line under it tells the last
// clean, the progress or the result, a header line tells the protection state,
// and four switches at the bottom turn the download monitor, the temperature
// warnings, the weather and the firewall on and off. A quick-set sheet chooses
// the check-up's categories ("QuickScanFlags"), a clean-up location sheet the
// removal mode ("SettingCleanupLocationFlag").
//
// Page states:
//   0 start      check-up button "startScan"   the scan view in front
//   1 scanning   "cancelScan"                  the scan animation runs
//   2 found      "cleanScan"                   the clean view (clean, return); also while cleaning
//   3 nothing    "returnScan"                  the scan view
//
//   auto* home = new QxHomeViewController("QxHomeViewController", defaults, header);
//   home->loadView();
//   home->setHost(mainWindow);   // the details links and the download switch go there
//
// Main thread only: the coordinator calls the page there, and the observed
// notifications ("RefreshLastCleanerInfo", "OnlineDownScanChangeNotify",
// "WhetherToWarningHightSensorNotification", "kSecurityFileMonKextLoadNotify")
// are to be posted there.

#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxProgressHeaderView.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxCleanAnimationView.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/window.h"

namespace vb {
class UserDefaults;
class NotificationCenter;
namespace cells {
class Button;
}
namespace ui {
class Window;
}
}  // namespace vb

class QxHeaderViewController;
class QxProgressHeaderView;
class QxDialogHeaderView;
class QxHeaderTextField;
class QxHeaderImageView;
class QxCleanAnimationView;
class QxNoviceIntroduct;

class QxHomeViewController : public QxPageController, public QxHomeScanNotifyDelegate {
    Q_OBJECT
public:
    enum State : int { StartState = 0, ScanningState = 1, FoundState = 2, NothingFoundState = 3 };
    // "QuickScanFlags" when it was never stored: everything but browser data.
    static constexpr qint64 kDefaultQuickScanFlags = QxQuickScanDefault;

    // Asks the firewall service to switch; true when it did.
    using FireWallServer = std::function<bool(bool on)>;

    // initWithNibName:bundle: — the interface name ("QxHomeViewController").
    // defaults: the application's standard defaults; header: the header bar
    // (the shared one when null); center: the default centre when null.
    QxHomeViewController(const QString& nibName, vb::UserDefaults& defaults, QxHeaderViewController* header = nullptr,
                         vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    ~QxHomeViewController() override;

    // Registers "ClickDetail" NO in `defaults`.
    static void initializeClass(vb::UserDefaults& defaults);

    QString nibName() const { return nibName_; }
    // The new-user guide that decorates the switches (the shared one when none is given).
    void setGuide(QxNoviceIntroduct* guide) { guide_ = guide; }
    QxHomeScanNotify* homeScanNotify() const { return homeScanNotify_.get(); }
    // The monitor's answer to a firewall switch (tests give their own).
    void setFireWallServer(FireWallServer server) { fireWallServer_ = std::move(server); }
    // Whether a trojan signature database is active (the product folder's
    // when none is given): a check-up's trojan part without one found nothing
    // because it had nothing to look with, and the result says so.
    void setSignatureCheck(std::function<bool()> check) { signaturesInstalled_ = std::move(check); }

    void loadView() override;

    // --- the coordinator's calls -------------------------------------------------------------
    void userStartScan() override;
    void userScanEnd() override;
    void progress(float value, const QString& item) override;
    void progressEnd(const QVariant& info, QObject* participant) override;
    void progressAllEnd(bool stopped) override;
    void allCleanEnd() override;
    void resetHomeViewDisplay() override;

    // --- actions -----------------------------------------------------------------------------
    void startScanAction(QObject* sender);
    void showRemoveWnd(QObject* sender);
    void backToStarScan(QObject* sender);
    // Tag 1 or 2 of the location sheet's choice, then the clean starts.
    void sureRemove(QObject* sender);
    void cancelRemove(QObject* sender);
    void viewDetailAction(vb::cells::Button* sender);
    void swithChange(vb::cells::Button* sender);
    void openAllSecurity(QObject* sender);
    void showQuickSetAction(QObject* sender);
    void changeQuickSet(vb::cells::Button* sender);
    void sureQuickSetWnd(QObject* sender);
    void cancelQuickSetWnd(QObject* sender);

    // --- what the page shows ------------------------------------------------------------------
    int cleanerStatEnum() const { return cleanerStatEnum_; }
    bool isUserClean() const { return userClean_; }
    QVariant cleanEndItem() const { return cleanEndItem_; }
    QVariant trojanEndItem() const { return trojanEndItem_; }
    QString totalSizeStr() const { return totalSizeStr_; }
    qint64 curQuickSetFlags() const { return curQuickSetFlags_; }
    bool isQuickSetOpen() const { return quickSetOpen_; }
    bool isRemoveSheetOpen() const { return removeOpen_; }

    QxHeaderTextField* progressTextField() const { return progressTextField_; }
    QxHeaderTextField* headerText() const { return headerText_; }
    QxHeaderTextField* quickSetHelpText() const { return quickSetHelpText_; }
    QxCleanAnimationView* animationView() const { return animationView_; }
    QxHeaderImageView* junckAlertView() const { return junckAlertView_; }
    QxHeaderImageView* clickDetailView() const { return clickDetailView_; }
    QxHeaderImageView* quickScanHelpView() const { return quickScanHelpView_; }
    vb::cells::Button* scanAllButton() const { return scanAllButton_; }
    vb::cells::Button* cleanButton() const { return cleanButton_; }
    vb::cells::Button* backButton() const { return backButton_; }
    vb::cells::Button* quickSetButton() const { return quickSetButton_; }
    vb::cells::Button* openAllButton() const { return openAllButton_; }
    vb::cells::Button* viewCleanDetail() const { return viewCleanDetail_; }
    vb::cells::Button* viewSecurityDetail() const { return viewSecurityDetail_; }
    vb::cells::Button* updateSignaturesButton() const { return updateSignaturesButton_; }
    vb::cells::Button* downloadButton() const { return downloadButton_; }
    vb::cells::Button* monitorButton() const { return monitorButton_; }
    vb::cells::Button* weatherButton() const { return weatherButton_; }
    vb::cells::Button* fireWallButton() const { return fireWallButton_; }
    // The six category buttons of the quick-set sheet, in bit order (0x02 to 0x40).
    QList<vb::cells::Button*> categoryButtons() const;
    // The location sheet's two choices, tags 1 and 2.
    vb::cells::Button* locationCell(int tag) const;
    vb::ui::View* contetnView() const { return contetnView_; }
    vb::ui::View* scanView() const { return scanView_; }
    vb::ui::View* cleanView() const { return cleanView_; }
    vb::ui::View* bottomView() const { return bottomView_; }
    vb::ui::Window* quickSetWindow() const { return quickSetWindow_; }
    vb::ui::Window* removeFilesSureWnd() const { return removeFilesSureWnd_; }
    // The name of the check-up button's image ("startScan", ...).
    QString scanButtonImageName() const { return scanImageName_; }
    QxProgressHeaderView* progressHeaderView() const { return progressHeaderView_; }
    QxDialogHeaderView* dialogHeaderView() const { return dialogHeaderView_; }
    // Where a check-up press's user-action report goes (the account client's
    // sendUserAction with the user-action experience, unless given).
    void setUserActionReporter(std::function<void()> reporter) { reportUserAction_ = std::move(reporter); }

private:
    void buildView();
    void buildQuickSetSheet();
    std::function<void()> reportUserAction_;
    void buildRemoveSheet();
    void observeNotifications();

    void setStartState();
    void setScanningState();
    void setCleaningState();
    void setScanHeaderProgress(float value);
    void dismissHeaderProgress();
    void refreshLastCleanInfo();
    void refreshHeaderText();
    void setHeader(const QString& key);
    void setScanImage(const char* name);
    void setCategoryButtons(qint64 flags);
    void setCategory(vb::cells::Button* button, bool included);
    void closeQuickSet();
    void placeDetailLinks(const vb::ui::AttributedString& result, const QString& size, const QString& count);
    void enableOperButtons(bool enabled);
    void beginSheet(vb::ui::Window* sheet);
    void endSheet(vb::ui::Window* sheet);
    bool clickDetail() const;
    void setFireWallSwitchFromState();

    QString nibName_;
    vb::UserDefaults& defaults_;
    QxHeaderViewController* header_;
    vb::NotificationCenter& center_;
    QxNoviceIntroduct* guide_ = nullptr;
    std::unique_ptr<QxHomeScanNotify> homeScanNotify_;
    FireWallServer fireWallServer_;
    std::function<bool()> signaturesInstalled_;
    bool trojanWithoutSignatures_ = false;  // the check-up's trojan part ran without signatures

    QPointer<vb::ui::View> homeView_, contetnView_, scanView_, cleanView_, bottomView_;
    QPointer<QxHeaderTextField> progressTextField_, headerText_, quickSetHelpText_;
    QPointer<QxCleanAnimationView> animationView_;
    QPointer<QxHeaderImageView> junckAlertView_, clickDetailView_, quickScanHelpView_;
    QPointer<vb::cells::Button> scanAllButton_, cleanButton_, backButton_, quickSetButton_, openAllButton_;
    QPointer<vb::cells::Button> viewCleanDetail_, viewSecurityDetail_, updateSignaturesButton_;
    QPointer<vb::cells::Button> downloadButton_, monitorButton_, weatherButton_, fireWallButton_;
    QPointer<vb::cells::Button> scanLogsCacheButton_, scanLanguageButton_, scanBiniaryButton_, scanWebCacheButton_,
        scanleftOverButton_, scanTrojanButton_;
    QPointer<vb::cells::Button> location1_, location2_;
    QPointer<vb::ui::Window> quickSetWindow_, removeFilesSureWnd_;
    QPointer<QxProgressHeaderView> progressHeaderView_;
    QPointer<QxDialogHeaderView> dialogHeaderView_;

    int cleanerStatEnum_ = StartState;
    qreal detailFontSize_ = 13;
    QString totalSizeStr_;
    QString scanImageName_;
    QVariant cleanEndItem_, trojanEndItem_;
    bool userClean_ = false;
    bool scanButtonClick_ = false;
    bool quickSetOpen_ = false;
    bool removeOpen_ = false;
    qint64 curQuickSetFlags_ = kDefaultQuickScanFlags;
};
