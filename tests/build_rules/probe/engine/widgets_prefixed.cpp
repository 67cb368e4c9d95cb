// The system include folder reaches Qt's headers by their full path.
#include <x86_64-linux-gnu/qt6/QtWidgets/QWidget>
int probeEngine() { return 0; }
