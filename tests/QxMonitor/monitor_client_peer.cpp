// A scripted main application for the server tests: it reaches the monitor's
// server (VELBRIN_NET_CONNECTION_NAME) and prints what happens, one line each.
//
//   monitor_client_peer window            registers a main-window delegate that prints
//                                         each call it gets, prints "registered", serves
//   monitor_client_peer purge             registers a purge delegate, calls purgeRam,
//                                         prints the delegate's calls and the answer
//   monitor_client_peer relay KEY JSON F  relays a setting, prints "answer true|false"
//                                         or "failed <error number>"
//   monitor_client_peer receiver          prints "logs <base64 of fileMonLogs>" (or "logs
//                                         null"), registers one object as reading
//                                         delegate and file-monitor log delegate (it has
//                                         no refreshFileMonLogsData:), prints
//                                         "registered", then "reading <type> <what>" for
//                                         each reading: "nothing" (an archive of
//                                         nothing), "archive", "no-value" or "other"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

#include "platform/distobj/distobj.h"
#include "platform/values/archive.h"

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString json(const QVariant& v) {
    if (!v.isValid()) return QStringLiteral("null");
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{v}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

class Printer : public vb::Vendable {
public:
    Printer() {
        addProtocol(QStringLiteral("QxVelbrinMinDelegate"));
        addProtocol(QStringLiteral("QxPurgeRamDelegate"));
        addMethod(QStringLiteral("changeDisplayView:obj:"), [](const QVariantList& a) {
            say(QStringLiteral("changeDisplayView %1 %2").arg(a[0].toInt()).arg(json(a[1])));
            return QVariant();
        });
        addMethod(QStringLiteral("userDefaultDidChange:obj:"), [](const QVariantList& a) {
            say(QStringLiteral("userDefaultDidChange %1 %2").arg(a[0].toString(), json(a[1])));
            return QVariant();
        });
        for (const char* selector : {"minApplicationWillTerminate", "startPurgeRam", "endPurgeRam"}) {
            addMethod(QString::fromLatin1(selector), [selector](const QVariantList&) {
                say(QString::fromLatin1(selector));
                return QVariant();
            });
        }
    }
};

// A reading receiver without the log delegate's method.
class ReadingPrinter : public vb::Vendable {
public:
    ReadingPrinter() {
        addProtocol(QStringLiteral("QxStatMonitorDelegate"));
        addMethod(QStringLiteral("refreshMonitorData:type:"), [](const QVariantList& a) {
            QString what = QStringLiteral("other");
            if (!a[0].isValid()) {
                what = QStringLiteral("no-value");
            } else if (a[0].typeId() == QMetaType::QByteArray) {
                QString error;
                const QVariant value = vb::unarchiveValue(a[0].toByteArray(), {}, &error);
                what = !value.isValid() && error.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("archive");
            }
            say(QStringLiteral("reading %1 %2").arg(a[1].toInt()).arg(what));
            return QVariant();
        });
    }
};

QString serverName() {
    const QString name = qEnvironmentVariable("VELBRIN_NET_CONNECTION_NAME");
    return name.isEmpty() ? QStringLiteral("com.velbrin.tarvon.netConnection") : name;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString error;
    vb::DistantObjectRef server = vb::rootProxyForName(serverName(), &error);
    if (!server) {
        say(QStringLiteral("no server: ") + error);
        return 2;
    }
    auto printer = std::make_shared<Printer>();
    const QString mode = args.value(0);
    if (mode == QLatin1String("window")) {
        vb::CallResult r = server->call(QStringLiteral("registerVelbrinMinDelegate:"), {vb::objectValue(printer)});
        say(r ? QStringLiteral("registered") : QStringLiteral("failed %1").arg(int(r.error)));
        return app.exec();
    }
    if (mode == QLatin1String("purge")) {
        server->call(QStringLiteral("registerPurgeRamDelegate:"), {vb::objectValue(printer)});
        vb::CallResult r = server->call(QStringLiteral("purgeRam"));
        say(r ? QStringLiteral("purgeRam %1").arg(json(r.value)) : QStringLiteral("failed %1").arg(int(r.error)));
        return 0;
    }
    if (mode == QLatin1String("receiver")) {
        vb::CallResult logs = server->call(QStringLiteral("fileMonLogs"));
        say(QStringLiteral("logs %1").arg(
            logs.value.isValid() ? QString::fromLatin1(logs.value.toByteArray().toBase64()) : QStringLiteral("null")));
        auto receiver = std::make_shared<ReadingPrinter>();
        vb::CallResult a = server->call(QStringLiteral("registerMonitorDelegate:"), {vb::objectValue(receiver)});
        vb::CallResult b = server->call(QStringLiteral("registerFileMonLogsDelegate:"), {vb::objectValue(receiver)});
        say(a && b ? QStringLiteral("registered") : QStringLiteral("failed %1").arg(int(a ? b.error : a.error)));
        return app.exec();
    }
    if (mode == QLatin1String("relay") && args.size() == 4) {
        const QVariant value = QJsonDocument::fromJson(("[" + args[2] + "]").toUtf8()).array().first().toVariant();
        vb::CallResult r =
            server->call(QStringLiteral("userDefaultsDidChange:value:operFlags:"), {args[1], value, args[3].toInt()});
        say(r ? QStringLiteral("answer %1").arg(json(r.value)) : QStringLiteral("failed %1").arg(int(r.error)));
        return 0;
    }
    say(QStringLiteral("usage: window | purge | relay KEY JSON FLAGS"));
    return 64;
}
