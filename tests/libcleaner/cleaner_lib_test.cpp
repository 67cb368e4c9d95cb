// The scan threads over a fixture root, reporting to a recording delegate: the
// order of the groups, the progress steps and the end of each kind, the pauses,
// stop answers, starts while a kind runs, and the languages offered.

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "libcleaner/QxCleanerLib.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

namespace {

using vb::test::FixtureRoot;
using namespace std::chrono_literals;

// Starts scan kinds of one cleaner on a fixture root and checks what each thread reports. The scan
// threads call the recorder, which appends every report to a single list under its mutex; a test
// waits for its kinds to finish and then reads copies of their events, picked out by kind. The
// answer to a progress step can stop its kind, and one chosen kind can be held at its first step
// until the recorder is opened. Pauses go to a clock of the fixture, which lists them for
// comparison.
struct Event {
    enum Type { Record, Progress, End } type;
    int kind = 0;
    int group = -1;      // records of groups
    float value = 0;     // progress steps
    bool nil = false;    // a group record without an answer
    QStringList detail;  // paths of language, executable and leftover records
};

// Records every report, thread-safely. `stopAt(kind, step)` (0-based step of
// that kind) answers the progress steps; `gateKind`'s first step waits until
// open() is called.
class Recorder : public QxCleanerDelegate {
public:
    // Runs on the scan threads, outside the recorder's lock, so it must be set before a scan
    // starts. True asks the kind to stop.
    std::function<bool(int kind, int step)> stopAt = [](int, int) { return false; };
    // 0 holds no kind, as kinds are combined as bits and 0 is the empty set.
    int gateKind = 0;

    void addLogCacheRecord(int group, const std::optional<QxPathDict>& dict) override {
        group_(QxCleanerScanLogsCaches, group, dict);
    }
    void addBrowserCacheRecord(int group, const std::optional<QxPathDict>& dict) override {
        group_(QxCleanerScanBrowsers, group, dict);
    }
    // Keeps the map's keys, the language codes; the paths stored under them are dropped.
    void addLanguageRecord(const QMap<QString, QString>& languages) override {
        push({Event::Record, QxCleanerScanLanguages, -1, 0, false, languages.keys()});
    }
    // The application comes first in the detail, its executables after it; the sizes are not kept.
    void addBinaryCutRecord(const QString& app, const QStringList& files, const QList<std::uint64_t>&) override {
        push({Event::Record, QxCleanerScanBinaries, -1, 0, false, QStringList{app} + files});
    }
    // Without a dictionary the detail is just the path. With one, the path gives way to the names
    // followed by the folders of the first name, so {"Writer": [folder]} becomes "Writer", folder.
    // The dictionary must not be empty, because first() needs an entry.
    void addPreferencesRecord(int group, const QMap<QString, QStringList>* dict, const QString& path) override {
        QStringList detail{path};
        if (dict) detail = dict->keys() + dict->first();
        push({Event::Record, QxCleanerScanPreferences, group, 0, false, detail});
    }
    bool progressRate(int kind, float value) override {
        int step = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Counts the earlier steps of this kind before adding the new one, so the first step
            // is number 0.
            for (const Event& e : events_) step += e.type == Event::Progress && e.kind == kind;
            events_.push_back({Event::Progress, kind, -1, value, false, {}});
            // The step is already recorded when its thread waits here, and the wait gives up the
            // mutex, so other kinds can go on reporting meanwhile. The predicate also covers an
            // open() that came first.
            if (kind == gateKind && step == 0) gate_.wait(lock, [this] { return open_; });
        }
        return stopAt(kind, step);
    }
    void scanEnd(int kind) override { push({Event::End, kind, -1, 0, false, {}}); }

    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays true, so a kind started again later is not held a second time.
        open_ = true;
        gate_.notify_all();
    }
    // Returns a copy made under the lock, so a test may look at one kind while the thread of
    // another still appends. Order within the kind is kept.
    std::vector<Event> of(int kind) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Event> out;
        for (const Event& e : events_)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // Records of languages and executables carry no group and show up here as -1.
    static QList<int> groups(const std::vector<Event>& events) {
        QList<int> out;
        for (const Event& e : events)
            if (e.type == Event::Record) out << e.group;
        return out;
    }
    // Adding many fractions such as 1/22 leaves a rounding error, hence the tolerance where tests
    // compare this sum with 1.
    static float progressSum(const std::vector<Event>& events) {
        float sum = 0;
        for (const Event& e : events)
            if (e.type == Event::Progress) sum += e.value;
        return sum;
    }
    static int count(const std::vector<Event>& events, Event::Type type) {
        return int(std::count_if(events.begin(), events.end(), [type](const Event& e) { return e.type == type; }));
    }

private:
    void group_(int kind, int group, const std::optional<QxPathDict>& dict) {
        // Keeps "no answer" (nil) apart from an answer with nothing in it, which has an empty
        // detail and nil false.
        Event e{Event::Record, kind, group, 0, !dict.has_value(), {}};
        if (dict)
            for (auto it = dict->cbegin(); it != dict->cend(); ++it) e.detail << it.value();
        push(e);
    }
    void push(const Event& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }
    // Guards events_ and open_; mutable so that of() can be const.
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = false;
    std::vector<Event> events_;
};

// Member order matters here: members are destroyed in reverse, so the cleaner goes before the
// recorder, the defaults and the root that its threads use.
class QxCleanerLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        // No application counts as running, so the programs open on the test machine cannot change
        // the answers.
        lib.cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
        lib.setLanguageDefaults(&appDefaults, &globalDefaults);
    }
    void TearDown() override {
        // Opening comes before waiting: a test that failed while a kind was held would otherwise
        // wait for a thread that cannot go on.
        recorder.open();
        EXPECT_TRUE(lib.waitUntilFinished());
    }
    // Runs the kinds to their end.
    void scan(int kinds) {
        // startScan answers the kinds it started, which here must be all those asked for.
        EXPECT_EQ(lib.startScan(&recorder, kinds), kinds);
        ASSERT_TRUE(lib.waitUntilFinished(kinds, 20s));
    }
    void addApp(const QString& path, const QStringList& languages) {
        vb::test::AppBundleSpec spec;
        // "/Applications/One.app" gives "One.app", then "One", and so the identifier
        // "com.maker.one".
        spec.identifier = "com.maker." + path.section('/', -1).section('.', 0, 0).toLower();
        spec.languages = languages;
        f.appBundle(path, spec);
        // Puts a file of 64 bytes in each language folder, so none of them is empty.
        for (const QString& l : languages) f.file(path + "/Contents/Resources/" + l + ".lproj/Localizable.strings", 64);
    }

    FixtureRoot f;
    std::shared_ptr<vb::test::InstantClock> clock = std::make_shared<vb::test::InstantClock>();
    // Takes the clock declared just above, so the two must stay in this order.
    vb::ScopedClock useClock{clock};
    vb::UserDefaults globalDefaults{"NSGlobalDomain", ""};
    vb::UserDefaults appDefaults{"com.velbrin.tarvon", ""};
    Recorder recorder;
    QxCleanerLib lib;  // last: destroyed first, after its threads
};

TEST_F(QxCleanerLibTest, LogsAndCachesReportEveryGroupInOrderWithAPauseAfterEach) {
    f.file("/Users/tester/Library/Caches/com.maker.app/cache.db", 100);
    f.file("/Users/tester/Library/Logs/app.log", 10);
    f.file("/private/var/log/system.log", 30);
    scan(QxCleanerScanLogsCaches);

    const auto events = recorder.of(QxCleanerScanLogsCaches);
    // The expected order starts with groups 2, 3, 0 and 1, then runs from 4 to 21: 4 + 18 = 22
    // groups.
    QList<int> order{2, 3, 0, 1};
    for (int g = 4; g <= 21; ++g) order << g;
    EXPECT_EQ(Recorder::groups(events), order);
    // Record, step, record, step, ..., end.
    ASSERT_EQ(events.size(), 2 * 22 + 1u);
    // Even places hold records and odd ones the step that follows; place 44 is the end.
    for (std::size_t i = 0; i < 44; i += 2) {
        EXPECT_EQ(events[i].type, Event::Record);
        EXPECT_EQ(events[i + 1].type, Event::Progress);
        EXPECT_FLOAT_EQ(events[i + 1].value, 1.f / 22);
    }
    EXPECT_EQ(events.back().type, Event::End);
    EXPECT_NEAR(Recorder::progressSum(events), 1.f, 1e-5);
    // One pause for each of the 22 groups, the last one included.
    EXPECT_EQ(clock->sleeps(), std::vector<vb::Clock::Duration>(22, 100ms));

    // The answers themselves: group 2 lists the user cache, group 10 has none.
    EXPECT_EQ(events[0].detail, QStringList{"com.maker.app"});
    // Group 10 stands at place 10 of the order, after the four early groups and 4 to 9, so its
    // record is event 20.
    EXPECT_TRUE(events[2 * order.indexOf(10)].nil);
}

TEST_F(QxCleanerLibTest, BrowserGroupsRunWithoutPauses) {
    f.file("/Users/tester/Library/Cookies/Cookies.binarycookies", 40);
    scan(QxCleanerScanBrowsers);
    const auto events = recorder.of(QxCleanerScanBrowsers);
    QList<int> order;
    // Groups 22 to 48 make the 27 records and 27 steps expected below.
    for (int g = 22; g <= 48; ++g) order << g;
    EXPECT_EQ(Recorder::groups(events), order);
    EXPECT_EQ(Recorder::count(events, Event::Progress), 27);
    EXPECT_NEAR(Recorder::progressSum(events), 1.f, 1e-5);
    EXPECT_EQ(events.back().type, Event::End);
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(QxCleanerLibTest, StopAnswerEndsOnlyThatKind) {
    // Stopped at the first log group: one group, no pause; the browsers go on.
    recorder.stopAt = [](int kind, int) { return kind == QxCleanerScanLogsCaches; };
    scan(QxCleanerScanLogsCaches | QxCleanerScanBrowsers);
    const auto logs = recorder.of(QxCleanerScanLogsCaches);
    EXPECT_EQ(Recorder::groups(logs), QList<int>{2});
    EXPECT_EQ(Recorder::count(logs, Event::Progress), 1);
    EXPECT_EQ(logs.back().type, Event::End);
    // The clock is shared by both kinds: the stop answer must come before the pause of the log
    // kind, and browsers do not pause.
    EXPECT_TRUE(clock->sleeps().empty());
    EXPECT_EQ(Recorder::groups(recorder.of(QxCleanerScanBrowsers)).size(), 27);
}

TEST_F(QxCleanerLibTest, WithoutApplicationsLanguagesAndExecutablesReportOneWholeStep) {
    // With no application to divide the work by, the kind still has to bring its progress to 1.
    scan(QxCleanerScanLanguages | QxCleanerScanBinaries);
    for (int kind : {QxCleanerScanLanguages, QxCleanerScanBinaries}) {
        const auto events = recorder.of(kind);
        ASSERT_EQ(events.size(), 2u) << kind;
        EXPECT_EQ(events[0].type, Event::Progress);
        EXPECT_FLOAT_EQ(events[0].value, 1.f);
        EXPECT_EQ(events[1].type, Event::End);
    }
}

TEST_F(QxCleanerLibTest, LanguagesOfferOnlyUncheckedLanguagesThatAreNotProtected) {
    // A checked language is one to keep; only unchecked ones can be offered for removal.
    auto entry = [](const char* name, bool keep) {
        return QVariantMap{{"LanguageName", name}, {"IsChecked_Column", keep}};
    };
    appDefaults.setObject(QVariantList{entry("de", false), entry("nl", false), entry("sv", false), entry("ru", true),
                                       entry("pl", false), entry("zh-Hans", false)},
                          "VelbrinLanguages");
    // The system's first language is protected; later ones are not.
    globalDefaults.setObject(QStringList{"nl", "pl"}, QxKey::AppleLanguages);
    // "ru" is checked and "nl" is the system's first language. "de" and "zh-Hans" are unchecked
    // and yet absent, so they are protected without being in the system's list. The rest keep the
    // order of the setting.
    EXPECT_EQ(lib.removeLanguages(), (QStringList{"sv", "pl"}));

    addApp("/Applications/One.app", {"en", "nl", "sv", "ru"});
    addApp("/Applications/Two.app", {"de", "pl"});
    addApp("/Applications/Three.app", {"sv"});  // a single language is never offered
    scan(QxCleanerScanLanguages);
    const auto events = recorder.of(QxCleanerScanLanguages);
    QList<QStringList> offered;
    for (const Event& e : events)
        if (e.type == Event::Record) offered << e.detail;
    // Sorted because the order in which applications are visited is not under test. One.app offers
    // only "sv" and Two.app only "pl".
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (QList<QStringList>{{"pl"}, {"sv"}}));
    // One step for each application, also for Three.app, which has no record.
    EXPECT_EQ(Recorder::count(events, Event::Progress), 3);
    EXPECT_NEAR(Recorder::progressSum(events), 1.f, 1e-5);
    EXPECT_EQ(events.back().type, Event::End);
}

TEST_F(QxCleanerLibTest, ExecutablesReportApplicationsWithSomethingToThin) {
    addApp("/Applications/Fat.app", {});
    addApp("/Applications/Thin.app", {});
    // The tester's answer is the number of bytes thinning would save; 0 means there is nothing to
    // thin, so Thin.app gets a step but no record.
    lib.applicationFiles().setArchTester(
        [](const QString& host) -> std::uint64_t { return host.contains("Fat.app") ? 4096 : 0; });
    scan(QxCleanerScanBinaries);
    const auto events = recorder.of(QxCleanerScanBinaries);
    ASSERT_EQ(Recorder::count(events, Event::Record), 1);
    const Event& record =
        *std::find_if(events.begin(), events.end(), [](const Event& e) { return e.type == Event::Record; });
    EXPECT_EQ(record.detail, (QStringList{"/Applications/Fat.app", "/Applications/Fat.app/Contents/MacOS/Fat"}));
    EXPECT_EQ(Recorder::count(events, Event::Progress), 2);
    EXPECT_NEAR(Recorder::progressSum(events), 1.f, 1e-5);
}

TEST_F(QxCleanerLibTest, LeftoversForwardEachFindingAndCompleteTheirProgress) {
    f.file("/Users/tester/Library/Preferences/com.gone.Writer.plist", 20);
    f.file("/Users/tester/Library/Preferences/com.maker.tool.plist.ab12C", 30);
    f.file("/Library/Application Support/Writer/data", 50);
    scan(QxCleanerScanPreferences);
    const auto events = recorder.of(QxCleanerScanPreferences);
    // 49 is the broken preference file with the extra ending, 50 the preference file of the absent
    // application, 51 its support folder.
    EXPECT_EQ(Recorder::groups(events), (QList<int>{49, 50, 51}));
    ASSERT_EQ(events.size(), 8u);  // three findings with their steps, the remainder, the end
    EXPECT_EQ(events[0].detail, QStringList{"/Users/tester/Library/Preferences/com.maker.tool.plist.ab12C"});
    EXPECT_EQ(events[4].detail, (QStringList{"Writer", "/Library/Application Support/Writer"}));
    EXPECT_FLOAT_EQ(events[3].value, 0.f);  // an absent application's preference file adds nothing
    EXPECT_EQ(events[6].type, Event::Progress);
    // The findings have already brought the progress to 1, so the closing step has next to nothing
    // left to add.
    EXPECT_NEAR(events[6].value, 0.f, 1e-5);
    EXPECT_NEAR(Recorder::progressSum(events), 1.f, 1e-5);
    EXPECT_EQ(events.back().type, Event::End);
}

TEST_F(QxCleanerLibTest, LeftoverStoppedAtAFindingStillReportsItsRemainder) {
    f.file("/Users/tester/Library/Preferences/com.maker.a.plist.x1", 30);
    f.file("/Users/tester/Library/Preferences/com.maker.b.plist.x2", 30);
    // Only step 0 answers stop; the closing remainder is step 1.
    recorder.stopAt = [](int, int step) { return step == 0; };
    scan(QxCleanerScanPreferences);
    const auto events = recorder.of(QxCleanerScanPreferences);
    EXPECT_EQ(Recorder::groups(events), QList<int>{49});
    EXPECT_EQ(Recorder::count(events, Event::Progress), 2);
    // The remainder makes up for the finding that was not reached, so a stopped scan also reports
    // a full progress.
    EXPECT_NEAR(Recorder::progressSum(events), 1.f, 1e-5);
    EXPECT_EQ(events.back().type, Event::End);
}

// A kind whose thread still runs is left alone, the other kinds of the same
// start run, and the running kind ends once.
class StartWhileRunning : public QxCleanerLibTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartWhileRunning, RunningKindIsLeftAloneAndTheOthersStart) {
    const int held = GetParam();
    f.file("/Users/tester/Library/Preferences/com.maker.a.plist.x1", 30);
    // Set before the start, because the scan thread reads it as soon as it reports its first step.
    recorder.gateKind = held;
    EXPECT_EQ(lib.startScan(&recorder, held), held);
    // Certain, not a matter of timing: the held kind cannot get past its first step.
    EXPECT_EQ(lib.runningKinds(), held);

    // Any kind but the held one will do; browsers serve unless they are the held kind.
    const int other = held == QxCleanerScanBrowsers ? QxCleanerScanLanguages : QxCleanerScanBrowsers;
    // The answer leaves out the kind that already runs, so a caller can tell what this start
    // added.
    EXPECT_EQ(lib.startScan(&recorder, held | other), other);
    EXPECT_EQ(lib.startScan(&recorder, held), 0);
    // Waits for the other kind alone; waiting for the held one too would use up the whole timeout.
    ASSERT_TRUE(lib.waitUntilFinished(other, 20s));
    EXPECT_EQ(recorder.of(other).back().type, Event::End);
    EXPECT_EQ(lib.runningKinds(), held);

    recorder.open();
    ASSERT_TRUE(lib.waitUntilFinished(held, 20s));
    EXPECT_EQ(lib.runningKinds(), 0);
    // Asked for three times but started once, so it ends once.
    EXPECT_EQ(Recorder::count(recorder.of(held), Event::End), 1);
    // Finished, it starts again.
    EXPECT_EQ(lib.startScan(&recorder, held), held);
    ASSERT_TRUE(lib.waitUntilFinished(held, 20s));
    // The recorder keeps the events of the first run, so the second end makes two.
    EXPECT_EQ(Recorder::count(recorder.of(held), Event::End), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StartWhileRunning,
                         ::testing::Values(int(QxCleanerScanLogsCaches), int(QxCleanerScanPreferences),
                                           int(QxCleanerScanBrowsers)));

}  // namespace
