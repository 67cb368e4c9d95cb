#pragma once
// The monitor's reading sampler. Three loops on a global queue ask the
// collectors for readings and hand each one to every registered receiver:
//
//   processes                                   every 4 s
//   network (with the month totals and the one-hour speed history)  every 1 s
//   memory, processor, disks, battery, temperatures and fans
//                                               every "pasterToRefreshTime" s (0: 1)
//
//   auto sampler = QxStatMonitor::shareMonitor();
//   sampler->addMonitorDelegate(compactMonitor);   // in-process receiver
//   sampler->startRunMonitor();
//
// Receivers are objects answering "refreshMonitorData:type:" (the
// QxStatMonitorDelegate protocol) and optionally "needSenderNetSpeedData". A
// receiver in this process (a local object) gets the reading dictionary
// itself; a receiver in another process (a proxy) gets its keyed archive. A
// receiver that answers YES to "needSenderNetSpeedData" gets that network
// reading with "NetSpeedArray", the history of up to 3600 one-second samples
// (8-byte QxNetSpeedSample data, oldest first); no other receiver sees it. A
// receiver whose call fails (it raised, or its process is gone) is dropped; the
// receivers after it are still served. A reading for another process is sent
// without waiting for its answer (a wait costs the bus's thread and this one a
// wake-up each); the answers are looked at before the next reading is handed
// out, so a receiver whose reading failed is dropped then. The question for
// the history is the one call that waits, as its answer decides the reading.
//
// The interval of the slow loop follows "pasterToRefreshTime" in the settings
// (read when the loops start and whenever the setting changes, so the main
// application's relayed changes take effect at the next pass) and the
// notification "PasterToRefreshTimeNotification" (the seconds in its user
// information under "object"). "VelbrinReadyToUninstall" ends the loops, each
// after its current sleep. The loops sleep on the current clock.
//
// Month totals: "RecivedFlow" and "SendedFlow" count the bytes of the current
// month (year and month in the system's time zone; a new month starts from 0),
// updated from the interface counters on the first network pass and then on
// every 30th; a counter below the previous one (reset) adds its whole value.

#include "qxmonitor_export.h"

#include <QHash>
#include <QList>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "platform/distobj/distobj.h"

class QxMonitorFuction;
namespace vb {
class UserDefaults;
}

enum QxMonitorDataType : int {
    QxMonitorDataCpu = 0,
    QxMonitorDataMemory = 1,
    QxMonitorDataNet = 2,
    QxMonitorDataDisk = 3,
    QxMonitorDataProcess = 4,
    QxMonitorDataBattery = 5,
    QxMonitorDataTemp = 6,
};

// One second of network speed, KB/s, as the history carries it (native byte order).
struct QxNetSpeedSample {
    float downSpeedValue = 0;
    float upSpeedValue = 0;
};
static_assert(sizeof(QxNetSpeedSample) == 8);

class QXMONITOR_EXPORT QxStatMonitor {
public:
    static constexpr int kHistorySize = 3600;
    static constexpr int kTotalsEvery = 30;  // network passes between month-total updates

    // The process-wide sampler (thread-safe, created on first use) on the
    // shared collectors and the standard settings.
    static QxStatMonitor* shareMonitor();
    // A sampler of its own (tests); `defaults` nullptr: the standard settings.
    // Destroying it ends its loops and waits for them.
    explicit QxStatMonitor(QxMonitorFuction* monitorFunction, vb::UserDefaults* defaults = nullptr);
    ~QxStatMonitor();

    // Starts the three loops (once; later calls do nothing while they run).
    void startRunMonitor();
    // Ends the loops, each after its current sleep.
    void readyToUninstall();
    bool isRunning() const;

    // Receivers. A receiver is kept once.
    void addMonitorDelegate(const vb::DistantObjectRef& delegate);
    void removeMonitorDelegate(const vb::DistantObjectRef& delegate);
    QList<vb::DistantObjectRef> monitorDelegates() const;

    // Fan control (main thread, from the monitor program or the server): the
    // user's minimum for fan `index` in rpm, stored and applied at once; and
    // the switch, whose off hands every fan with a stored minimum back to the
    // machine (minimum 0) while keeping the stored minimums.
    void setFanMinSpeed(float speed, int index);
    void fanControlSwitch(bool on);
    QHash<int, float> fanMinSpeeds();
    bool fanControl();

    // Seconds between slow passes.
    int refreshInterval() const { return refreshInterval_.load(); }
    void refreshTime(int seconds);

    // The passes the loops run, one reading each (also run by tests).
    void processInfo();
    void netSpeed();
    void memoryInfo();
    void cpuInfo();
    void diskInfo();
    void batteryStateInfo();
    void tempInfo();

    // Hands one reading to every receiver.
    void senderDataToDelegate(const QVariant& data, int type);

    // Month totals in bytes, cleared when the month of "LastFlowDate" is over.
    void getLastNetFlow(std::uint64_t* received, std::uint64_t* sent);
    void totalNetFlowDate(std::uint64_t receivedCounter, std::uint64_t sentCounter);

    // The speed history.
    void addNetSpeedData(QxNetSpeedSample sample);
    QVariantList netSpeedHistory() const;

    // The fan dictionaries with "fanMinValidSpeed" added (learning the valid
    // minimums), the user's minimums applied when fan control is on.
    QVariantList updateFan(const QVariantList& fans);

    bool isExistBattery() const { return isExistBattery_.load(); }
    int netLoopCount() const { return netLoopCount_.load(); }

    QxStatMonitor(const QxStatMonitor&) = delete;
    QxStatMonitor& operator=(const QxStatMonitor&) = delete;

private:
    vb::UserDefaults& defaults() const;
    void loadFanState();  // with fanMutex_ held
    void storeFanTable(QLatin1String key, const QHash<int, float>& table);
    // Runs `pass` every `seconds()` from `origin` (the start the loops share),
    // on the current clock.
    void runLoop(const char* name, const std::function<void()>& pass, const std::function<double()>& seconds,
                 std::chrono::steady_clock::time_point origin);
    bool callReceiver(const vb::DistantObjectRef& receiver, const QVariantMap* map, const QVariant& data, int type,
                      QByteArray* archive);
    // The receivers of `registered` whose readings sent earlier came back
    // failed; forgets every answer that has come.
    QList<vb::DistantObjectRef> failedReceivers(const QList<vb::DistantObjectRef>& registered);

    QxMonitorFuction* monitorFunction_;
    vb::UserDefaults* defaults_;

    std::atomic<int> netLoopCount_{-1};
    std::atomic<int> refreshInterval_{1};
    std::atomic<bool> escThread_{false};
    std::atomic<bool> isNetRunning_{true}, isMemoryRunning_{true}, isCpuRunning_{true}, isDiskRunning_{true},
        isBatteryRunning_{true}, isTempRunning_{true}, isProcessRunning_{true};
    std::atomic<bool> isExistBattery_{false};

    mutable std::shared_mutex rwlock_;
    QList<vb::DistantObjectRef> delegateArray_;

    // Readings sent to other processes whose answers have not been looked at.
    // Each thread looks at the answers to its own calls (they come on its own
    // line to the bus); those of another thread only leave with their receiver.
    struct SentReading {
        vb::DistantObjectRef receiver;
        vb::PendingCallRef call;
        std::thread::id sender;
    };
    std::mutex sentMutex_;
    QList<SentReading> sent_;

    mutable std::mutex historyMutex_;
    std::array<QxNetSpeedSample, kHistorySize> monitorNetData_{};
    int currentIndex_ = 0;
    int startIndex_ = 0;

    std::mutex flowMutex_;
    // The local month of the last check, [start, end) in ms since 1970: a
    // network pass a second compares numbers, not dates in the time zone.
    qint64 monthStartMs_ = 0, monthEndMs_ = 0;

    std::mutex fanMutex_;
    bool fanStateLoaded_ = false;
    QHash<int, float> fanUserMinimums_;
    QHash<int, float> fanValidMinimums_;
    bool fanSwitch_ = true;
    int tempPassCounter_ = 0;

    mutable std::mutex loopMutex_;
    std::condition_variable loopsEnded_;
    int runningLoops_ = 0;
};
