#pragma once
// The last-use service of the outside QxDaemon program: it looks at the
// running applications every 10 s of the current clock, keeps the time each
// bundle identifier was last seen, and answers them to the suite's own
// programs under "QxApplicationAnalysisConnectionName" as
// `applicationsDictionary` ({identifier: {"lastedUsed": seconds since 1970}}).
//
// What it has seen is kept in "QxDaemon/appUsage.plist" of the product folder
// under the root ({identifier: date}), written atomically at most once a
// minute and when the service stops. Callers are served only when they run as
// this user and their executable lies inside one of the accepted folders (the
// suite's bundles).

#include "platform/distobj/distobj.h"
#include "platform/values/plist.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace vb {
class Timer;
}

class QxAppAnalysisServer : public vb::Vendable {
public:
    // The service's connection name "QxApplicationAnalysisConnectionName" as a
    // bus name (a bus name needs at least two elements).
    static constexpr const char* kConnectionName = "com.velbrin.QxApplicationAnalysisConnectionName";
    static constexpr const char* kProtocol = "QxApplicationAnalysisProtocol";

    // The store's host path: "<product folder>/QxDaemon/appUsage.plist".
    static QString storePath();

    // Loads the store; `acceptedFolders` are host folders.
    explicit QxAppAnalysisServer(const QStringList& acceptedFolders);
    ~QxAppAnalysisServer() override;

    // Vends the service and starts looking every 10 s; false (with *error)
    // when the name cannot be had. Main thread.
    bool start(QString* error = nullptr);
    // Stops looking, saves and gives the name back.
    void stop();

    // One look at the running applications (the 10 s tick).
    void sample();
    QVariantMap applicationsDictionary() const;
    bool acceptsCaller(const vb::CallerInfo& caller) const;
    // Writes the store now when something changed; true when it is on disk.
    [[nodiscard]] bool save();

    // The identifiers of the running applications of this user (replaceable
    // in tests).
    using RunningSource = std::function<QStringList()>;
    void setRunningSource(RunningSource source) { running_ = std::move(source); }

private:
    void load();

    QStringList acceptedFolders_;
    QHash<QString, QDateTime> lastSeen_;
    vb::PlistWriteBack writeBack_;  // the store file's bound
    bool dirty_ = false;
    QDateTime lastSave_;
    RunningSource running_;
    std::shared_ptr<vb::Timer> timer_;
    std::unique_ptr<vb::DistantConnection> connection_;
};
