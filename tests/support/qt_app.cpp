/*
 * Creates the process's one Qt application object on first request; the web engine form sets its
 * flags and attribute first, then goes through ensureGuiApp.
 */
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QCoreApplication>

namespace vb::test {
namespace {
// The application object keeps references to these, so they must live as long as it does.
int argc = 1;
char arg0[] = "velbrin-test";
char* argv[] = {arg0, nullptr};
}  // namespace

QCoreApplication* ensureApp() {
    if (auto* app = QCoreApplication::instance()) return app;
    return new QCoreApplication(argc, argv);
}

QCoreApplication* ensureGuiApp() {
    if (auto* app = QCoreApplication::instance()) return app;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
}

QCoreApplication* ensureWebEngineApp() {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return ensureGuiApp();
}

}  // namespace vb::test
