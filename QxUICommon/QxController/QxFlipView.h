#pragma once
// QxFlipView: a plain container view whose coordinates run from the top-left
// corner downwards, so subviews are placed from the top.
//
//   auto* list = new QxFlipView({0, 0, 200, 300}, page);
//   auto* row = new vb::ui::View({0, 0, 200, 40}, list);   // the top row

#include "qxuicommon_export.h"

#include "platform/ui/view.h"

class QXUICOMMON_EXPORT QxFlipView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxFlipView(const QRectF& frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);

    bool isFlipped() const override { return true; }
};
