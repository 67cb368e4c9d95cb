#pragma once
// The view of a cleaner sub-page built from widgets: flipped (top-left
// origin, as the widgets are placed) and laying its widgets out again
// whenever its size changes.

#include <functional>

#include "VelbrinTarvonZd/QxPage/QxLayoutView.h"

class QxCleanerPageView : public QxLayoutView {
public:
    QxCleanerPageView(const QRectF& frame, std::function<void()> layout)
        : QxLayoutView(frame, nullptr, std::move(layout)) {}
};
