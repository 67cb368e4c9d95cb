#include "VelbrinTarvonZd/QxToolBox/QxToolBoxViewController.h"

QxToolBoxViewController::QxToolBoxViewController(QObject* parent)
    : QxPageController(QStringLiteral("Left-1-15"), parent) {}
