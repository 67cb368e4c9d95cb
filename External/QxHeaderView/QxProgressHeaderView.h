#pragma once
// QxProgressHeaderView: a centred title over a thin progress bar (a score
// view with the bar's empty and full images), for the running check-up.

#include "qxheaderview_export.h"

#include "External/QxHeaderView/QxHeaderView.h"

#include "platform/ui/drawing.h"

class QxHeaderTextField;
class QxScoreView;

class QXHEADERVIEW_EXPORT QxProgressHeaderView : public QxHeaderView {
    Q_OBJECT
public:
    explicit QxProgressHeaderView(QWidget* parent = nullptr);

    double progress() const { return progress_; }
    // Stores the value and hands it to the bar (which clamps what it draws).
    void setProgress(double progress);
    // A plain title is shown as it is; a styled one centred over its length.
    void setTitle(const QString& title);
    void setTitle(const vb::ui::AttributedString& title);

    QxHeaderTextField* dialogField() const { return dialogField_; }
    QxScoreView* progressView() const { return progressView_; }

private:
    QxHeaderTextField* dialogField_;
    QxScoreView* progressView_;
    double progress_ = 0;
};
