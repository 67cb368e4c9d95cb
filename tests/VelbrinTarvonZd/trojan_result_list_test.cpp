// The trojan page's hits without widgets: the time text, the sort by each
// key with the header clicks, and the split of a clean by chosen actions.
#include <gtest/gtest.h>

#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanResultList.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanShutDown.h"
#include "platform/log/log.h"
#include "tests/support/printers.h"

namespace {

// A non-empty record puts the name on an attached item, and family is then ignored. An empty
// record puts family on the hit itself and marks it with setSpec(true), so the tests can build
// both kinds of hit.
QxTorjanResultItemsRef hit(const QString& path, quint64 size, const QString& record, const QString& family = {},
                           int action = QxTorjanResultItems::kActionRemove) {
    auto h = std::make_shared<QxTorjanResultItems>();
    if (!record.isEmpty()) {
        auto item = std::make_shared<QxTorjanItem>();
        item->setName(record);
        h->setTorjanItem(item);
    } else {
        h->setTorjanName(family);
        h->setSpec(true);
    }
    h->setPath(path);
    h->setFileSize(size);
    h->setTrojanProcess(action);
    return h;
}

QStringList names(const QxTrojanResultList& list) {
    QStringList out;
    // Only the last path component is kept, so "/Users/t/a.dmg" is compared as "a.dmg".
    for (const auto& h : list.items()) out << h->path().section('/', -1);
    return out;
}

TEST(TrojanResultList, TimeTextTurnsToHoursAtOneHour) {
    // The cases sit on both sides of the switch: 3599 is 59 minutes 59 seconds and still has two
    // fields, while 3600 gains an hours field. Hours are not padded but minutes and seconds are:
    // 3723 = 3600 + 2 * 60 + 3 gives "1:02:03".
    const std::pair<std::uint64_t, const char*> cases[] = {{0, "00:00"},      {59, "00:59"},     {3599, "59:59"},
                                                           {3600, "1:00:00"}, {3723, "1:02:03"}, {36000, "10:00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(qxScanTimeText(seconds), text) << seconds;
}

TEST(TrojanResultList, SortsByEachKeyAndEveryHeaderClickFlips) {
    QxTrojanResultList list;
    // Appended as c, a, b, so the first expected order can't come from insertion order alone.
    list.append(hit("/Users/t/c.app", 200, "", "OSX/Example"));
    list.append(hit("/Users/t/a.dmg", 200, "Mac.Zeta"));
    list.append(hit("/Users/t/b.pkg", 100, "Mac.Alpha"));
    list.sort();
    EXPECT_EQ(names(list), (QStringList{"a.dmg", "b.pkg", "c.app"}));

    // Two clicks on the size header from the start: descending, then
    // ascending; equal sizes keep their order.
    EXPECT_EQ(list.clickHeader(QxTrojanResultList::BySize), kDescendingSortIndicator);
    EXPECT_EQ(names(list), (QStringList{"a.dmg", "c.app", "b.pkg"}));
    EXPECT_EQ(list.clickHeader(QxTrojanResultList::BySize), kAscendingSortIndicator);
    // Reversing the previous a, c, b would give b, c, a. Expecting a before c requires a stable
    // sort in both directions.
    EXPECT_EQ(names(list), (QStringList{"b.pkg", "a.dmg", "c.app"}));

    // The detection name by its last component: "OSX/Example" sorts as
    // "Example", after "Mac.Alpha" when descending (as "OSX/Example" it would lead).
    EXPECT_EQ(list.clickHeader(QxTrojanResultList::ByTrojanName), kDescendingSortIndicator);
    // Only the slash separates components: the keys are "Mac.Zeta", "Mac.Alpha" and "Example".
    // Cutting at the dot too would give Zeta, Example, Alpha and put c.app second.
    EXPECT_EQ(names(list), (QStringList{"a.dmg", "b.pkg", "c.app"}));

    // The action column: key 0, no indicator, nothing moves.
    EXPECT_EQ(list.clickHeader(QxTrojanResultList::NoKey), "");
    EXPECT_EQ(list.scanResultOrder(), QxTrojanResultList::NoKey);
    list.sort();
    EXPECT_EQ(names(list), (QStringList{"a.dmg", "b.pkg", "c.app"}));
}

TEST(TrojanResultList, ACleanSplitsTheHitsByTheirChosenActionsInListOrder) {
    QxTrojanResultList list;
    const auto removed = hit("/r1", 1, "A", {}, QxTorjanResultItems::kActionRemove);
    const auto quarantined = hit("/q", 1, "A", {}, QxTorjanResultItems::kActionQuarantine);
    const auto ignored = hit("/i", 1, "A", {}, QxTorjanResultItems::kActionIgnore);
    const auto trusted = hit("/t", 1, "A", {}, QxTorjanResultItems::kActionTrust);
    // 9 stands for an action outside the named ones: the hit must land in none of the three lists
    // and stay in the result list.
    const auto odd = hit("/o", 1, "A", {}, 9);
    const auto removedToo = hit("/r2", 1, "A", {}, QxTorjanResultItems::kActionRemove);
    // The two hits to remove come first and last, so the plan has to gather them across the others
    // and keep their order.
    for (const auto& h : {removed, quarantined, ignored, trusted, odd, removedToo}) list.append(h);
    const auto plan = list.planClean();
    EXPECT_EQ(plan.remove, (QList<QxTorjanResultItemsRef>{removed, removedToo}));
    EXPECT_EQ(plan.quarantine, QList<QxTorjanResultItemsRef>{quarantined});
    EXPECT_EQ(plan.trust, QList<QxTorjanResultItemsRef>{trusted});

    // planClean only sorts hits into lists; taking them out is this separate call. The hits
    // planned for removal are not passed here, so they remain.
    list.removeItems(plan.quarantine + plan.trust);
    EXPECT_EQ(list.items(), (QList<QxTorjanResultItemsRef>{removed, ignored, odd, removedToo}));

    QxTrojanResultList onlyIgnored;
    onlyIgnored.append(ignored);
    const auto nothing = onlyIgnored.planClean();
    EXPECT_TRUE(nothing.remove.isEmpty() && nothing.quarantine.isEmpty() && nothing.trust.isEmpty());
}

TEST(TrojanShutDown, AFailedPowerOffIsLoggedAndASuccessfulOneIsNot) {
    vb::LogCapture log;
    {
        QxTrojanShutDown::Recorder refused("org.freedesktop.login1.NotAllowed: no rights");
        QxTrojanShutDown::shutDownMac();
        EXPECT_EQ(refused.calls, 1);
    }
    EXPECT_TRUE(log.contains("[Shut down ERR] : org.freedesktop.login1.NotAllowed: no rights"));
    // Without this, the line logged by the refused call would still match "Shut down" in the last
    // check.
    log.clear();
    QxTrojanShutDown::Recorder taken;
    QxTrojanShutDown::shutDownMac();
    EXPECT_EQ(taken.calls, 1);
    EXPECT_FALSE(log.contains("Shut down"));
}

}  // namespace
