#pragma once
// The download monitor: a loop thread fetches the file requests of the
// file-monitor device, answers each at once (always allowed: the check never
// holds up the browser) and hands every finished, non-empty download to the
// quick trojan check on a global queue. Each checked download becomes a usage
// action (type 13), a log entry and an alert for the delegate (the monitor
// program), on the main thread.
//
//   QxFileMonOper::sharedOper()->setMonOperDelegate(&appDelegate);
//   QxFileMonOper::sharedOper()->startRunFileMon();    // the device is opened
//   ...
//   QxFileMonOper::sharedOper()->stopRunFileMon();     // paused: answered, not checked
//   QxFileMonOper::sharedOper()->releaseHandle();      // at termination

#include "qxmonitor_export.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "QxMonitor/QxMonitor/FileMon/QxFileMonItem.h"
#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "platform/dispatch/dispatch.h"

class QxExperienceInfo;
class QxFileMonComm;
class QxFileMonLogsOper;
class QxTorjanLiteScan;

// The receiver of the alerts, on the main thread: the download and its hit,
// or null when the file is clean. A delegate that throws is dropped.
class QXMONITOR_EXPORT QxFileMonOperDelegate {
public:
    virtual ~QxFileMonOperDelegate() = default;
    virtual void showFileMonAlert(const QxFileMonItemRef& item, const QxTorjanResultItemsRef& result) = 0;
};

class QXMONITOR_EXPORT QxFileMonOper {
public:
    static QxFileMonOper* sharedOper();
    // A monitor over another link and log (tests).
    QxFileMonOper(QxFileMonComm& link, QxFileMonLogsOper& logs);
    ~QxFileMonOper();  // releases and waits for the loop and the checks
    QxFileMonOper(const QxFileMonOper&) = delete;
    QxFileMonOper& operator=(const QxFileMonOper&) = delete;

    void setMonOperDelegate(QxFileMonOperDelegate* delegate);
    // Where the usage action of each checked download goes (on the main
    // thread): the account's experience queue unless set (tests record).
    using UserActionSink = std::function<void(const std::shared_ptr<QxExperienceInfo>&)>;
    void setUserActionSink(UserActionSink sink) { userActionSink_ = std::move(sink); }
    QxFileMonOperDelegate* monOperDelegate() const;

    // Loads the kernel host (its result is not looked at), then resumes a
    // paused loop, or opens the device and starts the loop: false when the
    // device cannot be opened.
    bool startRunFileMon();
    // Pauses: the download listener goes off, requests still coming are
    // answered without a check.
    bool stopRunFileMon();
    bool isLoopThreadPause() const { return pause_.load(); }
    // Closes the device (which ends the loop), saves the log.
    void releaseHandle();

    [[nodiscard]] bool installFileKext();
    bool unInstallFileKext();
    // Removes one file (a Mac path) through the core library's clean.
    void removeFile(const QString& path);

    // Starts the quick check of a download on a global queue.
    void fileMonWithItem(const QxFileMonItemRef& item);
    // The check's answer: on the main thread, a log entry and the alert.
    void addTorjanPathWithObj(const QxTorjanResultItemsRef& result, const QxFileMonItemRef& item);

    QxTorjanLiteScan& liteScan() { return *liteScan_; }
    // Checks running now (tests wait for them).
    int checksRunning() const { return checks_.load(); }
    bool isLoopRunning() const;

private:
    void loopFileMon();

    QxFileMonComm& link_;
    QxFileMonLogsOper& logs_;
    std::unique_ptr<QxTorjanLiteScan> liteScan_;
    std::atomic<bool> pause_{false};
    std::atomic<bool> stopThread_{false};
    std::atomic<int> checks_{0};
    std::atomic<QxFileMonOperDelegate*> delegate_{nullptr};
    UserActionSink userActionSink_;
    mutable std::mutex mutex_;
    vb::dispatch::Thread loop_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
