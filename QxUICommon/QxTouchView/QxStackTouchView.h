#pragma once
// QxStackTouchView: a touch view that keeps its own history of pages instead
// of asking a data source, as a browser keeps its back and forward list.
//
//   stack->addSnapshotWithInfo(page1);   // the view as it looks now, as page 1
//   ... show page 2 ...
//   stack->addSnapshotWithInfo(page2);
//   // a swipe back slides to page 1's picture and sends goBack(stack, page1)
//
// The history holds at most the last ten pages, oldest first. Adding a page
// drops every page after the current one (the forward pages), as a new visit
// does in a browser.

#include "qxuicommon_export.h"

#include "QxTouchView/QxTouchView.h"

class QXUICOMMON_EXPORT QxStackTouchView : public QxTouchView {
    Q_OBJECT
public:
    static constexpr int kMaxSnapshotItems = 10;

    explicit QxStackTouchView(const QRectF& frame = QRectF(0, 0, 480, 360), QWidget* parent = nullptr);

    // Records the view's present look with `info` as the current page.
    void addSnapshotWithInfo(const QVariant& info);

    const QList<QxSnapshotPtr>& snapshotItems() const { return snapshotItems_; }

protected:
    QxSnapshotPtr fetchPreItem() override;
    QxSnapshotPtr fetchNextItem() override;
    void didSlideBack() override;
    void didSlideForward() override;

private:
    qsizetype currentIndex() const;

    QList<QxSnapshotPtr> snapshotItems_;
};
