/*
 * Includes a Qt Gui header by its qt6-prefixed path, using nothing from it.
 */
#include <qt6/QtGui/QImage>
int probeEngine() { return 0; }
