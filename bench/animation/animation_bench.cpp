// The home page's scan and clean animation: processor time of a window that
// runs the animation against the same window standing still, over the same
// wall-clock time, on the platform Qt is given (offscreen by default, or the
// X display of the run). Prints the share of one core each takes.
//
//   build/default/bench/animation/bench_animation [seconds]
//   DISPLAY=:99 QT_QPA_PLATFORM=xcb build/default/bench/animation/bench_animation 5
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxCleanAnimationView.h"
#include "platform/bundles/resources.h"
#include "platform/ui/window.h"

namespace {

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The share of one core the process took while the event loop ran.
double measure(double seconds) {
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    vb::ui::Window window(QRectF(100, 100, 740, 560));
    auto* view = new QxCleanAnimationView(QRectF(230, 120, 280, 280), window.contentView());
    window.show();
    measure(0.5);  // first drawing

    const double idle = measure(seconds);
    view->startScanAnimation();
    view->setProgress(0.42);
    const double scan = measure(seconds);
    view->startCleanAnimation();
    const double clean = measure(seconds);
    view->stopAnimation();
    std::printf(
        "platform %s, %.1f s each: idle window %.1f %% of a core, scan animation %.1f %%, "
        "clean animation %.1f %% (goal: at most 10 %%)\n",
        qPrintable(QGuiApplication::platformName()), seconds, idle * 100, scan * 100, clean * 100);
    return 0;
}
