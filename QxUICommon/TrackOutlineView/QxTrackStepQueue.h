#pragma once
// The open/close queues of the navigation tree, without any view.
//
// A request to open (close) an entry becomes a queue of rows, one container
// slide per row; the whole request takes 0.2 s, shared equally by its steps.
// After each step (the end of its slide, or at once when unanimated) the tree
// calls resetRect(), which sets its height and serves the next step of each
// queue. Both queues share one index (animationIndex).
//
// Only one slide moves at a time: a step asked for while a slide runs waits in
// a pending list and starts, with its own state changes, when the running
// slide has ended; pending steps go before the queues are served again.
//
//   QxTrackStepQueue<Row> q(host);
//   q.request(QxTrackStepKind::Expand, QxTrackStepQueue<Row>::expandOrder(row, branch), true);
//   ... the slide ends ...
//   q.resetRect();
//
// Item is a handle of a row (the tree uses a guarded pointer); the host does
// the work on the views.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

enum class QxTrackStepKind { Expand, Collapse };

template <class Item>
class QxTrackStepQueue {
public:
    // What the queue needs of the tree.
    class Host {
    public:
        virtual ~Host() = default;
        // The tree's own slide is moving.
        virtual bool slideRunning() const = 0;
        // Performs one step on the row (Algorithms of one step): answers true
        // when a slide took over, whose end will call resetRect() (or already
        // did); false when the step is done (unanimated, or a row the tree no
        // longer holds) and the queue goes on at once.
        virtual bool performStep(const Item& row, QxTrackStepKind kind, bool animated, double duration) = 0;
        // Sets the tree's height from its content.
        virtual void resetHeight() = 0;
        // A finished queue's row: its container takes the tree's width.
        virtual void widenContainer(const Item& row) = 0;
    };

    // The steps of one request, in order.
    using Queue = std::vector<Item>;

    explicit QxTrackStepQueue(Host& host) : host_(host) {}

    // Rows to open for `row`: the row, then its remembered open descendants.
    // Branch answers rowsIn(row) (the rows of its container, in order),
    // hasContainer(row), isOpen(row) and lastItemStat(row).
    template <class Branch>
    static Queue expandOrder(const Item& row, const Branch& branch) {
        Queue out{row};
        collectRemembered(row, branch, out);
        return out;
    }
    // Rows to close for `row`: its open descendants (deepest and last first),
    // then the row.
    template <class Branch>
    static Queue collapseOrder(const Item& row, const Branch& branch) {
        Queue out;
        collectOpen(row, branch, out);
        out.push_back(row);
        return out;
    }

    // Starts a request: replaces the queue of its kind, shares 0.2 s among its
    // steps, restarts the index and runs (or queues) the first step.
    void request(QxTrackStepKind kind, Queue rows, bool animated) {
        if (rows.empty()) return;
        curRunAnimation_ = animated;
        animationTime_ = 0.2 / double(rows.size());
        animationIndex_ = 0;
        const Item first = rows.front();
        queueOf(kind) = std::move(rows);
        step(first, kind);
    }

    // Height and queue step: pending steps first, one slide at a time; then the
    // tree's height, then the next step of the close queue and of the open
    // queue (a queue whose last step was served is dropped).
    void resetRect() {
        while (!pending_.empty()) {
            if (host_.slideRunning()) return;
            const Pending p = pending_.front();
            pending_.pop_front();
            if (host_.performStep(p.row, p.kind, p.animated, p.duration)) return;
        }
        host_.resetHeight();
        serve(QxTrackStepKind::Collapse);
        serve(QxTrackStepKind::Expand);
    }

    // Forgets the steps that wait for a slide (the rows are gone).
    void dropPending() { pending_.clear(); }

    const std::optional<Queue>& needCollapseItems() const { return collapse_; }
    const std::optional<Queue>& needExpandItems() const { return expand_; }
    double animationTime() const { return animationTime_; }
    std::int64_t animationIndex() const { return animationIndex_; }
    bool curRunAnimation() const { return curRunAnimation_; }
    // Steps waiting for the running slide, in order.
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        Item row;
        QxTrackStepKind kind;
        bool animated;
        double duration;
    };

    std::optional<Queue>& queueOf(QxTrackStepKind kind) {
        return kind == QxTrackStepKind::Expand ? expand_ : collapse_;
    }

    void step(const Item& row, QxTrackStepKind kind) {
        if (host_.slideRunning()) {
            pending_.push_back({row, kind, curRunAnimation_, animationTime_});
            return;
        }
        if (!host_.performStep(row, kind, curRunAnimation_, animationTime_)) resetRect();
    }

    void serve(QxTrackStepKind kind) {
        std::optional<Queue>& queue = queueOf(kind);
        if (!queue) return;
        ++animationIndex_;
        if (animationIndex_ >= 0 && animationIndex_ < std::int64_t(queue->size())) {
            const Item row = (*queue)[std::size_t(animationIndex_)];
            step(row, kind);
            return;
        }
        const Queue finished = std::move(*queue);
        queue.reset();
        for (const Item& row : finished) host_.widenContainer(row);
    }

    template <class Branch>
    static void collectRemembered(const Item& row, const Branch& branch, Queue& out) {
        for (const Item& r : branch.rowsIn(row)) {
            if (!branch.hasContainer(r) || branch.lastItemStat(r) != 1) continue;
            collectRemembered(r, branch, out);
            out.push_back(r);
        }
    }

    template <class Branch>
    static void collectOpen(const Item& row, const Branch& branch, Queue& out) {
        const auto rows = branch.rowsIn(row);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (!branch.hasContainer(*it) || !branch.isOpen(*it)) continue;
            collectOpen(*it, branch, out);
            out.push_back(*it);
        }
    }

    Host& host_;
    std::optional<Queue> collapse_, expand_;
    std::deque<Pending> pending_;
    double animationTime_ = 0;
    std::int64_t animationIndex_ = 0;
    bool curRunAnimation_ = false;
};
