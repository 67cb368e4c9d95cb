#pragma once
// One Qt application object per test process, created on first use.
// Widget tests ask for a QApplication (offscreen platform); others may use the
// core form. Whichever is asked first is the one the process keeps.

class QCoreApplication;

namespace vb::test {

QCoreApplication* ensureApp();     // QCoreApplication, or the existing one
QCoreApplication* ensureGuiApp();  // QApplication (widgets), or the existing one
// The QApplication a browser-engine pane needs: contexts shared, and the engine's
// sandbox off when nothing says otherwise (it cannot start as root, as in CI;
// ./test sets the same). Must come before any other application object.
QCoreApplication* ensureWebEngineApp();

}  // namespace vb::test
