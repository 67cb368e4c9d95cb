/*
 * Returns 2, which tells its result apart from probeBase's 1.
 */
#include "lib/other.h"
int probeOther() { return 2; }
