// A monitor for the start-up tests: vends a server under the client's
// connection name (VELBRIN_NET_CONNECTION_NAME) that records every call of the
// monitor's protocol and answers as the test scripts it.
//
//   scripted_monitor     prints "ready" once vended; exits 2 when the name is taken
//
// Members of the monitor's protocol: userDefaultsDidChange:value:operFlags:
// (answers YES unless the key was refused), showAboutWindow, removeAllDelegate,
// registerVelbrinMinDelegate:, registerMonitorDelegate: (kept, once each),
// registerPurgeRamDelegate:, purgeRam (YES), setFileMonStat: (YES), setFanMinSpeed:index:,
// fanControlSwitch:. Test controls: recordedCalls (a list of
// {"selector", "args"}), clearRecordedCalls, refuseKey: (later relays of the
// key answer NO), pid, sendReading:type: (calls refreshMonitorData:type: of
// every reading delegate with those arguments; answers how many calls
// succeeded), askNeedSpeed (asks needSenderNetSpeedData of every reading
// delegate; answers the list of answers).

#include <unistd.h>
#include <QCoreApplication>
#include <QSet>
#include <cstdio>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/distobj/distobj.h"

namespace {

class ScriptedServer : public vb::Vendable {
public:
    ScriptedServer() {
        addProtocol("QxNetServerProto");
        addMethod("userDefaultsDidChange:value:operFlags:", [this](const QVariantList& a) {
            record("userDefaultsDidChange:value:operFlags:", a);
            return QVariant(!refused_.contains(a[0].toString()));
        });
        for (const char* selector : {"showAboutWindow", "removeAllDelegate"})
            addMethod(selector, [this, selector](const QVariantList& a) {
                record(selector, a);
                return QVariant();
            });
        addMethod("registerVelbrinMinDelegate:", [this](const QVariantList& a) {
            record("registerVelbrinMinDelegate:", {bool(vb::distantObjectFrom(a[0]))});
            return QVariant();
        });
        addMethod("registerMonitorDelegate:", [this](const QVariantList& a) {
            const vb::DistantObjectRef delegate = vb::distantObjectFrom(a[0]);
            record("registerMonitorDelegate:", {bool(delegate)});
            if (delegate && !readers_.contains(delegate)) readers_.append(delegate);
            return QVariant();
        });
        addMethod("registerPurgeRamDelegate:", [this](const QVariantList& a) {
            record("registerPurgeRamDelegate:", {bool(vb::distantObjectFrom(a[0]))});
            return QVariant();
        });
        for (const char* selector : {"purgeRam", "setFileMonStat:"})
            addMethod(selector, [this, selector](const QVariantList& a) {
                record(selector, a);
                return QVariant(true);
            });
        for (const char* selector : {"setFanMinSpeed:index:", "fanControlSwitch:"})
            addMethod(selector, [this, selector](const QVariantList& a) {
                record(selector, a);
                return QVariant();
            });
        addMethod("sendReading:type:", [this](const QVariantList& a) {
            int served = 0;
            for (const vb::DistantObjectRef& reader : readers_)
                served += reader->call("refreshMonitorData:type:", {a[0], a[1]}).ok() ? 1 : 0;
            return QVariant(served);
        });
        addMethod("askNeedSpeed", [this](const QVariantList&) {
            QVariantList answers;
            for (const vb::DistantObjectRef& reader : readers_)
                answers.append(reader->call("needSenderNetSpeedData").value);
            return QVariant(answers);
        });
        addMethod("recordedCalls", [this](const QVariantList&) { return QVariant(calls_); });
        addMethod("clearRecordedCalls", [this](const QVariantList&) {
            calls_.clear();
            return QVariant();
        });
        addMethod("refuseKey:", [this](const QVariantList& a) {
            refused_.insert(a[0].toString());
            return QVariant();
        });
        addMethod("pid", [](const QVariantList&) { return QVariant(qint64(::getpid())); });
    }

private:
    void record(const QString& selector, const QVariantList& args) {
        calls_.append(QVariantMap{{"selector", selector}, {"args", args}});
    }
    QVariantList calls_;
    QSet<QString> refused_;
    QList<vb::DistantObjectRef> readers_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    auto connection =
        vb::DistantConnection::vend(QxNetClient::connectionName(), std::make_shared<ScriptedServer>(), &error);
    if (!connection) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
