/*
 * Pins down how the in-process centre delivers: on the posting thread, before the post returns,
 * and in the order of registration. Observers are keyed by an owner's address and filtered by name
 * and sender, so plain local integers can stand for owners. The tests then change the list from
 * inside handlers, post from within a post, drop tokens before and after the centre, and post from
 * two threads while a third changes the list.
 */
#include "platform/notifications/notification_center.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vb::Notification;
using vb::NotificationCenter;

// Records "<tag>:<name>" for every delivery.
struct Recorder {
    QStringList calls;
    vb::NotificationHandler handler(const QString& tag) {
        // The handler holds a pointer to this recorder, so the recorder must stay in place and
        // alive as long as the centre may call it.
        return [this, tag](const Notification& n) { calls << tag + ":" + n.name; };
    }
};

const int senderA = 0, senderB = 0;  // distinct addresses standing for two senders

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrder) {
    NotificationCenter center;
    Recorder rec;
    // Only the addresses matter. They are registered out of order, so a centre that sorted by
    // owner or by variable would be caught.
    int o1 = 0, o2 = 0, o3 = 0;
    center.addObserver(&o2, "Ping", nullptr, rec.handler("second"));
    center.addObserver(&o1, "Ping", nullptr, rec.handler("first"));  // added later: called later
    // An empty name observes every post, and still takes its turn by registration.
    center.addObserver(&o3, "", nullptr, rec.handler("all"));
    // The same owner now has two registrations that match "Other", and each of them is called.
    center.addObserver(&o3, "Other", nullptr, rec.handler("other"));

    center.postNotificationName("Ping");
    EXPECT_EQ(rec.calls, (QStringList{"second:Ping", "first:Ping", "all:Ping"}));  // done before post returns

    rec.calls.clear();
    center.postNotificationName("Other");
    EXPECT_EQ(rec.calls, (QStringList{"all:Other", "other:Other"}));
}

TEST(NotificationCenter, CarriesObjectAndUserInfo) {
    NotificationCenter center;
    // Copied out of the handler, so the fields can be checked after the post has returned.
    Notification got;
    int owner = 0;
    center.addObserver(&owner, "ScanProgressNotify", nullptr, [&](const Notification& n) { got = n; });
    center.postNotificationName("ScanProgressNotify", &senderA,
                                {{"ScanProgressValue", 0.5}, {"ScanProgressItem", "cache"}});
    EXPECT_EQ(got.name, "ScanProgressNotify");
    EXPECT_EQ(got.object, &senderA);
    EXPECT_EQ(got.userInfo.value("ScanProgressValue").toDouble(), 0.5);
    EXPECT_EQ(got.userInfo.value("ScanProgressItem").toString(), "cache");
}

TEST(NotificationCenter, ObjectFilter) {
    // A null registered sender accepts any post. A set one needs the very same address, so a post
    // without a sender does not match it.
    struct Case {
        const char* what;
        const void* registered;
        const void* posted;
        bool delivered;
    };
    const Case cases[] = {
        {"any object, posted with A", nullptr, &senderA, true}, {"any object, posted without", nullptr, nullptr, true},
        {"object A, posted with A", &senderA, &senderA, true},  {"object A, posted with B", &senderA, &senderB, false},
        {"object A, posted without", &senderA, nullptr, false},
    };
    for (const auto& c : cases) {
        // A new centre for each row, so no registration from an earlier row can add to the count.
        NotificationCenter center;
        int owner = 0, count = 0;
        center.addObserver(&owner, "StartScanNotify", c.registered, [&](const Notification&) { ++count; });
        center.postNotificationName("StartScanNotify", c.posted);
        EXPECT_EQ(count, c.delivered ? 1 : 0) << c.what;
    }
}

TEST(NotificationCenter, RemovalOfOwnerAndOfOneName) {
    NotificationCenter center;
    Recorder rec;
    int owner = 0, other = 0;
    center.addObserver(&owner, "A", nullptr, rec.handler("owner"));
    center.addObserver(&owner, "A", &senderA, rec.handler("owner-objA"));
    center.addObserver(&owner, "B", nullptr, rec.handler("owner"));
    center.addObserver(&other, "A", nullptr, rec.handler("other"));

    center.removeObserver(&owner, "A");  // both "A" registrations, whatever their object
    // Posted with senderA, so that the registration bound to that object would fire too if the
    // removal had missed it.
    center.postNotificationName("A", &senderA);
    center.postNotificationName("B");
    EXPECT_EQ(rec.calls, (QStringList{"other:A", "owner:B"}));

    rec.calls.clear();
    center.removeObserver(&owner);
    center.postNotificationName("A");
    center.postNotificationName("B");
    EXPECT_EQ(rec.calls, (QStringList{"other:A"}));
    // Of the four registrations, two went with the name "A" and one with the owner, which leaves
    // the other owner's.
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenter, RemovalDuringPostStopsLaterDeliveries) {
    NotificationCenter center;
    Recorder rec;
    int first = 0, second = 0, third = 0;
    // The first handler changes the list that the post is walking. The first post must skip the
    // second observer and still reach the third, and the second post must find only the third,
    // which gives three calls in all.
    center.addObserver(&first, "Ping", nullptr, [&](const Notification& n) {
        rec.calls << "first:" + n.name;
        center.removeObserver(&second);  // later in this post: must not be called
        center.removeObserver(&first);   // itself, while running
    });
    center.addObserver(&second, "Ping", nullptr, rec.handler("second"));
    center.addObserver(&third, "Ping", nullptr, rec.handler("third"));

    center.postNotificationName("Ping");
    center.postNotificationName("Ping");
    EXPECT_EQ(rec.calls, (QStringList{"first:Ping", "third:Ping", "third:Ping"}));
}

TEST(NotificationCenter, AddDuringPostWaitsForTheNextPost) {
    NotificationCenter center;
    Recorder rec;
    int owner = 0, added = 0;
    bool once = false;
    center.addObserver(&owner, "Ping", nullptr, [&](const Notification& n) {
        rec.calls << "owner:" + n.name;
        if (!once) {
            once = true;
            // Registered while "Ping" is being delivered, so it misses this post and hears the
            // next one. The flag keeps the second post from adding it again.
            center.addObserver(&added, "Ping", nullptr, rec.handler("added"));
        }
    });
    center.postNotificationName("Ping");
    EXPECT_EQ(rec.calls, (QStringList{"owner:Ping"}));
    center.postNotificationName("Ping");
    EXPECT_EQ(rec.calls, (QStringList{"owner:Ping", "owner:Ping", "added:Ping"}));
}

TEST(NotificationCenter, NestedPostFromAHandler) {
    NotificationCenter center;
    Recorder rec;
    int owner = 0;
    center.addObserver(&owner, "Outer", nullptr, [&](const Notification& n) {
        rec.calls << "outer:" + n.name;
        // The inner post runs to its end inside this handler, so "inner" is recorded before "late"
        // gets the outer post. A centre that held a plain mutex while calling handlers would block
        // here.
        center.postNotificationName("Inner");
    });
    center.addObserver(&owner, "Inner", nullptr, rec.handler("inner"));
    center.addObserver(&owner, "Outer", nullptr, rec.handler("late"));
    center.postNotificationName("Outer");
    EXPECT_EQ(rec.calls, (QStringList{"outer:Outer", "inner:Inner", "late:Outer"}));
}

TEST(NotificationCenter, TokenRemovesOnDestructionAndMayOutliveTheCenter) {
    auto center = std::make_unique<NotificationCenter>();
    int count = 0;
    {
        vb::ObserverToken token = center->observe("Ping", nullptr, [&](const Notification&) { ++count; });
        EXPECT_TRUE(token.isActive());
        center->postNotificationName("Ping");
        // Moving hands the registration over: the old token turns inactive, the new one keeps the
        // observer, and the second post is still counted.
        vb::ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        center->postNotificationName("Ping");
    }
    center->postNotificationName("Ping");
    // One post before the move and one after it. The third came after the block had ended and the
    // moved token had removed its observer.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(center->observerCount(), 0);

    vb::ObserverToken late = center->observe("Ping", nullptr, [&](const Notification&) { ++count; });
    // The token outlives its centre here, so it has to notice that the centre is gone rather than
    // reach into it.
    center.reset();
    EXPECT_FALSE(late.isActive());
    late.reset();  // no centre any more: nothing to do, no crash
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

// Two threads post while a third adds and removes observers: every delivery
// happens on the posting thread, and a kept observer sees every post.
TEST(NotificationCenter, PostingFromTwoThreads) {
    NotificationCenter center;
    constexpr int kPosts = 2000;
    // Atomic because the handler runs on both posting threads at once.
    std::atomic<int> delivered{0};
    std::atomic<int> wrongThread{0};
    int keeper = 0;
    center.addObserver(&keeper, "Tick", nullptr, [&](const Notification& n) {
        // Each poster puts a hash of its own thread id in the post, and the handler compares it
        // with the thread it runs on. A delivery handed to another thread would differ.
        if (n.userInfo.value("thread").value<quintptr>() !=
            quintptr(std::hash<std::thread::id>{}(std::this_thread::get_id())))
            ++wrongThread;
        ++delivered;
    });

    std::atomic<bool> stop{false};
    std::thread churn([&] {
        int transient = 0;
        while (!stop) {
            // The list keeps growing and shrinking under the running posts, which must not make
            // the keeper miss any.
            center.addObserver(&transient, "Tick", nullptr, [](const Notification&) {});
            center.removeObserver(&transient);
        }
    });
    auto poster = [&] {
        const QVariantMap info{
            {"thread", QVariant::fromValue(quintptr(std::hash<std::thread::id>{}(std::this_thread::get_id())))}};
        for (int i = 0; i < kPosts; ++i) center.postNotificationName("Tick", nullptr, info);
    };
    std::thread p1(poster), p2(poster);
    p1.join();
    p2.join();
    // Set only after both posters are done, so the churn lasts through all the posts.
    stop = true;
    churn.join();

    // Two posters with 2000 posts each make 4000 deliveries to the keeper.
    EXPECT_EQ(delivered.load(), 2 * kPosts);
    EXPECT_EQ(wrongThread.load(), 0);
    // The churn loop tests its flag only after a removal, so it leaves nothing registered and the
    // keeper alone remains.
    EXPECT_EQ(center.observerCount(), 1);
}

}  // namespace
