#pragma once
// QxNetOutlineView: the network panel's list. A program name wider than 120
// points shows its whole name in a tip beside its row while the pointer is
// over it; the tip is kept inside the screen's visible width and goes when
// the pointer leaves the list, the panel hides or its window loses focus.

#include <QTreeView>

class QLabel;

class QxNetOutlineView : public QTreeView {
    Q_OBJECT
public:
    static constexpr qreal kTipHeight = 20;

    explicit QxNetOutlineView(QWidget* parent = nullptr);
    ~QxNetOutlineView() override;

    // The name's width in the list's font.
    qreal nameWidth(const QString& name) const;
    // Where the tip for `row` stands (Mac screen coordinates), given the list
    // window's frame (Mac) and the row's y (from the list's top); null when the
    // name needs none.
    QRectF tipFrame(const QString& name, const QRectF& windowFrame, qreal rowY) const;
    // Shows or hides the tip for the row under a viewport point.
    void mouseMovedTo(QPoint viewportPoint);
    void viewWillHidden();
    QWidget* tipsWindow() const { return tipsWindow_; }
    QString tipText() const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* tipsWindow_;
    QLabel* processText_;
};
