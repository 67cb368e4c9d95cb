#include "platform/dispatch/timer.h"
