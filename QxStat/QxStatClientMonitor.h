#pragma once
// QxStatClientMonitor: the main application's one receiver of the monitor's
// readings. It registers with the monitor's server as a reading delegate and
// reposts every reading it is sent as a notification of this process:
//
//   type 0 "kCpuInfoNotifiaction"        4 "ProcessInfoNotifiction"
//        1 "kMemoryInfoNotifiaction"     5 "kBatteryStateInfoNotifiaction"
//        2 "kNetWorkInfoNotifiaction"    6 "kTempInfoNotifiaction"
//        3 "kDiskUsageInfoNotifiaction" (the reading's "Volumnes") and then
//          "kDiskSpeedInfoNotifiaction" (its "DiskSpeed"), each only when present
//
// The reading (or the value named) is the notification's object, carried in
// its user information under "object"; no sender is given.
//
//   QxStatClientMonitor* client = QxStatClientMonitor::shareMonitor();
//   client->startRunMonitor();       // registers now when the monitor is reachable
//   center.addObserver(this, "kNetWorkInfoNotifiaction", nullptr, ...);
//
// Readings arrive as keyed archives and are decoded with an allow-list (plain
// values, QxProcessInfoData, QxVolumeInfo); bytes that are no archive, an
// archive naming another class, a value that is not a dictionary, and a type
// outside 0 to 6 post nothing. The bus delivers the monitor's calls on the main
// thread, so the notifications are posted there. A process reading (thousands
// of objects) is decoded on a thread of its own first and posted on the main
// thread afterwards, in the order the readings came; one that a newer process
// reading has overtaken before its decoding begins is dropped.
//
// The first "needSenderNetSpeedData" in the life of a client answers YES, every
// later one NO: the one-hour speed history comes once, with the first network
// reading after the first registration.
//
// The log tells each registration, the first reading of each kind after it,
// and the size of a speed history that came.

#include "qxstat_export.h"

#include <QVariant>
#include <atomic>
#include <memory>

#include "platform/distobj/distobj.h"

class QxNetClient;
namespace vb {
class NotificationCenter;
namespace dispatch {
class SerialQueue;
}
}  // namespace vb

class QXSTAT_EXPORT QxStatClientMonitor : public vb::Vendable {
public:
    static constexpr const char* kCpuInfoNotifiaction = "kCpuInfoNotifiaction";
    static constexpr const char* kMemoryInfoNotifiaction = "kMemoryInfoNotifiaction";
    static constexpr const char* kNetWorkInfoNotifiaction = "kNetWorkInfoNotifiaction";
    static constexpr const char* kDiskUsageInfoNotifiaction = "kDiskUsageInfoNotifiaction";
    static constexpr const char* kDiskSpeedInfoNotifiaction = "kDiskSpeedInfoNotifiaction";
    static constexpr const char* ProcessInfoNotifiction = "ProcessInfoNotifiction";
    static constexpr const char* kBatteryStateInfoNotifiaction = "kBatteryStateInfoNotifiaction";
    static constexpr const char* kTempInfoNotifiaction = "kTempInfoNotifiaction";

    // The process's client (made on first use, thread-safe, never freed), on
    // the default notification centre.
    static QxStatClientMonitor* shareMonitor();
    // A client of its own posting on `center` (tests). It observes
    // "RegisterNetClientDidEnd" on the default centre.
    static std::shared_ptr<QxStatClientMonitor> create(vb::NotificationCenter& center);
    ~QxStatClientMonitor() override;

    // Registers with the monitor's server when QxNetClient::registerClient()
    // answers YES; otherwise the next "RegisterNetClientDidEnd" registers.
    void startRunMonitor();
    // Handler of "RegisterNetClientDidEnd": registers, whatever its outcome says.
    void registerNetClientDidEnd();
    // startRunMonitor() unless a registration succeeded already. The main
    // application asks it at launch completion: when the monitor it launched
    // became reachable during the launch's own registration tries, no
    // background registration runs, so no "RegisterNetClientDidEnd" would
    // register the client.
    void startRunMonitorIfUnregistered();
    bool isRegistered() const { return registered_.load(); }

    // QxStatMonitorDelegate.
    void refreshMonitorData(const QVariant& data, int type);
    bool needSenderNetSpeedData();
    bool getNeedSpeed() const { return getNeedSpeed_.load(); }

    // Passed unchanged to the monitor's server.
    void setFanMinSpeed(float speed, int index);
    void fanControlSwitch(bool on);

    QxNetClient* netClient() const { return netClient_; }

    // The reading dictionary in an archive, decoded with the readings'
    // allow-list; an invalid value when the bytes make no dictionary.
    static QVariant readingFromData(const QByteArray& bytes);

    // Use create() or shareMonitor().
    explicit QxStatClientMonitor(vb::NotificationCenter& center);

private:
    void registerWithMonitor();
    void noteReading(int type, const QVariantMap& reading);

    void postReading(int type, const QVariant& reading);

    vb::NotificationCenter& center_;
    QxNetClient* netClient_;
    // Process readings: decoded in order off the main thread; the last one's number.
    std::unique_ptr<vb::dispatch::SerialQueue> processDecoder_;
    // (Shared with the decoding thread, which never holds the client itself.)
    std::shared_ptr<std::atomic<quint64>> lastProcessReading_ = std::make_shared<std::atomic<quint64>>(0);
    std::atomic<bool> getNeedSpeed_{false};
    std::atomic<bool> registered_{false};
    // The kinds of reading logged since the last registration (bit per type).
    std::atomic<unsigned> loggedKinds_{0};
};
