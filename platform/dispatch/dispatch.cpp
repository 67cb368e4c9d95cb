#include "platform/dispatch/dispatch.h"
