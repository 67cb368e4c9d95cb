// The open/close queues without views: the order of steps, their durations,
// unanimated requests, and steps that wait for the running slide.
#include "TrackOutlineView/QxTrackStepQueue.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using Queue = QxTrackStepQueue<int>;
using Kind = QxTrackStepKind;

// A small branch: row -> its sub-rows, with open state and last request.
struct Branch {
    std::map<int, std::vector<int>> children;
    std::map<int, bool> open;
    std::map<int, int> stat;
    std::vector<int> rowsIn(int row) const {
        auto it = children.find(row);
        return it == children.end() ? std::vector<int>{} : it->second;
    }
    bool hasContainer(int row) const { return children.count(row) > 0; }
    bool isOpen(int row) const { return open.count(row) && open.at(row); }
    int lastItemStat(int row) const { return stat.count(row) ? stat.at(row) : 0; }
};

struct Step {
    int row;
    Kind kind;
    bool animated;
    double duration;
    bool operator==(const Step& o) const {
        return row == o.row && kind == o.kind && animated == o.animated && std::abs(duration - o.duration) < 1e-9;
    }
};

// Records steps; an animated step "slides" until endSlide().
struct Host : Queue::Host {
    bool running = false;
    std::vector<Step> steps;
    std::vector<int> widened;
    int heights = 0;
    Queue* queue = nullptr;

    bool slideRunning() const override { return running; }
    bool performStep(const int& row, Kind kind, bool animated, double duration) override {
        steps.push_back({row, kind, animated, duration});
        running = animated;
        return animated;
    }
    void resetHeight() override { ++heights; }
    void widenContainer(const int& row) override { widened.push_back(row); }
    void endSlide() {
        running = false;
        queue->resetRect();
    }
};

struct QueueTest : ::testing::Test {
    Host host;
    Queue queue{host};
    void SetUp() override { host.queue = &queue; }
};

TEST(TrackQueueOrder, ExpandTakesTheRowThenRememberedDescendantsDeepestFirst) {
    // 1 ─ 2 (remembered open) ─ 4 (remembered open)
    //   ─ 3 (closed by its own request)
    //   ─ 5 (never opened)
    Branch b;
    b.children = {{1, {2, 3, 5}}, {2, {4, 6}}, {3, {7}}, {4, {8}}, {5, {9}}};
    b.stat = {{2, 1}, {3, -1}, {4, 1}};
    EXPECT_EQ(Queue::expandOrder(1, b), (std::vector<int>{1, 4, 2}));
}

TEST(TrackQueueOrder, CollapseTakesOpenDescendantsFromTheLastOneThenTheRow) {
    Branch b;
    b.children = {{1, {2, 3, 5}}, {2, {4}}, {3, {7}}, {4, {8}}, {5, {9}}};
    b.open = {{2, true}, {3, false}, {4, true}, {5, true}};
    EXPECT_EQ(Queue::collapseOrder(1, b), (std::vector<int>{5, 4, 2, 1}));
}

TEST_F(QueueTest, AnimatedRequestSharesPointTwoSecondsAndStepsOnEachSlideEnd) {
    queue.request(Kind::Expand, {1, 4, 2}, true);
    const double third = 0.2 / 3;
    EXPECT_DOUBLE_EQ(queue.animationTime(), third);
    ASSERT_EQ(host.steps.size(), 1u);  // the first step at once
    host.endSlide();
    host.endSlide();
    EXPECT_EQ(host.steps,
              (std::vector<Step>{
                  {1, Kind::Expand, true, third}, {4, Kind::Expand, true, third}, {2, Kind::Expand, true, third}}));
    EXPECT_EQ(queue.animationIndex(), 2);
    ASSERT_TRUE(queue.needExpandItems());  // kept until its last step is served
    host.endSlide();
    EXPECT_FALSE(queue.needExpandItems());
    EXPECT_EQ(host.widened, (std::vector<int>{1, 4, 2}));
    EXPECT_EQ(host.heights, 3);
}

TEST_F(QueueTest, UnanimatedRequestRunsEveryStepAtOnce) {
    queue.request(Kind::Collapse, {5, 2, 1}, false);
    ASSERT_EQ(host.steps.size(), 3u);
    EXPECT_EQ(host.steps.back(), (Step{1, Kind::Collapse, false, 0.2 / 3}));
    EXPECT_FALSE(queue.needCollapseItems());
    EXPECT_FALSE(queue.curRunAnimation());
}

TEST_F(QueueTest, StepAskedForDuringASlideWaitsAndRunsNextWithItsOwnSettings) {
    queue.request(Kind::Expand, {1}, true);
    queue.request(Kind::Collapse, {7, 3}, false);  // while 1 slides
    EXPECT_EQ(host.steps.size(), 1u);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(host.heights, 0);

    host.endSlide();
    // The waiting step went first, unanimated, with its request's duration;
    // then the queues went on: 3 closes, the open queue is done.
    EXPECT_EQ(host.steps,
              (std::vector<Step>{
                  {1, Kind::Expand, true, 0.2}, {7, Kind::Collapse, false, 0.1}, {3, Kind::Collapse, false, 0.1}}));
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_FALSE(queue.needCollapseItems());
    EXPECT_FALSE(queue.needExpandItems());
}

TEST_F(QueueTest, WaitingSlidesRunOneAfterAnother) {
    queue.request(Kind::Expand, {1}, true);
    queue.request(Kind::Collapse, {2}, true);
    queue.request(Kind::Expand, {3}, true);
    EXPECT_EQ(queue.pendingCount(), 2u);
    host.endSlide();
    EXPECT_EQ(host.steps.back().row, 2);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(host.heights, 0);  // the height waits for the last slide
    host.endSlide();
    EXPECT_EQ(host.steps.back().row, 3);
    host.endSlide();
    EXPECT_EQ(host.steps.size(), 3u);
    EXPECT_EQ(host.heights, 1);
    queue.dropPending();
}

}  // namespace
