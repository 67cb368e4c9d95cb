#include "VelbrinTarvonZd/QxGame/QxGameViewController.h"

QxGameViewController::QxGameViewController(QObject* parent) : QxPageController(QStringLiteral("Left-1-33"), parent) {}
