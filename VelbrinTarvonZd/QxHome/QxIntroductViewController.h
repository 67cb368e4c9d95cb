#pragma once
// The introduction panel of the main window: an upper block that names the
// page shown (its picture, title and a short explanation) and a lower block
// with the total ever cleaned (text and a bar against the start-up disk), the
// files the download monitor detected, how long ago the last quick and full
// trojan scans ran (with links that run them), links to the logs, the support
// mail, the newsletter and the feedback page, and the application's language,
// whose change restarts the application and the monitor.
//
//   auto* panel = new QxIntroductViewController(defaults);
//   panel->setDelegate(mainWindow);
//   panel->reloadIntroductView(entry, true);
//
// "ReloadIntrodutNotify" redraws the summaries (its user information may carry
// "DetectedFileCount"); a repeating hourly timer redraws the scan lines. Days
// count whole calendar days between the starts of the two days, on the
// dispatch clock. Main thread only.

#include <QComboBox>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "QxController/QxProgressBar.h"
#include "VelbrinTarvonZd/QxHome/QxTrackItem.h"
#include "platform/ui/cells.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace vb {
class UserDefaults;
class NotificationCenter;
class Timer;
}  // namespace vb
class QxUserActionManager;

class QxIntroductDelegate {
public:
    virtual ~QxIntroductDelegate() = default;
    virtual void startFullScanTrojan() = 0;
    virtual void startQuickScan() = 0;
    virtual void showSecurityLogs() = 0;
    virtual void setFileMonStat(bool stat) = 0;
};

// What a change of language does to restart, step by step (tests give fakes).
struct QxIntroductRestart {
    std::function<void()> closeConnection;              // the link to the monitor's server
    std::function<void()> minApplicationWillTerminate;  // the delegate's, when it has one
    std::function<void()> terminateMonitor;             // the running monitor, if any
    std::function<void()> relaunchApplication;          // the application's own executable, no arguments
    std::function<void()> terminateApplication;
    // The real steps.
    static QxIntroductRestart system();
};

class QxIntroductViewController : public QObject {
    Q_OBJECT
public:
    // The languages of the pop-up, in the order of its tags.
    static const QStringList& languages();
    static constexpr qint64 kQuickScanRecentDays = 7;
    static constexpr qint64 kFullScanRecentDays = 30;

    // defaults: the application's; center: the default centre when null.
    explicit QxIntroductViewController(vb::UserDefaults& defaults, vb::NotificationCenter* center = nullptr,
                                       QObject* parent = nullptr);
    ~QxIntroductViewController() override;

    vb::ui::View* view();
    void setDelegate(QxIntroductDelegate* delegate) { delegate_ = delegate; }
    QxIntroductDelegate* delegate() const { return delegate_; }
    void setRestart(QxIntroductRestart restart) { restart_ = std::move(restart); }
    // The size of the start-up volume in bytes (0 when it cannot be read).
    void setDiskSizeReader(std::function<quint64()> reader) { diskSizeReader_ = std::move(reader); }
    // The usage counter of web clicks (the shared one when none is given).
    void setUsage(QxUserActionManager* usage) { usage_ = usage; }

    // Shows the entry's page: its title, picture and explanation (an entry
    // without an explanation keeps the one shown).
    void reloadIntroductView(const QxTrackItemRef& item, bool isAnimation);
    QxTrackItemRef shownItem() const { return item_; }
    int reloadCount() const { return reloads_; }
    bool lastAnimation() const { return animation_; }

    // Whole days from the start of `from`'s day to the start of `to`'s.
    static qint64 daysBetweenDate(const QDateTime& from, const QDateTime& to);

    void reloadDisplayData(const QVariantMap& userInfo = {});
    void showTotalCleanInfo();
    void showLastQuickScanInfo();
    void showLastFullScanInfo();

    // --- actions -------------------------------------------------------------------------------
    void showSecurityLogs(QObject* sender);
    void startScanTrojan(QObject* sender);
    void startQuickScan(QObject* sender);
    void sendMailAction(QObject* sender);
    void joinAction(QObject* sender);
    void vistFaceBoock(QObject* sender);
    // Tag of the language chosen in the pop-up.
    void changeLanguageAction(int tag);
    void sureChangeLanguage(QObject* sender);
    void cancelChangeLanguage(QObject* sender);

    // --- outlets ---------------------------------------------------------------------------------
    vb::ui::View* introductView() const { return introductView_; }
    vb::ui::View* infoView() const { return infoView_; }
    QxHeaderImageView* selectImageView() const { return selectImageView_; }
    QString selectImageName() const { return imageName_; }
    QxHeaderTextField* selectTextField() const { return selectTextField_; }
    QString explanation() const { return explanation_; }
    QxHeaderTextField* totalCleanText() const { return totalCleanText_; }
    QxProgressBar* progressBar() const { return progressBar_; }
    QxHeaderTextField* detectedCountText() const { return detectedCountText_; }
    QxHeaderTextField* lastScanDayText() const { return lastScanDayText_; }
    QxHeaderTextField* lastQuickScanDayText() const { return lastQuickScanDayText_; }
    vb::cells::Button* scanTrojanButton() const { return scanTrojanButton_; }
    vb::cells::Button* quickScanButton() const { return quickScanButton_; }
    vb::ui::View* fullScanView() const { return fullScanView_; }
    QComboBox* languagePopUpButton() const { return languagePopUpButton_; }
    QString languageFlag() const { return flagName_; }
    qint64 lastLanguageTag() const { return lastLanguageTag_; }
    vb::ui::Window* relaunchWindow() const { return relaunchWindow_; }
    bool isRelaunchSheetOpen() const { return relaunchOpen_; }

private:
    void loadView();
    void resetIntroductViewPos(bool animate);
    void showScanLine(QxHeaderTextField* field, vb::cells::Button* link, QLatin1String timeKey, qint64 recentDays,
                      const char* daysKey, const char* todayKey, const char* neverKey, bool movesFullScan);
    void showFlag(int tag);
    void openLink(const QUrl& url);

    vb::UserDefaults& defaults_;
    vb::NotificationCenter& center_;
    QxIntroductDelegate* delegate_ = nullptr;
    QxUserActionManager* usage_ = nullptr;
    QxIntroductRestart restart_;
    std::function<quint64()> diskSizeReader_;
    quint64 totalDiskSize_ = 0;

    QPointer<vb::ui::View> view_, introductView_, infoView_, fullScanView_, textView_;
    QPointer<QxHeaderImageView> selectImageView_, languageImageView_;
    QPointer<QxHeaderTextField> selectTextField_, totalCleanText_, detectedCountText_, lastScanDayText_,
        lastQuickScanDayText_;
    QPointer<QxProgressBar> progressBar_;
    QPointer<vb::cells::Button> showSecurityButton_, scanTrojanButton_, quickScanButton_;
    QPointer<QComboBox> languagePopUpButton_;
    QPointer<vb::ui::Window> relaunchWindow_;
    std::shared_ptr<vb::Timer> refreshTimer_;

    QxTrackItemRef item_;
    QString imageName_, explanation_, flagName_;
    qint64 lastLanguageTag_ = -1;
    int reloads_ = 0;
    bool animation_ = false;
    bool relaunchOpen_ = false;
};
