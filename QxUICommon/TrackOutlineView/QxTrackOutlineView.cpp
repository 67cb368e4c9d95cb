#include "TrackOutlineView/QxTrackOutlineView.h"

#include <QHash>
#include <QRegion>

using namespace vb::ui;
namespace geo = QxTrackGeometry;

// The queue's view of the tree: steps on rows, and the rows of a branch.
class QxTrackOutlineView::Steps : public StepQueue::Host {
public:
    explicit Steps(QxTrackOutlineView& tree) : tree_(tree) {}

    bool slideRunning() const override { return tree_.theAnim_ && tree_.theAnim_->isAnimating(); }
    bool performStep(const RowRef& row, QxTrackStepKind kind, bool animated, double duration) override {
        // Rows of an earlier build are gone: their steps are done.
        if (!row || !tree_.allItemArray_.contains(row.data())) return false;
        return tree_.performStep(row.data(), kind, animated, duration);
    }
    void resetHeight() override { tree_.resetHeight(); }
    void widenContainer(const RowRef& row) override {
        if (!row || !row->childView()) return;
        View* container = row->childView();
        container->setFrameSize(QSizeF(tree_.frame().width(), container->frame().height()));
    }

    // Branch, for the queue's order of steps.
    std::vector<RowRef> rowsIn(const RowRef& row) const {
        std::vector<RowRef> out;
        if (!row || !row->childView()) return out;
        for (View* v : row->childView()->subviews())
            if (auto* r = qobject_cast<QxTrackItemView*>(v)) out.emplace_back(r);
        return out;
    }
    bool hasContainer(const RowRef& row) const { return row && row->childView(); }
    bool isOpen(const RowRef& row) const { return row && row->isExpandStat(); }
    int lastItemStat(const RowRef& row) const { return row ? row->lastItemStat() : 0; }

private:
    QxTrackOutlineView& tree_;
};

QxTrackOutlineView::QxTrackOutlineView(const QRectF& frame, QWidget* parent)
    : View(frame, parent), steps_(std::make_unique<Steps>(*this)), queue_(*steps_) {
    setFocusPolicy(Qt::StrongFocus);
    awakeFromNib();
}

QxTrackOutlineView::~QxTrackOutlineView() {
    if (theAnim_) {
        // A slide outliving the tree reports to no one.
        theAnim_->setDidEnd({});
        theAnim_->setDidStop({});
        theAnim_->stopAnimation();
    }
}

void QxTrackOutlineView::awakeFromNib() {
    metrics_ = QxTrackMetrics{};
    metrics_.xOffset = 0;
    metrics_.cellHeight = 24;
    metrics_.cellOffset = 6;
    fontSize_ = 13;
    subFontSize_ = 12;
    fontColor_ = Qt::black;
    subFontColor_ = Qt::black;
    highBackImage_ = QImage();
    rootItemView_.clear();
    allItemArray_.clear();
    touchArray_.clear();
}

// --- building ------------------------------------------------------------------------------

QxTrackItemView* QxTrackOutlineView::makeRow(const QRectF& frame, qint64 index, const QxTrackEntry& parent,
                                             const QxTrackEntry& entry) {
    const QImage icon = delegate_->trackOutlineViewImage(index, parent, false);
    const QImage high = delegate_->trackOutlineViewImage(index, parent, true);
    const QxTrackTitle title = delegate_->trackOutlineViewDisplay(index, parent);
    auto* row = new QxTrackItemView(frame, icon, high, title);
    row->setTrackOutlineView(this);
    row->setObj(entry);
    return row;
}

void QxTrackOutlineView::takeButtonLook(QxTrackItemView* row, qint64 index, const QxTrackEntry& parent) {
    row->setExpandImage(delegate_->trackItemRectImage(index, parent, false));
    row->setCollapseImage(delegate_->trackItemRectImage(index, parent, true));
    row->setExpandAtEnd(delegate_->trackItemRectAtEnd(index, parent));
}

View* QxTrackOutlineView::buildContainer(const QRectF& parentFrame, qint64 count, const QxTrackEntry& parent,
                                         double trackOffset) {
    // Made apart and added when complete, so that the containers of deeper
    // entries come before it.
    auto* container = new View(geo::containerFrame(parentFrame, count, metrics_), nullptr);
    container->setAutoresizingMask(ViewWidthSizable);
    const double width = bounds().width();
    for (qint64 j = 0; j < count; ++j) {
        const QxTrackEntry entry = delegate_->trackOutlineViewData(j, parent);
        const QRectF rowFrame = geo::subRowFrame(j, count, width, metrics_);
        QxTrackItemView* row = makeRow(rowFrame, j, parent, entry);
        row->setXOffset(metrics_.subXOffset + trackOffset);
        row->setFontSize(subFontSize_);
        allItemArray_.append(row);
        const qint64 k = delegate_->numberOfTrackOutlineView(entry);
        if (k > 0) {
            takeButtonLook(row, j, parent);
            View* nested = buildContainer(geo::nestedParentFrame(container->frame(), rowFrame, parentFrame), k, entry,
                                          metrics_.subXOffset + trackOffset - 5);
            row->setChildView(nested);
            nested->setFrameSize(QSizeF(nested->frame().width(), 0));
        }
        container->addSubview(row);
    }
    addSubview(container);
    containers_.append(container);
    return container;
}

void QxTrackOutlineView::reloadData() {
    for (View* v : subviews()) {
        v->removeFromSuperview();
        v->deleteLater();
    }
    rootItemView_.clear();
    allItemArray_.clear();
    containers_.clear();
    currentItem_ = nullptr;
    queue_.dropPending();

    metrics_.substituteDefaults();
    const qint64 n = delegate_ ? delegate_->numberOfTrackOutlineView(nullptr) : 0;
    double y = metrics_.cellHeight / 2;
    for (qint64 i = 0; i < n; ++i) {
        const QxTrackEntry entry = delegate_->trackOutlineViewData(i, nullptr);
        const qint64 m = delegate_->numberOfTrackOutlineView(entry);
        const QRectF frame = geo::topRowFrame(bounds().x(), y, bounds().width(), metrics_);
        QxTrackItemView* row = makeRow(frame, i, nullptr, entry);
        row->setXOffset(metrics_.xOffset);
        row->setFontSize(fontSize_);
        const double trackOffset = row->trackItemOffset();
        rootItemView_.append(row);
        allItemArray_.append(row);
        addSubview(row);
        if (m > 0) {
            View* container = buildContainer(frame, m, entry, trackOffset);
            row->setChildView(container);
            row->setDisplayButton(true);
            takeButtonLook(row, i, nullptr);
            y += frame.height() + container->frame().height();
        } else {
            y += frame.height();
        }
    }
    for (QxTrackItemView* row : rootItemView_) row->initParam();
    resetRect();
    update();
}

// --- height and steps ----------------------------------------------------------------------

void QxTrackOutlineView::resetRect() { queue_.resetRect(); }

double QxTrackOutlineView::lastSubviewBottom() const {
    const QList<View*> subs = subviews();
    return subs.isEmpty() ? 0.0 : subs.last()->frame().y() + subs.last()->frame().height();
}

void QxTrackOutlineView::resetHeight() {
    const double height = lastSubviewBottom();
    const View* holder = superview();
    if (acceptsTouchEvents() && holder && holder->bounds().height() > height)
        setFrame(holder->bounds());
    else
        setFrameSize(QSizeF(frame().width(), height));
    refreshContainerMasks();
}

bool QxTrackOutlineView::performStep(QxTrackItemView* row, QxTrackStepKind kind, bool animated, double duration) {
    View* container = row->childView();
    if (!container) return false;
    const bool expand = kind == QxTrackStepKind::Expand;
    QRectF target = container->frame();
    if (expand) {
        qint64 count = 0;
        for (View* v : container->subviews())
            if (qobject_cast<QxTrackItemView*>(v)) ++count;
        target.setHeight(metrics_.containerHeight(count));
        // Room for the slide.
        setFrameSize(QSizeF(frame().width(), lastSubviewBottom() + target.height() + metrics_.cellHeight / 2));
        row->setLastItemStat(1);
    } else {
        target.setHeight(0);
    }
    if (animated)
        startAnimations(container, target, duration);
    else
        resetOtherItemRect(container, target);
    if (expand) {
        row->setExpandStat();
        container->show();
    } else {
        row->setCollapseStat();
    }
    return animated;
}

QxTrackItemView* QxTrackOutlineView::parentRowOf(const QxTrackItemView* row) const {
    if (!row) return nullptr;
    const View* holder = row->superview();
    if (!holder || holder == this) return nullptr;
    for (QxTrackItemView* r : allItemArray_)
        if (r->childView() == holder) return r;
    return nullptr;
}

std::vector<ViewAnimationTarget> QxTrackOutlineView::slideMoves(View* container, const QRectF& target) const {
    std::vector<ViewAnimationTarget> moves{{container, std::nullopt, target, ViewAnimationEffect::None}};
    const double d = target.height() - container->frame().height();

    // The containers on the way from the owning row up to the tree, each with
    // the row of that way that it holds: they grow with the slide.
    QxTrackItemView* owner = nullptr;
    for (QxTrackItemView* r : allItemArray_)
        if (r->childView() == container) owner = r;
    QHash<const View*, QxTrackItemView*> growing;
    for (QxTrackItemView* r = owner; r; r = parentRowOf(r))
        if (View* holder = r->superview(); holder && holder != this) growing.insert(holder, r);

    auto moved = [d](QRectF f) { return f.translated(0, d); };
    bool after = false;
    for (View* v : subviews()) {
        if (v == container) {
            after = true;
            continue;
        }
        if (!after) continue;
        if (qobject_cast<QxTrackItemView*>(v)) {
            moves.push_back({v, std::nullopt, moved(v->frame()), ViewAnimationEffect::None});
        } else if (QxTrackItemView* wayRow = growing.value(v)) {
            QRectF grown = v->frame();
            grown.setHeight(grown.height() + d);
            moves.push_back({v, std::nullopt, grown, ViewAnimationEffect::None});
            // Its coordinates run upwards: the row on the way and the rows
            // above it move up by d and stay in place, the rows below it go
            // down with the container's growth, making room for the branch.
            const double wayY = wayRow->frame().y();
            for (View* r : v->subviews())
                if (r == wayRow || r->frame().y() > wayY)
                    moves.push_back({r, std::nullopt, moved(r->frame()), ViewAnimationEffect::None});
        } else {
            moves.push_back({v, std::nullopt, moved(v->frame()), ViewAnimationEffect::None});
        }
    }
    return moves;
}

void QxTrackOutlineView::startAnimations(View* container, const QRectF& target, double duration) {
    for (View* c : containers_) c->clearMask();
    theAnim_ = ViewAnimation::create(slideMoves(container, target), duration, AnimationCurve::Linear);
    ViewAnimation* anim = theAnim_.get();
    const QPointer<QxTrackOutlineView> self = this;
    theAnim_->setDidEnd([self, anim] {
        if (self) self->animationDidEnd(anim);
    });
    theAnim_->setDidStop([self, anim] {
        if (self) self->animationDidStop(anim);
    });
    theAnim_->startAnimation();
}

void QxTrackOutlineView::resetOtherItemRect(View* container, const QRectF& target) {
    for (const ViewAnimationTarget& m : slideMoves(container, target))
        if (auto* v = qobject_cast<View*>(m.target.data()); v && m.endFrame) v->setFrame(*m.endFrame);
}

void QxTrackOutlineView::animationDidEnd(ViewAnimation* animation) {
    if (animation == theAnim_.get()) resetRect();
}

void QxTrackOutlineView::animationDidStop(ViewAnimation* animation) {
    if (animation == theAnim_.get()) resetRect();
}

void QxTrackOutlineView::refreshContainerMasks() {
    // A container of a deeper branch lies below another container's rows;
    // where the upper one shows no row, the pointer reaches the lower one.
    for (View* c : containers_) {
        QRegion rows;
        for (View* r : c->subviews()) rows += r->geometry();
        rows &= c->rect();
        if (rows == QRegion(c->rect()) || c->rect().isEmpty())
            c->clearMask();
        else
            c->setMask(rows);
    }
}

// --- requests ---------------------------------------------------------------------------------

QxTrackItemView* QxTrackOutlineView::rowForItem(const QxTrackEntry& item) const {
    for (QxTrackItemView* r : allItemArray_)
        if (r->obj().get() == item.get() && item) return r;
    return nullptr;
}

void QxTrackOutlineView::expandItem(const QxTrackEntry& item, bool animation) {
    expandRow(rowForItem(item), animation);
}
void QxTrackOutlineView::expandItem(QxTrackItemView* row, bool animation) { expandRow(row, animation); }
void QxTrackOutlineView::collapseItem(const QxTrackEntry& item, bool animation) {
    collapseRow(rowForItem(item), animation);
}
void QxTrackOutlineView::collapseItem(QxTrackItemView* row, bool animation) { collapseRow(row, animation); }

void QxTrackOutlineView::expandRow(QxTrackItemView* row, bool animation) {
    if (!row || !row->childView() || row->isExpandStat()) return;
    queue_.request(QxTrackStepKind::Expand, StepQueue::expandOrder(RowRef(row), *steps_), animation);
}

void QxTrackOutlineView::collapseRow(QxTrackItemView* row, bool animation) {
    if (!row || !row->childView() || !row->isExpandStat()) return;
    StepQueue::Queue order = StepQueue::collapseOrder(RowRef(row), *steps_);
    row->setLastItemStat(-1);
    queue_.request(QxTrackStepKind::Collapse, std::move(order), animation);
}

void QxTrackOutlineView::setItemBadgeCount(const QxTrackEntry& item, int count) {
    if (QxTrackItemView* row = rowForItem(item)) row->setBadgeCount(count);
}

void QxTrackOutlineView::setItemAnimation(const QxTrackEntry& item, bool run) {
    if (QxTrackItemView* row = rowForItem(item)) row->setNeedAnimation(run);
}

bool QxTrackOutlineView::itemAnimation(const QxTrackEntry& item) const {
    const QxTrackItemView* row = rowForItem(item);
    return row && row->needAnimation();
}

QxTrackEntry QxTrackOutlineView::parentForItem(const QxTrackEntry& item) const {
    const QxTrackItemView* row = rowForItem(item);
    if (!row) return nullptr;
    const QxTrackItemView* parent = parentRowOf(row);
    return parent ? parent->obj() : row->obj();
}

QxTrackEntry QxTrackOutlineView::rootForItem(const QxTrackEntry& item) const {
    const QxTrackItemView* row = rowForItem(item);
    if (!row) return nullptr;
    while (const QxTrackItemView* parent = parentRowOf(row)) row = parent;
    return row->obj();
}

// --- selection ----------------------------------------------------------------------------------

QxTrackEntry QxTrackOutlineView::selectedItem() const { return currentItem_ ? currentItem_->obj() : nullptr; }

void QxTrackOutlineView::setSelectedRowByItem(const QxTrackEntry& item, bool visibleItem) {
    if (touchArray_.size() > 1) return;
    if (currentItem_ && currentItem_->obj().get() == item.get()) return;
    for (QxTrackItemView* row : allItemArray_)
        if (row->isHighlighted()) row->setHighlighted(false);
    // With no row to show, nothing stays selected.
    currentItem_ = nullptr;
    const QList<QxTrackItemView*> rows = allItemArray_;
    for (QxTrackItemView* row : rows) {
        if (!item || row->obj().get() != item.get()) continue;
        if (!row->isVisible()) {
            if (visibleItem) continue;
            expandRow(parentRowOf(row), true);
        }
        currentItem_ = row;
        row->setHighlighted(true);
    }
    if (delegate_) delegate_->trackOutlineViewSelected(item);
}

double QxTrackOutlineView::rowVisibleHeight(const QxTrackItemView* row) const { return row->visibleRectHeight(); }

void QxTrackOutlineView::moveUp() {
    const qsizetype index = currentItem_ ? allItemArray_.indexOf(currentItem_.data()) : -1;
    if (index <= 0) return;
    qsizetype i = index - 1;
    while (i > 0 && rowVisibleHeight(allItemArray_[i]) == 0) --i;
    setSelectedRowByItem(allItemArray_[i]->obj(), true);
}

void QxTrackOutlineView::moveDown() {
    const qsizetype index = currentItem_ ? allItemArray_.indexOf(currentItem_.data()) : -1;
    const qsizetype last = allItemArray_.size() - 1;
    if (index < 0 || index >= last) return;
    qsizetype i = index + 1;
    while (i < last && rowVisibleHeight(allItemArray_[i]) == 0) ++i;
    setSelectedRowByItem(allItemArray_[i]->obj(), true);
}

void QxTrackOutlineView::moveLeft() {
    QxTrackItemView* row = currentItem_;
    if (row && row->superview() && row->superview()->frame().height() != 0) collapseItem(row, true);
}

void QxTrackOutlineView::moveRight() {
    QxTrackItemView* row = currentItem_;
    if (row && row->superview() && row->superview()->frame().height() != 0) expandItem(row, true);
}

// --- touches --------------------------------------------------------------------------------------

void QxTrackOutlineView::touchesBeganWithEvent(TouchEvent& event) {
    touchArray_.append(event.touchesMatchingPhase(TouchPhaseBegan, this));
    touchCount_ = int(touchArray_.size());
}

void QxTrackOutlineView::touchesCancelledWithEvent(TouchEvent&) { touchArray_.clear(); }
void QxTrackOutlineView::beginGestureWithEvent(Event&) { touchArray_.clear(); }
void QxTrackOutlineView::endGestureWithEvent(Event&) { touchArray_.clear(); }

void QxTrackOutlineView::touchesEndedWithEvent(TouchEvent& event) {
    // Only while the pointer is over the tree.
    const QPointF p = convertPointFromWindow(event.locationInWindow());
    if (!(p.x() >= 0 && p.x() < bounds().width() && p.y() >= 0 && p.y() < bounds().height())) {
        touchArray_.clear();
        return;
    }
    const QList<Touch> ended = event.touchesMatchingPhase(TouchPhaseEnded, this);
    touchArray_.removeIf([&](const Touch& t) { return ended.contains(t); });
    if (ended.size() != 1 || touchArray_.size() != 1) return;
    const double lifted = ended.first().normalizedPosition().x();
    const double resting = touchArray_.first().normalizedPosition().x();
    if (resting > lifted)
        moveSelectionByTouch(false);
    else if (lifted > resting)
        moveSelectionByTouch(true);
}

void QxTrackOutlineView::moveSelectionByTouch(bool next) {
    if (rootItemView_.isEmpty()) return;
    const qsizetype index = currentItem_ ? allItemArray_.indexOf(currentItem_.data()) : -1;
    QxTrackItemView* target = nullptr;
    if (next) {
        for (qsizetype i = index + 1; i < allItemArray_.size() && !target; ++i)
            if (rowVisibleHeight(allItemArray_[i]) != 0) target = allItemArray_[i];
        if (!target) target = rootItemView_.first();
    } else {
        for (qsizetype i = index - 1; i >= 0 && index > 0 && !target; --i)
            if (rowVisibleHeight(allItemArray_[i]) != 0) target = allItemArray_[i];
        if (!target) target = rootItemView_.last();
    }
    if (currentItem_) currentItem_->setHighlighted(false);
    target->setHighlighted(true);
    currentItem_ = target;
    if (delegate_) delegate_->trackOutlineViewSelectedByTouch(target->obj());
}
