// Qt's include root is on the path of every target that links Qt Core.
#include <QtWidgets/QWidget>
int probeEngine() { return 0; }
