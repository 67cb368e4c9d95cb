#pragma once
// The toolbox page.

#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QxToolBoxViewController : public QxPageController {
    Q_OBJECT
public:
    explicit QxToolBoxViewController(QObject* parent = nullptr);
};
