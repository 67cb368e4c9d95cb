#pragma once
// The system profile page.

#include "VelbrinTarvonZd/QxPage/QxPageController.h"

namespace vb {
class UserDefaults;
}

class QxSystemViewController : public QxPageController {
    Q_OBJECT
public:
    // init:defaultSet: — the first argument is reserved and ignored.
    QxSystemViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);

private:
    vb::UserDefaults& defaults_;
};
