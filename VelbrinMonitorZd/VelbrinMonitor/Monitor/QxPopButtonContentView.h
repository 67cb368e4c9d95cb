#pragma once
// QxPopButtonContentView: the tab row of the pop window. It shows the three
// pages other than the one shown, in the cyclic order CPU -> RAM ->
// temperatures and fans -> network -> CPU, starting after the current one;
// a click on one shows its page and tells the delegate.
//
//   auto* tabs = new QxPopButtonContentView({0, 0, 40, 110}, pop);
//   tabs->setDelegate(controller);   // popButtonStateChanged(tabs): show tabs->state()
//   tabs->setState(0);               // RAM, temperatures, network

#include "QxController/QxPopButtonView.h"

#include <QPointer>

class QxPopButtonContentView;

class QxPopButtonContentViewDelegate {
public:
    virtual ~QxPopButtonContentViewDelegate() = default;
    virtual void popButtonStateChanged(QxPopButtonContentView* view) { (void)view; }
};

class QxPopButtonContentView : public vb::ui::View {
    Q_OBJECT
public:
    enum State { CPU = 0, RAM = 1, Temperature = 2, Network = 3 };

    explicit QxPopButtonContentView(const QRectF& frame = QRectF(0, 0, 40, 110), QWidget* parent = nullptr);

    int state() const { return state_; }
    void setState(int state);
    // The page of `item` (CPU 0, RAM 1, temperature 2, any other 3) is shown
    // and the delegate told.
    void popButtonClick(QxPopButtonItem* item);

    QxPopButtonContentViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxPopButtonContentViewDelegate* delegate) { delegate_ = delegate; }
    QxPopButtonView* popButtonView() const { return popButtonView_; }
    // The item of a page while the row shows it, else null.
    QxPopButtonItem* itemForState(int state) const;
    // The states of the items the row shows, bottom first.
    QList<int> shownStates() const;

private:
    QxPopButtonItem* makeItem(int state);

    QxPopButtonView* popButtonView_ = nullptr;
    QxPopButtonContentViewDelegate* delegate_ = nullptr;
    int state_ = 0;
};
