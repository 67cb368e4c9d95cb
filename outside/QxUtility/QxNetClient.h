#pragma once
// The main application's link to the monitor's server, the root object that
// the monitor vends under the connection name "com.velbrin.tarvon.netConnection".
//
//   QxNetClient* client = QxNetClient::shareClient();
//   if (!client->registerClient()) client->startRegisterWithThread();
//   client->userDefaultsDidChange("pasterToRefreshTime", 3, 0);
//
// Registering finds the monitor's root object on the session bus (which admits
// only the user's own processes) and keeps a proxy to it; a proxy whose
// process has gone is dropped, and the next call or registerClient() looks the
// server up again. Calls wait for the monitor's answer. All members are safe
// from any thread.
//
// The environment variable VELBRIN_NET_CONNECTION_NAME replaces the connection
// name (tests run several scripted monitors on one bus); the monitor's server
// vends under connectionName() too.

#include "qxutility_export.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/distobj/distobj.h"

// Posted on the default centre, on the main thread, when a background
// registration has ended; the user information holds the outcome as a boolean
// under QxNotificationObjectKey (true when registered).
inline constexpr const char* kRegisterNetClientDidEnd = "RegisterNetClientDidEnd";
// Where a notification whose object is a value (a number, a text) carries
// that value: in its user information under this key.
inline constexpr const char* QxNotificationObjectKey = "object";

class QXUTILITY_EXPORT QxNetClient {
public:
    static constexpr const char* DefaultConnectionName = "com.velbrin.tarvon.netConnection";
    static constexpr const char* ConnectionNameEnvironment = "VELBRIN_NET_CONNECTION_NAME";

    // The process-wide client (thread-safe, created on first use).
    static QxNetClient* shareClient();
    // The connection name the monitor vends its server under.
    static QString connectionName();

    // True when the monitor's server is reachable (a proxy is kept).
    bool registerClient();
    // Keeps trying to register on a thread of its own, every
    // backgroundInterval() of the process clock, up to backgroundTries() times,
    // then posts kRegisterNetClientDidEnd with the outcome. A call while a
    // background registration runs does nothing.
    void startRegisterWithThread();
    bool isRegisteringInBackground() const { return backgroundRunning_.load(); }
    static constexpr int backgroundTries() { return 60; }
    static constexpr std::chrono::milliseconds backgroundInterval() { return std::chrono::milliseconds(1000); }

    // Forgets the server; the next registration looks it up again.
    void closeConnection();
    bool isRegistered() const;

    // The server drops every delegate this program registered.
    void releaseDelegate();
    // The monitor shows its About window.
    void showAboutWindow();
    // Relays a change of a setting: flag 0 stores the value under the key in
    // the monitor's settings, flag 1 merges an array into the stored one. True
    // when the server took it.
    bool userDefaultsDidChange(const QString& key, const QVariant& value, int operFlags);
    // Makes `delegate` (an object of this process, passed by reference) the
    // server's main-window delegate. True when the server took it.
    bool registerVelbrinMinDelegate(const vb::DistantObjectRef& delegate);
    // Adds `delegate` (passed by reference) to the server's reading receivers
    // ("refreshMonitorData:type:", "needSenderNetSpeedData"). True when the
    // server took it.
    bool registerMonitorDelegate(const vb::DistantObjectRef& delegate);
    // Makes `delegate` the server's one purge-RAM delegate ("startPurgeRam",
    // "endPurgeRam"). True when the server took it.
    bool registerPurgeRamDelegate(const vb::DistantObjectRef& delegate);
    // The monitor frees memory; false when the server did not answer YES.
    bool purgeRam();
    // Switches the monitor's download monitor; true when it took the switch
    // (after a switch-on: it runs), false when it refused. A switch asked for
    // before the monitor answers (at start, the monitor this program launched
    // is still coming up) is kept, the last one only, and sent once a
    // registration succeeds, here or in the background registration this
    // starts; it answers true. Sent late, a refusal is logged.
    bool setFileMonStat(bool on);
    // A kept switch of the download monitor not sent yet.
    std::optional<bool> pendingFileMonStat() const;
    // Fan control, passed unchanged: the minimum speed (rpm) of fan `index`,
    // and the switch.
    void setFanMinSpeed(float speed, int index);
    void fanControlSwitch(bool on);

    // Any member of the server's protocol: registers first when needed; a
    // call that finds the server gone drops it. Fails with PeerGone when there
    // is no server.
    vb::CallResult callServer(const QString& selector, const QVariantList& args = {});

private:
    QxNetClient() = default;
    vb::DistantObjectRef currentServer();
    // Sends what was kept while no monitor answered.
    void sendKeptRequests();

    mutable std::mutex mutex_;
    vb::DistantObjectRef server_;
    std::optional<bool> keptFileMonStat_;
    std::atomic<bool> backgroundRunning_{false};
};
