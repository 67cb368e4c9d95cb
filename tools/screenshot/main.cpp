// screenshot: renders the registered views and windows offscreen, in each of
// their named states, to PNG files.
//
//   screenshot [--out DIR] [--only PATTERN] [--scale N] [--list]
//
// DIR defaults to "screenshots"; PATTERN is a wildcard on subject names;
// N is device pixels per point (default 2). Files are "<subject>-<state>.png".
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tools/screenshot/catalogue.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders registered views and windows to PNG files."));
    parser.addHelpOption();
    QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("dir"),
                           QStringLiteral("screenshots"));
    QCommandLineOption only(QStringLiteral("only"), QStringLiteral("Subjects matching this wildcard."),
                            QStringLiteral("pattern"));
    QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Device pixels per point."), QStringLiteral("n"),
                             QStringLiteral("2"));
    QCommandLineOption list(QStringLiteral("list"), QStringLiteral("List the subjects and their states."));
    parser.addOptions({out, only, scale, list});
    parser.process(app);

    vb::ui::look::install();
    vb::tools::registerAllShots();

    if (parser.isSet(list)) {
        for (const auto& s : vb::ui::registeredShots()) {
            QStringList states;
            for (const auto& st : s.states) states << st.name;
            std::printf("%s: %s\n", qPrintable(s.name),
                        qPrintable(states.isEmpty() ? QStringLiteral("default") : states.join(", ")));
        }
        return 0;
    }
    bool ok = false;
    const double factor = parser.value(scale).toDouble(&ok);
    if (!ok || factor <= 0 || factor > 8) {
        std::fprintf(stderr, "screenshot: --scale wants a number above 0 and up to 8\n");
        return 2;
    }
    QStringList errors;
    const QStringList files = vb::ui::writeShots(parser.value(out), parser.value(only), factor, &errors);
    for (const QString& f : files) std::printf("%s\n", qPrintable(f));
    for (const QString& e : errors) std::fprintf(stderr, "screenshot: %s\n", qPrintable(e));
    if (files.isEmpty() && errors.isEmpty()) std::fprintf(stderr, "screenshot: no subject matches\n");
    return errors.isEmpty() && !files.isEmpty() ? 0 : 1;
}
