/*
 * Defines the base value, 1, that callers forward or add up.
 */
#include "lib/base.h"
int probeBase() { return 1; }
