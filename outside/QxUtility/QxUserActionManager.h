#pragma once
// Usage counts, kept per day in the program's user defaults.
//
//   QxUserActionManager::shareManager()->showCleanView();
//
// "k_User_Action_Date" lists the days that have records, as "%Y-%m-%d" texts of
// the local date (the process clock's). Under each day text lies that day's
// record: an array of action dictionaries, one per program and version, with
// "k_AppKey_Notification" (the program's bundle identifier),
// "k_AppVersion_Notification" (its short version) and one integer per counter,
// named by the counter. A count adds today to the list when it is missing;
// the application delegate relays past days to the monitor when the list
// changes. Safe from any thread.

#include "qxutility_export.h"

#include <QString>
#include <mutex>

namespace vb {
class UserDefaults;
}

inline constexpr const char* kUserActionAppKey = "k_AppKey_Notification";
inline constexpr const char* kUserActionAppVersionKey = "k_AppVersion_Notification";

class QXUTILITY_EXPORT QxUserActionManager {
public:
    // The process-wide manager over the standard user defaults.
    static QxUserActionManager* shareManager();
    // A manager over other defaults, for the given program (tests).
    QxUserActionManager(vb::UserDefaults& defaults, QString appIdentifier, QString appVersion);

    // Today's day text.
    static QString todayString();

    // Adds one to `counter` in today's record of this program.
    void count(const QString& counter);

    // The counters of the pages and actions.
    void showStatView() { count(QStringLiteral("showStatView")); }
    void showSystemView() { count(QStringLiteral("showSystemView")); }
    void showCleanView() { count(QStringLiteral("showCleanView")); }
    void showSoftwareView() { count(QStringLiteral("showSoftwareView")); }
    void showSecurityView() { count(QStringLiteral("showSecurityView")); }
    void showToolBoxView() { count(QStringLiteral("showToolBoxView")); }
    void showHomeView() { count(QStringLiteral("showHomeView")); }
    void showOptimizer() { count(QStringLiteral("showOptimizer")); }
    void webViewClick() { count(QStringLiteral("webViewClick")); }
    void viewAppStore() { count(QStringLiteral("viewAppStore")); }
    void quickTrojanScan() { count(QStringLiteral("quickTrojanScan")); }
    void fullTrojanScan() { count(QStringLiteral("fullTrojanScan")); }
    void userTrojanScan() { count(QStringLiteral("userTrojanScan")); }
    void stopScanJunk() { count(QStringLiteral("stopScanJunk")); }
    void removeJunk() { count(QStringLiteral("removeJunk")); }
    // The monitor's counts: an hour of running, a start, a purge of memory.
    void addUseSoftwareTime() { count(QStringLiteral("addUseSoftwareTime")); }
    void applicationLaunch() { count(QStringLiteral("applicationLaunch")); }
    void purgeRam() { count(QStringLiteral("purgeRam")); }

    // A click on a banner of the software centre; the banner's identifier is
    // not kept (counter names become element names of the usage report).
    void bannerAdClick(const QString& bannerId);
    // Counts of a software's own (bundle identifier, version): "launch";
    // "install", or "update" when it was installed before; "uninstall". An
    // empty identifier counts nothing.
    void launchSoftware(const QString& identifier, const QString& version);
    void installSoftware(const QString& identifier, const QString& version, bool update);
    void uninstallSoftware(const QString& identifier, const QString& version, bool update);

private:
    QxUserActionManager(vb::UserDefaults* defaults, QString appIdentifier, QString appVersion);
    void countFor(const QString& identifier, const QString& version, const QString& counter);
    vb::UserDefaults& defaults() const;

    vb::UserDefaults* defaults_;  // none: the standard defaults of the current root
    QString appIdentifier_, appVersion_;
    std::mutex mutex_;
};
