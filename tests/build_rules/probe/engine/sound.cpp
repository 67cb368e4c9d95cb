/*
 * Adds probeBase's 1 and a one-character string's size, giving 2.
 */
#include <QtCore/QString>

#include "lib/base.h"
int probeEngine() { return probeBase() + int(QString("a").size()); }
