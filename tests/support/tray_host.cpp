#include "tests/support/tray_host.h"

#include "tests/support/own_processes.h"
#include "tests/support/wait.h"

#include <QDBusReply>

namespace vb::test {

using namespace std::chrono_literals;

TrayHostProcess::TrayHostProcess(const QString& program, const QString& display) {
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
    }
    process.setProgram(program);
    endWithThisProcess(process);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
}

TrayHostProcess::~TrayHostProcess() {
    if (process.state() != QProcess::NotRunning) endProcess(pid_t(process.processId()), 2s);
    process.waitForFinished(5000);
}

bool TrayHostProcess::waitUntilUp() {
    return process.waitForStarted(10000) && waitUntil([&] { return api().isValid(); }, 20s, "the tray host");
}

QDBusInterface& TrayHostProcess::api() {
    // Made again until the host owns its name: an interface made before stays invalid.
    if (!api_ || !api_->isValid())
        api_ = std::make_unique<QDBusInterface>(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                QStringLiteral("/TrayHost"), QStringLiteral("com.velbrin.TrayHost"));
    return *api_;
}

QStringList TrayHostProcess::items() { return QDBusReply<QStringList>(api().call(QStringLiteral("Items"))).value(); }

QVariantMap TrayHostProcess::info(const QString& service) {
    return QDBusReply<QVariantMap>(api().call(QStringLiteral("ItemInfo"), service)).value();
}

QString TrayHostProcess::itemWithTip(const QString& tip) {
    for (const QString& s : items())
        if (info(s).value(QStringLiteral("toolTip")).toString() == tip) return s;
    return {};
}

bool TrayHostProcess::click(const QString& service, const QString& button) {
    return QDBusReply<bool>(api().call(QStringLiteral("Click"), service, button)).value();
}

bool TrayHostProcess::saveScreen(const QString& path) {
    return QDBusReply<bool>(api().call(QStringLiteral("SaveScreen"), path)).value();
}

}  // namespace vb::test
