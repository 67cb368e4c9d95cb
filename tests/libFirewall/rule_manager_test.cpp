// The rule manager: what every operation announces to the kernel side and
// tells its delegate, with the kernel side, the stored rules and the file
// agreeing after each; the numbering of new conditions; until-quit conditions
// of an ended process.
#include <functional>

#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallManager.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "tests/libFirewall/rule_store_fixture.h"

namespace {

using namespace rulestore;

// One "UpdateRuleNotify": the operation, the rule's key (null without a
// rule) and the condition's index (-1 without one).
struct Posted {
    // 0 updates a condition, 1 adds one, 2 removes one and 3 clears them all, as kernelSide()
    // below plays them out.
    int oper;
    QString key;
    int32_t index;
    bool operator==(const Posted& o) const { return oper == o.oper && key == o.key && index == o.index; }
};

// GoogleTest finds this by argument lookup and uses it to print readable values when two lists of
// notices differ.
void PrintTo(const Posted& p, std::ostream* os) {
    *os << "{" << p.oper << ", " << p.key.toStdString() << ", " << p.index << "}";
}

// Writes the delegate calls down in order as plain text, so that a whole sequence can be compared
// with one list.
class RecordingDelegate : public QxFireWallDelegate {
public:
    void ruleDataDidChange(const QxFilterItemRef& rule) override {
        calls.append(QStringLiteral("changed ") + rule->key());
    }
    void revertRuleData() override { calls.append(QStringLiteral("revert")); }
    QStringList calls;
};

QByteArray archived(const vb::ArchivableRef& object) { return vb::archivedData(object); }

// Plays the kernel side for a real manager working on a real database file. kernel_ is built from
// nothing but the posted notices, so a notice that is missing, doubled or carries a wrong index
// shows up in expectAgreement() as a difference from the stored rules or the file.
class RuleManager : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The observer is registered once and hears the managers that restart() creates, since
        // they all post to the same center.
        token_ = center_.observe(QStringLiteral("UpdateRuleNotify"), nullptr,
                                 [this](const vb::Notification& n) { kernelSide(n); });
        restart();
    }

    // A manager on a new file.
    void restart() {
        // The old manager is destroyed before its file is removed, so the new one does not start
        // beside an open database. The records are cleared last, which leaves a case with nothing
        // but its own notices and calls.
        manager_.reset();
        QFile::remove(dbPath());
        manager_ = std::make_unique<QxFirewallManager>(std::make_unique<QxFirewallDao>(dbPath()), center_);
        manager_->setDelegate(&delegate_);
        kernel_.clear();
        posts_.clear();
        delegate_.calls.clear();
    }

    // What the kernel side does with each notice: its rules by index.
    void kernelSide(const vb::Notification& n) {
        EXPECT_EQ(n.object, nullptr);
        // The refusal is reported from inside the notice, while the manager's operation is still
        // running; that is how it can become the result of that same operation. The notice is
        // still recorded and applied to kernel_ afterwards.
        if (refuse_) manager_->kernelRefused(QStringLiteral("by the test"));
        const int oper = n.userInfo.value(QStringLiteral("RuleOper")).toInt();
        const auto rule = vb::archivableFrom<QxFilterItem>(n.userInfo.value(QStringLiteral("FilterItem")));
        const auto c = vb::archivableFrom<QxConditionItem>(n.userInfo.value(QStringLiteral("RuleItem")));
        // Recorded before it is acted on, with placeholders where there is no rule or condition,
        // as for operation 3.
        posts_.append({oper, rule ? rule->key() : QString(), c ? c->index() : -1});
        switch (oper) {
        case 0:
            // An update drops the index and takes it again, so it also works for an index that is
            // not held yet, as when condition 1 is replaced by condition 4.
            kernel_.removeAll(c->index());
            kernel_.append(c->index());
            break;
        // An add does not look for the index first. Adding one that is already held leaves it in
        // kernel_ twice, and expectAgreement() then fails.
        case 1: kernel_.append(c->index()); break;
        case 2: kernel_.removeAll(c->index()); break;
        case 3: kernel_.clear(); break;
        default: ADD_FAILURE() << "operation " << oper;
        }
    }

    // The kernel side, the stored rules and the file hold the same conditions.
    void expectAgreement() {
        // Works on a sorted copy, because the order in which the notices came does not matter
        // here. The stored rules and the file are both compared with this list, which makes the
        // three equal to one another.
        QList<int32_t> kernel = kernel_;
        std::sort(kernel.begin(), kernel.end());
        QList<QxConditionItemRef> stored, filed;
        for (const auto& r : manager_->getAllFilterItem()) stored += r->filterCondition();
        for (const Row& row : rowsIn(dbPath())) filed += row.conditions;
        EXPECT_EQ(indexesOf(stored), kernel) << "stored rules and kernel side";
        EXPECT_EQ(indexesOf(filed), kernel) << "file and kernel side";
    }

    // Rule A with conditions 1 and 2, the second until process 77 quits.
    QxFilterItemRef seedA() {
        // The manager keeps this very object, so the returned reference is the stored rule and not
        // a copy. Notices and calls are cleared afterwards, but kernel_ is kept and holds 1 and 2.
        auto a = rule(kAppA, {}, {1, 2});
        a->filterCondition()[1]->setUntilQuit(true);
        a->filterCondition()[1]->setPid(77);
        manager_->addFilterRule(a);
        posts_.clear();
        delegate_.calls.clear();
        return a;
    }

    // Gives null when no rule for A is stored.
    QxFilterItemRef storedA() const { return manager_->getAllFilterItem().value(kAppA); }

    vb::NotificationCenter center_;
    vb::ObserverToken token_;
    std::unique_ptr<QxFirewallManager> manager_;
    RecordingDelegate delegate_;
    QList<int32_t> kernel_;
    QList<Posted> posts_;
    // While set, kernelSide() answers each notice with a refusal.
    bool refuse_ = false;
};

TEST_F(RuleManager, EveryOperationsNoticesAndDelegateCalls) {
    const QString a = kAppA, b = kAppB;
    // Copies the rule through its archive before adding the condition, so the stored rule does not
    // gain it behind the manager's back.
    const auto withCondition = [](const QxFilterItemRef& r, const QxConditionItemRef& c) {
        auto copy = vb::unarchiveObject<QxFilterItem>(archived(r), QxFilterItem::archiveClasses());
        copy->addCondition(c);
        return archived(copy);
    };
    // Each case starts from rule A with conditions 1 and 2 and lists the exact notices and
    // delegate calls in order. Most operations are given archives, so the manager sees separate
    // copies and has to find the stored objects itself.
    const struct {
        const char* what;
        std::function<void(QxFirewallManager&, const QxFilterItemRef& a)> run;
        QList<Posted> posts;
        QStringList calls;
    } cases[] = {
        {"a new rule is added with its conditions",
         [](auto& m, auto&) { EXPECT_TRUE(m.addFilterRule(archived(rule(kAppB, {}, {3})))); },
         {{1, b, 3}},
         {"changed " + b}},
        {"a rule of a present key is ignored",
         [](auto& m, auto&) { EXPECT_TRUE(m.addFilterRule(archived(rule(kAppA, {}, {5})))); },
         {},
         {"changed " + a}},
        {"the same condition again changes nothing",
         [](auto& m, auto& r) { EXPECT_TRUE(m.addCondition(archived(r), archived(condition(1)))); },
         {},
         {}},
        {"the same target with another verdict updates the condition",
         [](auto& m, auto& r) {
             // The target and index are those of the stored condition and just the verdict
             // differs, so this must be an update of index 1 and not a second condition.
             EXPECT_TRUE(m.addCondition(archived(r), archived(condition(1, QxConditionItem::kConnectAllow))));
         },
         {{0, a, 1}},
         {"changed " + a}},
        {"a new condition is appended",
         [](auto& m, auto& r) { EXPECT_TRUE(m.addCondition(archived(r), archived(condition(3)))); },
         {{1, a, 3}},
         {}},
        {"a new condition through addNewCondition",
         [](auto& m, auto& r) { EXPECT_TRUE(m.addNewCondition(archived(r), archived(condition(3)))); },
         {{1, a, 3}},
         {}},
        {"addNewCondition of a condition the rule holds removes nothing from the kernel",
         [](auto& m, auto& r) { EXPECT_TRUE(m.addNewCondition(archived(r), archived(condition(1)))); },
         {},
         {}},
        {"replacing a condition under its index",
         [](auto& m, auto& r) {
             // The port changes but the index stays 1, so a single update is enough. In the next
             // case the index changes from 1 to 4, and the old one has to be removed first or the
             // kernel side would keep it. The last argument is the position in the rule's list.
             auto c = condition(1);
             c->setPort(80);
             EXPECT_TRUE(m.replaceConditionItem(archived(r), archived(c), 0));
         },
         {{0, a, 1}},
         {"changed " + a}},
        {"replacing a condition by one of another index",
         [](auto& m, auto& r) { EXPECT_TRUE(m.replaceConditionItem(archived(r), archived(condition(4)), 0)); },
         {{2, a, 1}, {0, a, 4}},
         {"changed " + a}},
        {"replacing outside the list", [](auto& m, auto& r) { m.replaceConditionItem(r, condition(4), 2); }, {}, {}},
        {"removing a rule removes the stored rule's conditions",
         [](auto& m, auto&) { EXPECT_TRUE(m.removeFilterRule(archived(rule(kAppA, {}, {1})))); },
         {{2, a, 1}, {2, a, 2}},
         {}},
        {"removing a rule that is not stored",
         [](auto& m, auto&) { EXPECT_TRUE(m.removeFilterRule(archived(rule(kAppB, {}, {1})))); },
         {},
         {}},
        {"removing the same condition under another index removes the stored one",
         [](auto& m, auto&) {
             // Apart from its index this equals the stored condition 2, including the until-quit
             // mark and the pid. The match goes by content, and the notice must name the stored
             // index 2, since the kernel side knows nothing of 9.
             auto c = condition(2);
             c->setUntilQuit(true);
             c->setPid(77);
             c->setIndex(9);
             EXPECT_TRUE(m.removeConditionItem(archived(c), kAppA));
         },
         {{2, a, 2}},
         {}},
        {"removing under a key no rule has",
         [](auto& m, auto&) { EXPECT_TRUE(m.removeConditionItem(archived(condition(1)), kAppB)); },
         {},
         {}},
        {"removing a condition that is not there",
         [](auto& m, auto&) { EXPECT_TRUE(m.removeConditionItem(archived(condition(8)), kAppA)); },
         {},
         {}},
        {"the until-quit conditions of an ended process",
         [](auto& m, auto&) { m.removeConditionItemByPid(77); },
         {{2, a, 2}},
         {}},
        {"reverting every rule", [](auto& m, auto&) { m.revertAllRule(); }, {{3, QString(), -1}}, {"revert"}},
        {"an update as given",
         [&](auto& m, auto& r) {
             // The operation number is passed on as given. The archived rule already contains
             // condition 3, so the stored rule and the file gain it along with the notice.
             EXPECT_TRUE(m.updataFilterRule(1, withCondition(r, condition(3)), archived(condition(3))));
         },
         {{1, a, 3}},
         {"changed " + a}},
        {"archives that are not a rule or a condition change nothing",
         [](auto& m, auto& r) {
             // Three wrong inputs: bytes that are no archive, a rule where a condition is
             // expected, and the same for a removal. Each has to be turned down before a notice is
             // posted or a row is written.
             vb::LogCapture log;
             EXPECT_FALSE(m.addNewCondition(QByteArray("junk"), archived(condition(3))));
             EXPECT_FALSE(m.addNewCondition(archived(r), archived(r)));
             EXPECT_FALSE(m.removeConditionItem(archived(r), kAppA));
         },
         {},
         {}},
    };
    // A new file and manager for each case keep one case's changes out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        const QxFilterItemRef seeded = seedA();
        c.run(*manager_, seeded);
        EXPECT_EQ(posts_, c.posts);
        EXPECT_EQ(delegate_.calls, c.calls);
        expectAgreement();
    }
}

TEST_F(RuleManager, AStateChangeOfTheCallersCopyReachesTheStoredRuleAndItsRow) {
    seedA();
    // The copy stands for the one a caller in another place holds: it shares no object with the
    // store, so a change can reach the stored rule only through the manager.
    auto copy = vb::unarchiveObject<QxFilterItem>(archived(storedA()), QxFilterItem::archiveClasses());
    // Same index and target as the stored condition 1, but allowed and switched off.
    // addNewCondition() must treat it as an update, hence operation 0 below.
    auto allow = condition(1, QxConditionItem::kConnectAllow);
    allow->setIsOn(false);
    ASSERT_TRUE(manager_->addNewCondition(archived(copy), archived(allow)));
    EXPECT_EQ(posts_, (QList<Posted>{{0, kAppA, 1}}));
    EXPECT_EQ(storedA()->filterCondition()[0]->connectType(), QxConditionItem::kConnectAllow);
    EXPECT_FALSE(storedA()->filterCondition()[0]->isOn());
    const QList<Row> rows = rowsIn(dbPath());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].conditions[0]->connectType(), QxConditionItem::kConnectAllow);
    EXPECT_FALSE(rows[0].conditions[0]->isOn());
    expectAgreement();

    // Removing the last condition removes the rule and its row.
    manager_->removeConditionItem(storedA()->filterCondition()[0], kAppA);
    // After the first removal the former second condition has moved to position 0, so the same
    // expression now removes that one and leaves the rule empty.
    manager_->removeConditionItem(storedA()->filterCondition()[0], kAppA);
    EXPECT_TRUE(manager_->getAllFilterItem().isEmpty());
    expectAgreement();
}

TEST_F(RuleManager, UntilQuitConditionsOfAProcessLeaveEachItsOwnRule) {
    seedA();
    // Rule B mixes an until-quit condition (3) with a permanent one (4) of the same pid, so the
    // pid alone must not be enough to remove a condition.
    auto b = rule(kAppB, {}, {3});
    b->filterCondition()[0]->setUntilQuit(true);
    b->filterCondition()[0]->setPid(77);
    auto other = condition(4);
    other->setPid(77);  // permanent: stays
    b->addCondition(other);
    manager_->addFilterRule(b);
    auto c = rule(kAppA, kChild, {5});
    // The child rule holds nothing but condition 5. When that goes the rule is empty and has to
    // disappear as well.
    c->filterCondition()[0]->setUntilQuit(true);
    c->filterCondition()[0]->setPid(77);
    manager_->addFilterRule(c);
    posts_.clear();

    manager_->removeConditionItemByPid(77);
    // The three notices are for conditions 2, 3 and 5. Just their number is checked, so the order
    // in which the rules are visited is left open.
    EXPECT_EQ(posts_.size(), 3);
    EXPECT_EQ(indexesOf(storedA()->filterCondition()), QList<int32_t>{1});
    EXPECT_EQ(indexesOf(manager_->getAllFilterItem().value(kAppB)->filterCondition()), QList<int32_t>{4});
    EXPECT_FALSE(manager_->getAllFilterItem().contains(kAppA + QStringLiteral(",") + kChild));
    expectAgreement();
}

TEST_F(RuleManager, NewConditionsAreNumberedAfterEveryStoredOne) {
    EXPECT_EQ(manager_->currentConditionIndex(), 0);
    manager_->addFilterRule(rule(kAppA, {}, {-4}));
    // A negative index does not pull the result below 0, the value for an empty store.
    EXPECT_EQ(manager_->currentConditionIndex(), 0);
    manager_->addFilterRule(rule(kAppB, {}, {3, 12}));
    manager_->addFilterRule(rule(kGone, {}, {40}));
    // The highest of -4, 3, 12 and 40 counts, whichever rule holds it.
    EXPECT_EQ(manager_->currentConditionIndex(), 40);

    // The rule of an application that is away keeps its numbers taken.
    manager_ = std::make_unique<QxFirewallManager>(std::make_unique<QxFirewallDao>(dbPath()), center_);
    // This manager opens the same file, which restart() would have removed. The rule for kGone is
    // not listed, yet its 40 still counts; otherwise a new condition would take 13 and later
    // numbers could collide with 40.
    EXPECT_FALSE(manager_->getAllFilterItem().contains(kGone));
    EXPECT_EQ(manager_->currentConditionIndex(), 40);
    // The connection has a host name, so the condition made from it names the domain and not an
    // address, and it takes the next number, 40 + 1 = 41.
    QxFWTcpLog log;
    log.remoteHost = QStringLiteral("example.com");
    log.remotePort = 443;
    log.protocol = 6;
    log.domain = 2;
    const auto allow = manager_->convertTcpToRuleItem(log);
    EXPECT_EQ(allow->index(), 41);
    EXPECT_EQ(allow->serverType(), QxConditionItem::kServerDomain);
    EXPECT_EQ(allow->address(), QStringLiteral("example.com"));
    EXPECT_EQ(allow->domains(), 2);
    EXPECT_TRUE(allow->isOn());
    EXPECT_EQ(allow->connectType(), QxConditionItem::kConnectAllow);

    // Reverting removes the away application's rule too.
    manager_->revertAllRule();
    // Back to 0 shows that the row of the absent application went too; had it stayed, the answer
    // would still be 40.
    EXPECT_EQ(manager_->currentConditionIndex(), 0);
    EXPECT_TRUE(rowsIn(dbPath()).isEmpty());
}

TEST_F(RuleManager, RuleByPathFindsOrAddsTheRule) {
    const QxFilterItemRef a = seedA();
    // Comparing the references tests for the same object, so a lookup that handed back an equal
    // copy would fail here.
    EXPECT_EQ(manager_->addFilterRuleByPath(kAppA), a);
    const QxFilterItemRef b = manager_->addFilterRuleByPath(kAppB);
    EXPECT_EQ(manager_->getAllFilterItem().value(kAppB), b);
    // A rule made from a path alone has no conditions, so there is nothing to tell the kernel
    // side. The delegate hears about the new rule B, but not about A, which was merely found.
    EXPECT_TRUE(posts_.isEmpty());
    EXPECT_EQ(delegate_.calls, QStringList{"changed " + kAppB});
}

}  // namespace

// A change the file or the kernel side refused answers an error over the
// archive forms, as the main application's page sees them; the next change
// that goes through answers success again.
TEST_F(RuleManager, FailuresOfTheStoreAndTheKernelSideReachTheCaller) {
    const QByteArray ruleA = archived(rule(kAppA, {}, {}));
    vb::LogCapture log;
    // The kernel side refuses.
    refuse_ = true;
    auto refused = manager_->addNewCondition(ruleA, archived(condition(1)));
    // Stops the test if the change went through, because the next line reads the error and there
    // would be none.
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().contains(QStringLiteral("refused"))) << refused.error().text().toStdString();
    refuse_ = false;
    // The refusal before this must not stick: the manager has to start each operation with a clear
    // state, or this success would be reported as a failure.
    EXPECT_TRUE(manager_->addNewCondition(ruleA, archived(condition(2)))) << "a failure is not carried over";

    // The file refuses every write from now on (the kept rules still change:
    // the rule of A holds condition 3 after the first change below).
    runSql(dbPath(), "create trigger no_insert before insert on firewall begin select raise(abort, 'full'); end");
    // The triggers make SQLite abort an insert, a delete or an update on the table, so writes fail
    // while the database stays open and readable.
    runSql(dbPath(), "create trigger no_delete before delete on firewall begin select raise(abort, 'full'); end");
    runSql(dbPath(), "create trigger no_update before update on firewall begin select raise(abort, 'full'); end");
    // The order matters: the third change removes condition 3, which the first one put into the
    // kept rules even though the file refused it. Run alone, it would find nothing to remove and
    // no write would fail.
    const struct {
        const char* what;
        std::function<vb::Result<void>()> change;
    } changes[] = {
        {"add a condition", [&] { return manager_->addNewCondition(ruleA, archived(condition(3))); }},
        {"add a rule", [&] { return manager_->addFilterRule(archived(rule(kAppB, {}, {4}))); }},
        {"remove a condition", [&] { return manager_->removeConditionItem(archived(condition(3)), kAppA); }},
        {"remove a rule", [&] { return manager_->removeFilterRule(ruleA); }},
    };
    for (const auto& c : changes) {
        const auto answer = c.change();
        EXPECT_FALSE(answer) << c.what;
        // EXPECT_FALSE lets the loop go on after a failure, so the error is read just when there
        // is one. Its text must name the store, which tells this failure from a refusal by the
        // kernel side.
        if (!answer) {
            EXPECT_TRUE(answer.error().text().contains(QStringLiteral("store"))) << c.what;
        }
    }
}
