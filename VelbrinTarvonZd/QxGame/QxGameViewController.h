#pragma once
// The game page (page 25 of the main window): a host view in which the inner
// controller, QxGameHomeViewController, made when the page's view loads, does
// the work.

#include <memory>

#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QxGameHomeViewController;

class QxGameViewController : public QxPageController {
    Q_OBJECT
public:
    explicit QxGameViewController(QObject* parent = nullptr);
    ~QxGameViewController() override;

    void loadView() override;
    // Puts the inner controller's view into the host view (making the
    // controller when there is none).
    void showMainView();

    vb::ui::View* desktopView() const { return desktopView_; }
    QxGameHomeViewController* homeController() const { return ghVC_.get(); }

private:
    vb::ui::View* desktopView_ = nullptr;
    std::unique_ptr<QxGameHomeViewController> ghVC_;
};
