#pragma once
// For the software centre's tests: the service addresses pointed at a
// stand-in for as long as an object lives, and the last-use service (QxDaemon)
// run under a fixture's root.
//
//   vb::test::ScopedServiceAddresses addresses(root.plist("/addresses.plist", services.settings()));
//   vb::test::LastUseDaemon daemon;
//   ASSERT_TRUE(daemon.start(VELBRIN_DAEMON_PROGRAM, root.root()));

#include "outside/QxUtility/QxGlobalManager.h"
#include "tests/support/own_processes.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace vb::test {

// The addresses of the service-address settings file `settingsFile` (host
// path) while it lives; the earlier ones again afterwards.
class ScopedServiceAddresses {
public:
    explicit ScopedServiceAddresses(const QString& settingsFile)
        : previous_(qgetenv(QxGlobalManager::SettingsEnvironment)) {
        qputenv(QxGlobalManager::SettingsEnvironment, QFile::encodeName(settingsFile));
        QxGlobalManager::sharedManager()->reload();
    }
    ~ScopedServiceAddresses() {
        qputenv(QxGlobalManager::SettingsEnvironment, previous_);
        QxGlobalManager::sharedManager()->reload();
    }
    ScopedServiceAddresses(const ScopedServiceAddresses&) = delete;
    ScopedServiceAddresses& operator=(const ScopedServiceAddresses&) = delete;

private:
    QByteArray previous_;
};

// The last-use service under a system root, answering this test program;
// ended when the object goes, and with this test program however it ends
// (a crash or a kill runs no destructor).
class LastUseDaemon {
public:
    LastUseDaemon() = default;
    ~LastUseDaemon() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    LastUseDaemon(const LastUseDaemon&) = delete;
    LastUseDaemon& operator=(const LastUseDaemon&) = delete;

    // Starts `program` for the user `login` of the root and waits for its ready line.
    ::testing::AssertionResult start(const QString& program, const QString& root, const QString& login = "tester") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELBRIN_ROOT", root);
        env.insert("VELBRIN_USER", login);
        process_.setProcessEnvironment(env);
        endWithThisProcess(process_);
        process_.start(program, {"--accept", QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath()});
        if (!process_.waitForStarted(10000)) return ::testing::AssertionFailure() << "the daemon did not start";
        return waitUntil([&] { return process_.canReadLine() || process_.waitForReadyRead(50); },
                         "the daemon's ready line");
    }

private:
    QProcess process_;
};

}  // namespace vb::test
