#pragma once
// The link to the last-use service (the outside QxDaemon): which application
// was last used when, by bundle identifier.
//
// appAnalysisInfo() asks the service at most once a second of the current
// clock (asks within that second answer what is stored) and waits at most the
// time-out (250 ms) for it; the question itself runs on a global queue, so a
// service that hangs never holds the caller longer, and only one question is
// out at a time. The last dictionary received stays in force while the
// service is absent, slow, or answers anything but a dictionary.

#include "qxsoftware_export.h"

#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>

class QXSOFTWARE_EXPORT QxDaemonConnection {
public:
    // The service's connection name "QxApplicationAnalysisConnectionName" as a
    // bus name (a bus name needs at least two elements).
    static constexpr const char* kConnectionName = "com.velbrin.QxApplicationAnalysisConnectionName";
    static constexpr const char* kProtocol = "QxApplicationAnalysisProtocol";
    static constexpr const char* kLastUsedKey = "lastedUsed";

    static QxDaemonConnection& sharedConnection();

    explicit QxDaemonConnection(const QString& connectionName = QString::fromLatin1(kConnectionName),
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(250));
    ~QxDaemonConnection();
    QxDaemonConnection(const QxDaemonConnection&) = delete;
    QxDaemonConnection& operator=(const QxDaemonConnection&) = delete;

    // {bundle identifier: {"lastedUsed": seconds since 1970}}: the newest
    // answer received, empty before the first.
    QVariantMap appAnalysisInfo();

    struct State;

private:
    std::shared_ptr<State> state_;
};
