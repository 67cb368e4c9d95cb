// A stand-in of the last-use service for the link's tests:
//   daemon_probe <connection name> answer|hang|garbage
// answers a fixed dictionary, never answers in time, or answers a text.
#include "platform/distobj/distobj.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString mode = QString::fromLocal8Bit(argv[2]);
    class Probe : public vb::Vendable {
    public:
        explicit Probe(const QString& mode) {
            addProtocol(QStringLiteral("QxApplicationAnalysisProtocol"));
            addMethod(QStringLiteral("applicationsDictionary"), [mode](const QVariantList&) -> QVariant {
                if (mode == QLatin1String("hang")) QThread::sleep(5);
                if (mode == QLatin1String("garbage")) return QStringLiteral("nonsense");
                return QVariantMap{
                    {QStringLiteral("com.maker.used"), QVariantMap{{QStringLiteral("lastedUsed"), 1700000000.0}}}};
            });
        }
    };
    QString error;
    const auto connection =
        vb::DistantConnection::vend(QString::fromLocal8Bit(argv[1]), std::make_shared<Probe>(mode), &error);
    if (!connection) {
        std::fprintf(stderr, "daemon_probe: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    return app.exec();
}
