/*
 * Exports probeEngine with default visibility; its result is probeBase's 1.
 */
#include "lib/base.h"
__attribute__((visibility("default"))) int probeEngine() { return probeBase(); }
