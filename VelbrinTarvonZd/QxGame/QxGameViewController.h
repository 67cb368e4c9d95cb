#pragma once
// The game page.

#include "VelbrinTarvonZd/QxHome/QxPageController.h"

class QxGameViewController : public QxPageController {
    Q_OBJECT
public:
    explicit QxGameViewController(QObject* parent = nullptr);
};
