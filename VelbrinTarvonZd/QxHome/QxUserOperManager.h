#pragma once
// QxUserOperManager: the check-up broker. The pages that take part in the home
// page's one-click check-up (the cleaner page and the trojan page) join and
// report through it; each call posts one notification on the broker's centre,
// on the calling thread, with the page as the notification's object:
//
//   updateOperObjs(page)           "UpdateScanNotifyObjs"   {"Participant": the page}
//   startUserOper(page)            "UserScanNotify"         {"UserScanEnd": false}
//   userOperEnd(page)              "UserScanNotify"         {"UserScanEnd": true}, then
//                                  "ReloadIntrodutNotify" (no object)
//   postProgressInfo(v, item, p)   "ScanProgressNotify"     {"ScanProgressValue": v, "ScanProgressItem": item
//                                                            (left out for a null item)}
//   scanEndInfo(info, p)           "ScanEndNotify"          {"ScanEndInfo": info}
//   cleanEndInfo(info, p)          "CleanEndNotify"         {"CleanEndInfo": info} (nothing for an invalid info)
//   resetHomeView()                "ResetHomeDisplay" (no object)
//
// The coordinator (QxHomeScanNotify) observes them; the broker and the
// coordinator never call each other. Safe from any thread.

#include <QObject>
#include <QString>
#include <QVariant>

namespace vb {
class NotificationCenter;
}

namespace qxcheckup {
inline constexpr const char* UpdateScanNotifyObjs = "UpdateScanNotifyObjs";
inline constexpr const char* UserScanNotify = "UserScanNotify";
inline constexpr const char* ScanProgressNotify = "ScanProgressNotify";
inline constexpr const char* ScanEndNotify = "ScanEndNotify";
inline constexpr const char* CleanEndNotify = "CleanEndNotify";
inline constexpr const char* ResetHomeDisplay = "ResetHomeDisplay";
inline constexpr const char* ReloadIntrodutNotify = "ReloadIntrodutNotify";
inline constexpr const char* ReadlyStartScanNotify = "ReadlyStartScanNotify";
inline constexpr const char* StartScanNotify = "StartScanNotify";
inline constexpr const char* StopScanNotify = "StopScanNotify";
inline constexpr const char* StartCleanNotify = "StartCleanNotify";
inline constexpr const char* AllScanEnd = "AllScanEnd";

inline constexpr const char* Participant = "Participant";
inline constexpr const char* UserScanEnd = "UserScanEnd";
inline constexpr const char* ScanProgressValue = "ScanProgressValue";
inline constexpr const char* ScanProgressItem = "ScanProgressItem";
inline constexpr const char* ScanEndInfo = "ScanEndInfo";
inline constexpr const char* CleanEndInfo = "CleanEndInfo";
}  // namespace qxcheckup

class QxUserOperManager {
public:
    // The broker of the process, on the default centre; made once, thread-safely.
    static QxUserOperManager* sharedManager();
    explicit QxUserOperManager(vb::NotificationCenter& center);

    vb::NotificationCenter& notification() const { return center_; }

    void updateOperObjs(QObject* page);
    void startUserOper(QObject* page);
    void userOperEnd(QObject* page);
    // value: the participant's own progress, 0 to 1; item: null for none.
    void postProgressInfo(float value, const QString& item, QObject* participant);
    void scanEndInfo(const QVariant& info, QObject* participant);
    void cleanEndInfo(const QVariant& info, QObject* participant);
    void resetHomeView();

private:
    vb::NotificationCenter& center_;
};
