#include "VelbrinTarvonZd/QxSystem/QxSystemViewController.h"

QxSystemViewController::QxSystemViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-16"), parent), defaults_(defaults) {}
