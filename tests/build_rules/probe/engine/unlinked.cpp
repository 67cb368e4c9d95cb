// Another target of the same folder, not linked.
#include "lib/other.h"
int probeEngine() { return probeOther(); }
