#include "outside/QxCoreFunction/QxCoreFunction.h"

QxCoreFunction* QxCoreFunction::shareCoreFuction() {
    static QxCoreFunction* const instance = new QxCoreFunction;
    return instance;
}
