#pragma once
// The monitor's server: the one object of the monitor process that the main
// application talks to. It is the root object vended under
// "com.velbrin.tarvon.netConnection"; the main application registers its
// delegates with it, relays its settings, switches the file monitor and the
// firewall, asks for the file-monitor log, purges memory and reaches the
// account and weather servers and the firewall rule manager by reference.
//
//   auto server = QxNetServer::sharedNetServer();   // nullptr without a bus
//   server->closeConnection();                       // at the monitor's exit
//
// Only the suite's own programs are served: a caller whose executable does not
// lie inside one of the accepted folders (the product's bundle by default) is
// refused and logged. A relayed setting is stored only for the keys the main
// application relays, with the value types they have. A delegate whose call
// fails (its process ended, or it raised) is dropped at that call.
//
// Notifications of the monitor process it turns into calls on the main
// application's delegates: "DisplayChangeNotification" (user information under
// QxNotificationObjectKey: the view code, or [code, object]),
// "tempSelectedType" (the new unit, the same way), "PurgeRAM" and "EndPurgeRAM". Incoming calls are served on the
// main thread.

#include "qxmonitor_export.h"

#include <QStringList>
#include <memory>
#include <mutex>

#include "platform/distobj/distobj.h"

class QXMONITOR_EXPORT QxNetServer : public vb::Vendable {
public:
    // The name the server is vended under: the one the main application's
    // client looks up (QxNetClient::connectionName()).
    static QString connectionName();

    // The process-wide server, vended on first use (call first on the main
    // thread); nullptr when the connection cannot be made (no session bus, or
    // the name is taken).
    static std::shared_ptr<QxNetServer> sharedNetServer();
    ~QxNetServer() override;

    // Folders whose programs may call the server (host paths). By default the
    // main application's bundle; empty refuses every other process.
    void setAcceptedFolders(const QStringList& folders);
    QStringList acceptedFolders() const;

    // Whether quitting the monitor also ends the main application (initially yes).
    bool needQuitVelbrin() const;
    // Tells the main application's window that the monitor is quitting, then
    // stops serving; nothing arrives afterwards.
    void closeConnection();
    bool isConnectionValid() const;

    // The members the main application calls (also callable in-process).
    void registerMonitorDelegate(const vb::DistantObjectRef& delegate);
    void removeAllDelegate();
    void setNeedQuitVelbrin(bool quit);
    bool userDefaultsDidChange(const QString& key, const QVariant& value, int operFlags);
    void setFanMinSpeed(double speed, int index);
    void fanControlSwitch(bool on);
    bool setFileMonStat(bool on);
    void registerFileMonLogsDelegate(const vb::DistantObjectRef& delegate);
    void removeAllFileMonLogs();
    QVariant fileMonLogs();
    void registerVelbrinMinDelegate(const vb::DistantObjectRef& delegate);
    bool purgeRam();
    void registerPurgeRamDelegate(const vb::DistantObjectRef& delegate);
    void showAboutWindow();
    vb::DistantObjectRef userSystemConnectionWithClient(const vb::DistantObjectRef& client);
    vb::DistantObjectRef weatherConnectionWithClient(const vb::DistantObjectRef& client);
    bool setFireWallStat(bool on);
    void registerFireWallDelegate(const vb::DistantObjectRef& delegate);
    vb::DistantObjectRef fireWallManagerDelegate();

    // For the monitor's own parts and tests.
    vb::DistantObjectRef velbrinMinDelegate() const;
    vb::DistantObjectRef purgeRamDelegate() const;
    QList<vb::DistantObjectRef> delegateArray() const;
    // Whether a relay of `value` under `key` is one the main
    // application makes.
    static bool isRelayAccepted(const QString& key, const QVariant& value);

private:
    QxNetServer();
    void removeAllDelegateOnMainThread();
    bool acceptsCaller(const vb::CallerInfo& caller) const;
    // Calls the window delegate; drops it when the call fails.
    void callVelbrinMinDelegate(const QString& selector, const QVariantList& args);
    void callPurgeRamDelegate(const QString& selector);

    std::unique_ptr<vb::DistantConnection> theCon_;
    mutable std::mutex mutex_;
    QList<vb::DistantObjectRef> delegateArray_;
    vb::DistantObjectRef velbrinMinDelegate_;
    vb::DistantObjectRef purgeRamDelegate_;
    bool needQuitVelbrin_ = true;
    QStringList acceptedFolders_;
};
