// screenshot: renders the registered views and windows offscreen, in each of
// their named states, to PNG files; or takes a picture of what a display
// shows now (a running program's windows).
//
//   screenshot [--out DIR] [--only PATTERN] [--scale N] [--list]
//   screenshot --screen FILE
//
// DIR defaults to "screenshots"; PATTERN is a wildcard on subject names;
// N is device pixels per point (default 2). Files are "<subject>-<state>.png".
// --screen grabs the screen of the display that DISPLAY names (an X server
// such as Xvfb) and writes the part that differs from the screen's background
// (the colour of its top-left pixel) to FILE.
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tools/screenshot/catalogue.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstring>

namespace {

// The screen's picture cropped to what differs from its background.
int grabScreen(const QString& file) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "screenshot: --screen needs an X display (DISPLAY, e.g. one of Xvfb)\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "screenshot: the display has no screen\n");
        return 1;
    }
    const QImage whole = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (whole.isNull()) {
        std::fprintf(stderr, "screenshot: the screen cannot be read\n");
        return 1;
    }
    const QRgb background = whole.pixel(0, 0);
    int left = whole.width(), top = whole.height(), right = -1, bottom = -1;
    for (int y = 0; y < whole.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        for (int x = 0; x < whole.width(); ++x) {
            if (line[x] == background) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        std::fprintf(stderr, "screenshot: the screen shows nothing\n");
        return 1;
    }
    if (!whole.copy(QRect(QPoint(left, top), QPoint(right, bottom))).save(file, "PNG")) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool screenMode = false;
    for (int i = 1; i < argc; ++i) screenMode = screenMode || std::strcmp(argv[i], "--screen") == 0;
    if (!screenMode && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    QCommandLineOption screenOption(QStringLiteral("screen"), QStringLiteral("Picture of the display's screen."),
                                    QStringLiteral("file"));
    parser.addOptions({out, only, scale, list, screenOption});
    parser.process(app);
    if (parser.isSet(screenOption)) return grabScreen(parser.value(screenOption));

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
