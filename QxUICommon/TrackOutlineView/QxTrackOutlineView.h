#pragma once
// QxTrackOutlineView: the animated sidebar tree of the shared controls.
//
// Every entry is drawn by a row view of its own (QxTrackItemView); the rows of
// an entry's sub-entries sit together in one plain container view that slides
// open and closed. The entries are opaque objects of a delegate, compared by
// identity. The tree is flipped (y grows downwards); containers and rows are
// not.
//
//   auto* tree = new QxTrackOutlineView(QRectF(0, 0, 180, 400), sidebar);
//   tree->setTrackViewDelegate(&pages);       // not owned
//   tree->setHighBackImage(selectionImage);
//   tree->reloadData();
//   tree->setSelectedRowByItem(cleanerEntry);  // opens its parent when needed
//   tree->setItemBadgeCount(updatesEntry, 4);
//   tree->setItemAnimation(scanEntry, true);
//
// Subviews, in order: a top-level row, then the containers of its deeper
// descendants (innermost first), then its own container, then the next
// top-level row. A container is open exactly when its height is non-zero.
//
// Only one slide moves at a time: a slide asked for while another runs waits
// and starts when it has ended; the row's button state, lastItemStat and the
// tree's height change when its slide starts.

#include "qxuicommon_export.h"

#include "TrackOutlineView/QxTrackGeometry.h"
#include "TrackOutlineView/QxTrackItemView.h"
#include "TrackOutlineView/QxTrackStepQueue.h"
#include "platform/ui/animation.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <memory>

// The source of the tree's entries. Methods that name an entry by its place
// take its index and its parent entry, null standing for the top level.
class QXUICOMMON_EXPORT QxTrackOutlineViewDelegate {
public:
    virtual ~QxTrackOutlineViewDelegate() = default;
    // Number of sub-entries of `item`, or of top-level entries for null.
    virtual qint64 numberOfTrackOutlineView(const QxTrackEntry& item) = 0;
    virtual QxTrackEntry trackOutlineViewData(qint64 index, const QxTrackEntry& parent) = 0;
    // The row's icon: normal (false) or shown while selected (true).
    virtual QImage trackOutlineViewImage(qint64 index, const QxTrackEntry& parent, bool isHighlighted) = 0;
    // The row's title, plain or attributed.
    virtual QxTrackTitle trackOutlineViewDisplay(qint64 index, const QxTrackEntry& parent) = 0;

    // Optional. The open/close button's images of an entry with sub-entries:
    // false the one shown while open, true while closed. None (the default)
    // makes the button show texts.
    virtual QImage trackItemRectImage(qint64 index, const QxTrackEntry& parent, bool isHighlighted) {
        (void)index, (void)parent, (void)isHighlighted;
        return {};
    }
    // Optional. True puts the open/close button at the right end of the row.
    virtual bool trackItemRectAtEnd(qint64 index, const QxTrackEntry& parent) {
        (void)index, (void)parent;
        return false;
    }
    // Optional. The user or a caller selected the entry.
    virtual void trackOutlineViewSelected(const QxTrackEntry& item) { (void)item; }
    // Optional. The two-finger gesture moved the selection to the entry.
    virtual void trackOutlineViewSelectedByTouch(const QxTrackEntry& item) { (void)item; }
};

class QXUICOMMON_EXPORT QxTrackOutlineView : public vb::ui::View {
    Q_OBJECT
public:
    using RowRef = QPointer<QxTrackItemView>;
    using StepQueue = QxTrackStepQueue<RowRef>;

    explicit QxTrackOutlineView(const QRectF& frame = QRectF(0, 0, 180, 400), QWidget* parent = nullptr);
    ~QxTrackOutlineView() override;

    bool isFlipped() const override { return true; }

    // The defaults of a freshly loaded tree; empty row arrays and touches.
    void awakeFromNib();
    // Discards every row and the selection and builds them again from the
    // delegate. The open/close queues are not touched.
    void reloadData();

    // --- selection -----------------------------------------------------------------------
    QxTrackEntry selectedItem() const;
    void setSelectedRowByItem(const QxTrackEntry& item) { setSelectedRowByItem(item, false); }
    void setSelectedRowByItem(const QxTrackEntry& item, bool visibleItem);

    // --- opening and closing ---------------------------------------------------------------
    void expandItem(const QxTrackEntry& item, bool animation);
    void expandItem(QxTrackItemView* row, bool animation);
    void collapseItem(const QxTrackEntry& item, bool animation);
    void collapseItem(QxTrackItemView* row, bool animation);

    // --- per entry -------------------------------------------------------------------------
    void setItemBadgeCount(const QxTrackEntry& item, int count);
    void setItemAnimation(const QxTrackEntry& item, bool run);
    bool itemAnimation(const QxTrackEntry& item) const;
    // The entry whose container holds the entry's row (the entry itself at the
    // top level); null for an entry no row holds.
    QxTrackEntry parentForItem(const QxTrackEntry& item) const;
    QxTrackEntry rootForItem(const QxTrackEntry& item) const;

    // --- properties -------------------------------------------------------------------------
    QxTrackOutlineViewDelegate* trackViewDelegate() const { return delegate_; }
    // Not owned: the delegate outlives the tree or clears itself.
    void setTrackViewDelegate(QxTrackOutlineViewDelegate* delegate) { delegate_ = delegate; }
    double xOffset() const { return metrics_.xOffset; }
    void setXOffset(double v) { metrics_.xOffset = v; }
    double cellHeight() const { return metrics_.cellHeight; }
    void setCellHeight(double v) { metrics_.cellHeight = v; }
    double cellOffset() const { return metrics_.cellOffset; }
    void setCellOffset(double v) { metrics_.cellOffset = v; }
    double subXOffset() const { return metrics_.subXOffset; }
    void setSubXOffset(double v) { metrics_.subXOffset = v; }
    double subCellHeight() const { return metrics_.subCellHeight; }
    void setSubCellHeight(double v) { metrics_.subCellHeight = v; }
    double subCellOffset() const { return metrics_.subCellOffset; }
    void setSubCellOffset(double v) { metrics_.subCellOffset = v; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double v) { fontSize_ = v; }
    double subFontSize() const { return subFontSize_; }
    void setSubFontSize(double v) { subFontSize_ = v; }
    QColor fontColor() const { return fontColor_; }
    void setFontColor(const QColor& c) {
        fontColor_ = c;
        update();
    }
    QColor subFontColor() const { return subFontColor_; }
    void setSubFontColor(const QColor& c) {
        subFontColor_ = c;
        update();
    }
    QImage highBackImage() const { return highBackImage_; }
    void setHighBackImage(const QImage& image) {
        highBackImage_ = image;
        update();
    }
    bool expandBySelected() const { return expandBySelected_; }
    void setExpandBySelected(bool v) { expandBySelected_ = v; }
    int touchCount() const { return touchCount_; }

    // --- state ---------------------------------------------------------------------------------
    const QList<QxTrackItemView*>& rootItemView() const { return rootItemView_; }
    const QList<QxTrackItemView*>& allItemArray() const { return allItemArray_; }
    QxTrackItemView* currentItem() const { return currentItem_; }
    const QList<vb::ui::Touch>& touchArray() const { return touchArray_; }
    std::shared_ptr<vb::ui::ViewAnimation> theAnim() const { return theAnim_; }
    const StepQueue& steps() const { return queue_; }
    double animationTime() const { return queue_.animationTime(); }
    qint64 animationIndex() const { return queue_.animationIndex(); }
    bool curRunAnimation() const { return queue_.curRunAnimation(); }
    // The row whose container holds `row` (null at the top level).
    QxTrackItemView* parentRowOf(const QxTrackItemView* row) const;
    // The first row of the entry, null when none holds it.
    QxTrackItemView* rowForItem(const QxTrackEntry& item) const;

    // --- responder -------------------------------------------------------------------------------
    bool acceptsFirstResponder() const override { return true; }
    void moveUp() override;
    void moveDown() override;
    void moveLeft() override;
    void moveRight() override;
    void touchesBeganWithEvent(vb::ui::TouchEvent& event) override;
    void touchesEndedWithEvent(vb::ui::TouchEvent& event) override;
    void touchesCancelledWithEvent(vb::ui::TouchEvent& event) override;
    void beginGestureWithEvent(vb::ui::Event& event) override;
    void endGestureWithEvent(vb::ui::Event& event) override;

    // --- slides ------------------------------------------------------------------------------------
    // The end or stop of the tree's own slide: height and queue step.
    void animationDidEnd(vb::ui::ViewAnimation* animation);
    void animationDidStop(vb::ui::ViewAnimation* animation);
    // Height and queue step.
    void resetRect();

private:
    class Steps;
    friend class Steps;

    QxTrackItemView* makeRow(const QRectF& frame, qint64 index, const QxTrackEntry& parent, const QxTrackEntry& entry);
    vb::ui::View* buildContainer(const QRectF& parentFrame, qint64 count, const QxTrackEntry& parent,
                                 double trackOffset);
    void takeButtonLook(QxTrackItemView* row, qint64 index, const QxTrackEntry& parent);
    QxTrackItemView* rowOf(const QxTrackEntry& item, QxTrackItemView* row) const;
    void expandRow(QxTrackItemView* row, bool animation);
    void collapseRow(QxTrackItemView* row, bool animation);

    // One step on a row; true when a slide took over.
    bool performStep(QxTrackItemView* row, QxTrackStepKind kind, bool animated, double duration);
    void resetHeight();
    double lastSubviewBottom() const;
    // The frame changes of a container going to `target`, for every view.
    std::vector<vb::ui::ViewAnimationTarget> slideMoves(vb::ui::View* container, const QRectF& target) const;
    void startAnimations(vb::ui::View* container, const QRectF& target, double duration);
    void resetOtherItemRect(vb::ui::View* container, const QRectF& target);
    void refreshContainerMasks();

    double rowVisibleHeight(const QxTrackItemView* row) const;
    void moveSelectionByTouch(bool next);

    QxTrackOutlineViewDelegate* delegate_ = nullptr;
    QList<QxTrackItemView*> rootItemView_;
    QList<QxTrackItemView*> allItemArray_;
    QList<vb::ui::View*> containers_;
    std::shared_ptr<vb::ui::ViewAnimation> theAnim_;
    QPointer<QxTrackItemView> currentItem_;
    QList<vb::ui::Touch> touchArray_;
    QxTrackMetrics metrics_;
    double fontSize_ = 13;
    double subFontSize_ = 12;
    QColor fontColor_ = Qt::black;
    QColor subFontColor_ = Qt::black;
    QImage highBackImage_;
    bool expandBySelected_ = false;
    int touchCount_ = 0;
    std::unique_ptr<Steps> steps_;
    StepQueue queue_;
};
