#pragma once
// One Qt application object per test process, created on first use.
// Widget tests ask for a QApplication (offscreen platform); others may use the
// core form. Whichever is asked first is the one the process keeps.

class QCoreApplication;

namespace vb::test {

QCoreApplication* ensureApp();     // QCoreApplication, or the existing one
QCoreApplication* ensureGuiApp();  // QApplication (widgets), or the existing one

}  // namespace vb::test
