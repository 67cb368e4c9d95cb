#include "platform/dispatch/clock.h"
