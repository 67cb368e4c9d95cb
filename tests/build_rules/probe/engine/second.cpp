/*
 * Exports probeSecond from its library and forwards to probeBase for the value.
 */
#include "lib/base.h"
__attribute__((visibility("default"))) int probeSecond() { return probeBase(); }
