#include "VelbrinTarvonZd/QxHome/QxIntroductViewController.h"

QxIntroductViewController::QxIntroductViewController(QObject* parent) : QObject(parent) {}

QxIntroductViewController::~QxIntroductViewController() { delete view_.data(); }

vb::ui::View* QxIntroductViewController::view() {
    if (!view_) {
        view_ = new vb::ui::View(QRectF(0, 0, 180, 150), nullptr);
        view_->setAutoresizingMask(vb::ui::ViewWidthSizable);
    }
    return view_;
}

void QxIntroductViewController::reloadIntroductView(const QxTrackItemRef& item, bool isAnimation) {
    item_ = item;
    animation_ = isAnimation;
    ++reloads_;
}
