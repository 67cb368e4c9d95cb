// velbrin-trayhost [--thickness points]: the stand-in tray host (tray_host.h)
// for displays without a desktop. Ends with SIGTERM; exits 1 when another
// host owns the watcher's name or there is no session bus.
#include "tray_host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velbrin-trayhost"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("thickness"), QStringLiteral("The strip's height in points (22)."),
                      QStringLiteral("points"), QStringLiteral("22")});
    parser.process(app);
    bool ok = false;
    const int thickness = parser.value(QStringLiteral("thickness")).toInt(&ok);
    if (!ok || thickness < 8 || thickness > 128) {
        std::fprintf(stderr, "velbrin-trayhost: the thickness must be 8 to 128 points\n");
        return 2;
    }
    TrayHost host(thickness);
    if (!host.start()) {
        std::fprintf(stderr, "velbrin-trayhost: no session bus, or another tray host owns the watcher\n");
        return 1;
    }
    host.show();
    return app.exec();
}
