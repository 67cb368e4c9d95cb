#pragma once
// The home page with the one-click check-up. The main window creates it from
// its interface name, loads it and makes itself the page's application side.

#include "VelbrinTarvonZd/QxHome/QxPageController.h"

class QxMainWndController;

class QxHomeViewController : public QxPageController {
    Q_OBJECT
public:
    // initWithNibName:bundle: — the interface name ("QxHomeViewController").
    explicit QxHomeViewController(const QString& nibName, QObject* parent = nullptr);

    QString nibName() const { return nibName_; }
    void setAppDelegate(QxMainWndController* controller) { appDelegate_ = controller; }
    QxMainWndController* appDelegate() const { return appDelegate_; }

    // The page's title is the product's name, not a text key.
    void loadView() override;

private:
    QString nibName_;
    QxMainWndController* appDelegate_ = nullptr;
};
