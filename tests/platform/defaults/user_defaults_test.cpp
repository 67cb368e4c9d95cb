/*
 * Exercises a store of preferences against files under a root made for the test. A key is looked
 * up in the domain's own values, then in the fallback instance, then among the registered
 * defaults, and a write touches just the domain's own file. Setters save at once, merging with
 * what is on disk, and observers hear of a change when the value seen through the instance
 * differs. The tests check the disk with the plist functions or with a second instance over the
 * same file, so a value held in memory cannot pass for a saved one.
 */
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/unfolding_plist.h"

namespace {

using vb::UserDefaults;

const QString kDomain = "com.velbrin.tarvon";
const QString kGlobal = UserDefaults::GlobalDomain;

// One private root per test, a global domain and the program's domain over it.
class UserDefaultsTest : public ::testing::Test {
protected:
    // Must stay declared before global: members are built in order, and global's path is worked
    // out under this root. Destruction runs the other way, so the instance goes before its root.
    vb::test::FixtureRoot root;
    std::unique_ptr<UserDefaults> global = open(kGlobal, nullptr);

    // Each call builds a separate instance, so opening again shows what reached the file. The
    // fallback is a bare pointer to the fixture's global, which outlives the instances local to a
    // test.
    std::unique_ptr<UserDefaults> open(const QString& domain = kDomain) { return open(domain, global.get()); }
    // Takes the fallback as an argument because global itself is made through this overload; the
    // one above would read global before it is constructed.
    static std::unique_ptr<UserDefaults> open(const QString& domain, UserDefaults* fallback) {
        return std::make_unique<UserDefaults>(domain, UserDefaults::fileForDomain(domain), fallback);
    }
    static QString file(const QString& domain = kDomain) { return UserDefaults::fileForDomain(domain); }
    // Reads the file again on each call and bypasses any open instance, so it shows what was
    // saved, not what an instance holds.
    static QVariantMap onDisk(const QString& domain = kDomain) { return vb::readPlistDict(file(domain)); }
    // Writes behind the back of open instances, as another program would. A failed ASSERT in here
    // leaves just this helper, and the calling test carries on.
    void writeDisk(const QVariantMap& values, const QString& domain = kDomain) {
        ASSERT_TRUE(vb::writePlistFile(file(domain), values, vb::PlistFormat::Xml, vb::kOwnPlistBound));
    }
    // A missing file and an empty one both give no bytes, so tests that care about the difference
    // also ask QFile::exists.
    static QByteArray bytesOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Records every observed change as "key:old->new" ("-" for absent).
struct ChangeLog {
    QStringList entries;
    static QString text(const QVariant& v) { return v.isValid() ? v.toString() : QStringLiteral("-"); }
    // The callback keeps a pointer to this log, so the log must stay at its address while changes
    // can still be reported to it. Tests pass that same address as the owner when they add or
    // remove the observer.
    UserDefaults::Observer observer() {
        return [this](const QString& key, const QVariant& o, const QVariant& n) {
            entries << key + ":" + text(o) + "->" + text(n);
        };
    }
};

TEST_F(UserDefaultsTest, FilesLieInThePreferencesFolder) {
    EXPECT_EQ(file(), root.host("~/Library/Preferences/com.velbrin.tarvon.plist"));
    EXPECT_EQ(file(kGlobal), root.host("~/Library/Preferences/.GlobalPreferences.plist"));
}

TEST_F(UserDefaultsTest, RegisteredValuesNeverOverrideStoredOnesAndAreNeverWritten) {
    writeDisk({{"QuickScanFlags", 0}, {"LastAppVersion", "2.0"}});
    auto defaults = open();
    defaults->registerDefaults({{"QuickScanFlags", 0x6E}, {"IsOpenWhetherFlag", true}});
    defaults->registerDefaults({{"SettingCleanupLocationFlag", 2}});  // merged with the first

    EXPECT_EQ(defaults->integerForKey("QuickScanFlags"), 0);  // stored 0 wins over registered 0x6E
    EXPECT_TRUE(defaults->boolForKey("IsOpenWhetherFlag"));
    EXPECT_EQ(defaults->integerForKey("SettingCleanupLocationFlag"), 2);

    defaults->setObject("2.1", "LastAppVersion");
    ASSERT_TRUE(defaults->synchronize());
    // QVariant compares numbers by value, so the int 0 written here equals the 64-bit 0 read from
    // the file. The two registered keys that were not stored must be missing.
    EXPECT_EQ(onDisk(), (QVariantMap{{"QuickScanFlags", 0}, {"LastAppVersion", "2.1"}}));
    EXPECT_EQ(defaults->persistentDictionary(), onDisk());
    // Two stored keys plus two that are just registered make four; QuickScanFlags exists in both
    // places and counts once.
    EXPECT_EQ(defaults->dictionaryRepresentation().size(), 4);

    defaults->removeObjectForKey("QuickScanFlags");  // the registered value shows again
    EXPECT_EQ(defaults->integerForKey("QuickScanFlags"), 0x6E);
    // The removal has reached the file without a synchronize, and the registered 0x6E was not
    // saved in its place.
    EXPECT_FALSE(onDisk().contains("QuickScanFlags"));
}

// Through the typed getters a stored zero, false or empty text reads the same as a missing key,
// namely 0 and false. Callers who need the difference must ask contains or test objectForKey for
// validity.
TEST_F(UserDefaultsTest, AbsentIsDistinctFromZeroAndNo) {
    struct Case {
        const char* key;
        QVariant stored;
        bool present;
    };
    const Case cases[] = {
        {"zero", qint64(0), true}, {"no", false, true},           {"empty string", QString(""), true},
        {"zero real", 0.0, true},  {"absent", QVariant(), false},
    };
    auto defaults = open();
    for (const auto& c : cases)
        if (c.stored.isValid()) defaults->setObject(c.stored, c.key);
    // A fresh instance, so presence has to survive the trip through the file and not just the
    // writer's memory.
    auto reread = open();
    for (const auto& c : cases) {
        EXPECT_EQ(reread->contains(c.key), c.present) << c.key;
        EXPECT_EQ(reread->objectForKey(c.key).isValid(), c.present) << c.key;
        EXPECT_EQ(reread->integerForKey(c.key), 0) << c.key;
        EXPECT_FALSE(reread->boolForKey(c.key)) << c.key;
    }
}

TEST_F(UserDefaultsTest, TypedGettersReadValuesAsTheMacDoes) {
    struct Case {
        QVariant stored;
        bool b;
        qint64 i;
        double d;
        // A null string here means the value has no text form, as for data, lists, dictionaries
        // and dates.
        QString s;
    };
    const qint64 maxInt = std::numeric_limits<qint64>::max();
    // Text and numbers reach a bool by different rules: the text ".5" is false, while the real
    // 0.25 is true for not being zero. Integers are cut toward zero, so 2.9 gives 2 and -2.9 gives
    // -2. Text is read up to the first character that does not fit, so "  -12px" gives -12, and
    // numbers above the signed 64-bit range stop at maxInt instead of wrapping.
    const Case cases[] = {
        {QString("YES"), true, 0, 0, "YES"},
        {QString("NO"), false, 0, 0, "NO"},
        {QString("yes"), true, 0, 0, "yes"},
        {QString("true"), true, 0, 0, "true"},
        {QString("1"), true, 1, 1, "1"},
        {QString("0"), false, 0, 0, "0"},
        {QString("007"), true, 7, 7, "007"},
        {QString("  -12px"), true, -12, -12, "  -12px"},
        {QString("3.9"), true, 3, 3.9, "3.9"},
        {QString(".5"), false, 0, 0.5, ".5"},
        {QString("abc"), false, 0, 0, "abc"},
        {QString("99999999999999999999"), true, maxInt, 1e20, "99999999999999999999"},
        {qint64(7), true, 7, 7, "7"},
        {qint64(-2), true, -2, -2, "-2"},
        {2.9, true, 2, 2.9, "2.9"},
        {-2.9, true, -2, -2.9, "-2.9"},
        {0.25, true, 0, 0.25, "0.25"},
        {true, true, 1, 1, "1"},
        {false, false, 0, 0, "0"},
        {Q_UINT64_C(18446744073709551615), true, maxInt, 18446744073709551615.0, "18446744073709551615"},
        {QByteArray("YES"), false, 0, 0, QString()},
        {QVariantList{1, 2}, false, 0, 0, QString()},
        {QVariantMap{{"a", 1}}, false, 0, 0, QString()},
        {QDateTime::fromSecsSinceEpoch(5, Qt::UTC), false, 0, 0, QString()},
    };
    QVariantMap values;
    for (size_t n = 0; n < std::size(cases); ++n) values.insert(QString("k%1").arg(n), cases[n].stored);
    writeDisk(values);  // read back from the file, as another program would have stored them
    auto defaults = open();
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        const QString key = QString("k%1").arg(n);
        const std::string what = key.toStdString() + " = " + c.stored.toString().toStdString();
        EXPECT_EQ(defaults->boolForKey(key), c.b) << what;
        EXPECT_EQ(defaults->integerForKey(key), c.i) << what;
        EXPECT_DOUBLE_EQ(defaults->doubleForKey(key), c.d) << what;
        EXPECT_EQ(defaults->stringForKey(key), c.s) << what;
        // QString treats null and empty as equal, so the comparison above would accept "" where
        // null is expected; this check separates them.
        EXPECT_EQ(defaults->stringForKey(key).isNull(), c.s.isNull()) << what;
    }
}

TEST_F(UserDefaultsTest, ContainerGettersAnswerEmptyForOtherTypes) {
    auto defaults = open();
    defaults->setObject(QStringList{"en", "fr"}, "AppleLanguages");
    defaults->setObject(QVariantList{"a", 1}, "mixed");
    defaults->setObject(QVariantMap{{"x", 1}}, "dict");
    // The length is given because the data begins with a zero byte, which would otherwise end the
    // literal at once.
    defaults->setObject(QByteArray("\x00\x01", 2), "data");
    defaults->setObject("text", "string");

    EXPECT_EQ(defaults->stringArrayForKey("AppleLanguages"), (QStringList{"en", "fr"}));
    EXPECT_EQ(defaults->arrayForKey("AppleLanguages").size(), 2);
    // One element that is not text empties the whole string array; "a" is not returned alone. The
    // plain array getter still gives both elements.
    EXPECT_TRUE(defaults->stringArrayForKey("mixed").isEmpty());
    EXPECT_EQ(defaults->arrayForKey("mixed").size(), 2);
    EXPECT_EQ(defaults->dictionaryForKey("dict").value("x").toLongLong(), 1);
    EXPECT_EQ(defaults->dataForKey("data"), QByteArray("\x00\x01", 2));
    for (const char* key : {"string", "absent", "data"}) {
        EXPECT_TRUE(defaults->arrayForKey(key).isEmpty()) << key;
        EXPECT_TRUE(defaults->dictionaryForKey(key).isEmpty()) << key;
    }
    // Text is not turned into bytes: the answer is null, not the characters of "text".
    EXPECT_TRUE(defaults->dataForKey("string").isNull());
}

TEST_F(UserDefaultsTest, StoresOnlyPropertyListValuesInTheirPropertyListForm) {
    auto defaults = open();
    EXPECT_TRUE(defaults->setObject(5, "int"));
    // An int is widened when it is set, so callers meet the same type before and after the value
    // has been through the file.
    EXPECT_EQ(defaults->objectForKey("int").typeId(), QMetaType::LongLong);
    EXPECT_TRUE(defaults->setObject(QStringList{"a"}, "list"));
    EXPECT_EQ(defaults->objectForKey("list").typeId(), QMetaType::QVariantList);

    // Opened before the refused calls, so that it is listening when they log.
    vb::LogCapture log;
    EXPECT_FALSE(defaults->setObject(QPoint(1, 2), "point"));
    EXPECT_FALSE(defaults->setObject(QVariantList{QPoint(1, 2)}, "list"));  // nested too; old value kept
    EXPECT_FALSE(defaults->contains("point"));
    EXPECT_EQ(defaults->stringArrayForKey("list"), QStringList{"a"});
    EXPECT_TRUE(log.contains("point"));

    EXPECT_TRUE(defaults->setObject(QVariant(), "int"));  // an invalid value removes
    EXPECT_FALSE(defaults->contains("int"));
}

TEST_F(UserDefaultsTest, SynchronizeRoundTripKeepsEveryType) {
    const QVariantMap values{
        {"bool", true},
        {"int", qint64(-42)},
        {"big", Q_UINT64_C(18446744073709551615)},
        {"real", 0.1},
        {"string", "Velbrin ✓"},
        {"data", QByteArray("\xff\x00", 2)},
        {"date", QDateTime::fromSecsSinceEpoch(1300000000, Qt::UTC)},
        {"array", QVariantList{"en", qint64(2)}},
        {"dict", QVariantMap{{"nested", QVariantList{false}}}},
    };
    auto writer = open();
    for (auto it = values.cbegin(); it != values.cend(); ++it) ASSERT_TRUE(writer->setObject(it.value(), it.key()));
    ASSERT_TRUE(writer->synchronize());

    const vb::PlistResult raw = vb::readPlistFile(file());
    ASSERT_TRUE(raw.ok()) << raw.error.toStdString();
    EXPECT_TRUE(bytesOf(file()).startsWith("<?xml"));

    auto reader = open();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant got = reader->objectForKey(it.key());
        // QVariant can call an int and a real equal when their values match, so the type is
        // compared separately from the value.
        EXPECT_EQ(got.typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(got, it.value()) << it.key().toStdString();
    }
    // Nothing is left beside the file (no temporary or lock file).
    EXPECT_EQ(QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(file()).fileName()});
}

TEST_F(UserDefaultsTest, WritesAreImmediate) {
    auto defaults = open();
    defaults->setBool(true, "kSecurityFileMonKextLoad");  // no synchronize
    // Read straight from the file: the instance would answer true even if nothing had been saved.
    EXPECT_EQ(onDisk().value("kSecurityFileMonKextLoad"), QVariant(true));
    defaults->setInteger(3, "n");
    defaults->setDouble(1.5, "r");
    EXPECT_EQ(onDisk(), (QVariantMap{{"kSecurityFileMonKextLoad", true}, {"n", 3}, {"r", 1.5}}));
}

// Several keys set as one change: all written at once (or none, when one
// value cannot be stored), an invalid value removing its key, observers told
// per key.
TEST_F(UserDefaultsTest, SeveralValuesAreStoredAsOneChange) {
    auto defaults = open();
    // Stored before the observers are added, so the log starts with its removal and not with its
    // creation.
    defaults->setObject(7, "gone");
    ChangeLog changes;
    for (const char* key : {"a", "b", "gone"}) defaults->addObserver(&changes, key, changes.observer());
    int notices = 0;
    vb::ObserverToken token = vb::NotificationCenter::defaultCenter().observe(
        UserDefaults::DidChangeNotification, defaults.get(), [&](const vb::Notification&) { ++notices; });

    EXPECT_TRUE(defaults->setObjects({{"a", 1}, {"b", "x"}, {"gone", QVariant()}}));
    EXPECT_EQ(onDisk(), (QVariantMap{{"a", 1}, {"b", "x"}}));
    // Sorted because the order of keys within one change is not part of what is checked.
    changes.entries.sort();
    // "a:-->1" reads as key a, old value "-" for absent, the arrow "->", new value 1.
    EXPECT_EQ(changes.entries, (QStringList{"a:-->1", "b:-->x", "gone:7->-"}));
    // Observers are called per key, three times here, but the notification is posted once for the
    // whole change.
    EXPECT_EQ(notices, 1);

    vb::LogCapture log;
    // The new value for "a" could be stored by itself, yet it is dropped along with the point, so
    // the disk still shows 1.
    EXPECT_FALSE(defaults->setObjects({{"a", 2}, {"point", QPoint(1, 2)}}));
    EXPECT_EQ(onDisk(), (QVariantMap{{"a", 1}, {"b", "x"}}));
    EXPECT_TRUE(log.contains("point"));
}

// Two instances over one file stand for the two programs.
TEST_F(UserDefaultsTest, AnotherWriterChangesAreMergedOnSynchronize) {
    auto app = open();
    // Both instances open before the file exists, so neither knows the other's keys. A save of
    // just its own view would erase them.
    auto monitor = open();
    app->setObject("A", "shared");
    app->setObject(1, "appOnly");
    monitor->setObject(2, "monitorOnly");  // its write merges what the app wrote
    EXPECT_EQ(onDisk(), (QVariantMap{{"shared", "A"}, {"appOnly", 1}, {"monitorOnly", 2}}));

    EXPECT_FALSE(app->contains("monitorOnly"));  // not read back before synchronize
    ChangeLog changes;
    app->addObserver(&changes, "monitorOnly", changes.observer());
    app->addObserver(&changes, "shared", changes.observer());
    ASSERT_TRUE(app->synchronize());
    EXPECT_EQ(app->integerForKey("monitorOnly"), 2);
    // "shared" was observed too but is not reported, because the file holds the same "A" that this
    // instance already had.
    EXPECT_EQ(changes.entries, QStringList{"monitorOnly:-->2"});

    // A key this instance writes wins over the other writer's value of it;
    // keys it did not touch are taken from the file, removals included.
    writeDisk({{"shared", "B"}, {"appOnly", 1}, {"outside", "x"}});
    app->setObject("C", "shared");
    EXPECT_EQ(onDisk(), (QVariantMap{{"shared", "C"}, {"appOnly", 1}, {"outside", "x"}}));
    EXPECT_FALSE(app->contains("monitorOnly"));
    EXPECT_EQ(app->stringForKey("outside"), "x");
    // The write of "C" also took in the file's other changes, hence the removal of monitorOnly.
    // "shared" goes from A to C directly: the outside "B" was overridden in the merge and not
    // shown to observers.
    EXPECT_EQ(changes.entries, (QStringList{"monitorOnly:-->2", "monitorOnly:2->-", "shared:A->C"}));

    // The file deleted by another program: its keys go.
    QFile::remove(file());
    // This instance has nothing unsaved, so a missing file means its keys were removed, and they
    // must not be written back from memory.
    ASSERT_TRUE(app->synchronize());
    EXPECT_TRUE(app->persistentDictionary().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));  // nothing to write, no empty file made
}

TEST_F(UserDefaultsTest, BinaryFileIsReadAndRewrittenAsXml) {
    ASSERT_TRUE(vb::writePlistFile(file(), QVariantMap{{"tempSelectedType", true}}, vb::PlistFormat::Binary,
                                   vb::kOwnPlistBound));
    auto defaults = open();
    EXPECT_TRUE(defaults->boolForKey("tempSelectedType"));
    defaults->setObject(5, "sensorToWarning");
    EXPECT_TRUE(bytesOf(file()).startsWith("<?xml"));
    // The key from the binary file must survive the change of format along with the new one.
    EXPECT_EQ(onDisk(), (QVariantMap{{"tempSelectedType", true}, {"sensorToWarning", 5}}));
}

TEST_F(UserDefaultsTest, CorruptFileIsTreatedAsEmptyAndKeptBeforeOverwrite) {
    struct Case {
        const char* what;
        QByteArray content;
        // Says whether a log entry and a ".corrupt" copy are expected for this content.
        bool corrupt;
    };
    // Sixty bytes end before the closing tag, so the second row cannot parse. The array is a valid
    // property list but not a dictionary, which counts as corrupt too. An empty file has nothing
    // worth keeping, so it is neither logged nor copied.
    const Case cases[] = {
        {"garbage", QByteArray("not a plist \x01\x02"), true},
        {"truncated xml", vb::writePlist(QVariantMap{{"a", 1}}, vb::PlistFormat::Xml, vb::kOwnPlistBound).left(60),
         true},
        {"array at top", vb::writePlist(QVariantList{1, 2}, vb::PlistFormat::Xml, vb::kOwnPlistBound), true},
        {"empty file", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the copy left by the row before, which would otherwise fail the check that
        // reading alone makes none.
        QFile::remove(file() + ".corrupt");
        root.file(vb::root::macPreferencesFolder() + "/" + kDomain + ".plist", c.content);
        vb::LogCapture log;
        auto defaults = open();
        EXPECT_TRUE(defaults->persistentDictionary().isEmpty());
        EXPECT_EQ(log.contains(file()), c.corrupt);
        EXPECT_EQ(bytesOf(file()), c.content);  // reading alone changes nothing
        EXPECT_FALSE(QFile::exists(file() + ".corrupt"));

        defaults->setObject("1.0", "LastAppVersion");
        EXPECT_EQ(onDisk(), (QVariantMap{{"LastAppVersion", "1.0"}}));
        // The copy appears with the first write, the moment at which the original bytes would be
        // lost.
        EXPECT_EQ(QFile::exists(file() + ".corrupt"), c.corrupt);
        if (c.corrupt) {
            EXPECT_EQ(bytesOf(file() + ".corrupt"), c.content);
        }
    }
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValueAndIsRetried) {
    // The domain's folder cannot be made: a plain file stands where it should be.
    const QString blocker = root.file("/blocked");
    // Built directly and not through open(), since its path must lie below the plain file that
    // blocks it.
    UserDefaults defaults(kDomain, blocker + "/prefs.plist", nullptr);
    vb::LogCapture log;
    defaults.setObject("on", "Mode");
    EXPECT_EQ(defaults.stringForKey("Mode"), "on");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(log.contains("cannot write"));

    QFile::remove(blocker);
    // Nothing was set again since the failure, so the value can reach the file only if the
    // instance still counts it as unsaved. The folder has to be made on the way.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(vb::readPlistDict(blocker + "/prefs.plist"), (QVariantMap{{"Mode", "on"}}));
}

// A preferences file any program of the user can write: a few kilobytes whose
// shared objects would unfold into gigabytes. Setting another key is refused
// at once, the file stays as it was, and the value is kept in memory.
TEST_F(UserDefaultsTest, SaveOfAnUnfoldingFileIsRefusedAndLeavesItAsItWas) {
    const QByteArray crafted = vb::test::unfoldingPlist("Crafted");
    // Keeps the premise honest: the file is small on disk, so its own size cannot be the reason
    // for the refusal.
    ASSERT_LT(crafted.size(), 12 * 1024);
    root.file(vb::root::macPreferencesFolder() + "/" + kDomain + ".plist", crafted);
    auto defaults = open();
    // Loading succeeds; it is the save that is refused, because the merged content would have to
    // include this key.
    ASSERT_TRUE(defaults->contains("Crafted"));
    vb::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    defaults->setBool(true, "IsOpenWhetherFlag");
    // The refused change is still unsaved, so synchronizing tries again and has to report failure
    // again.
    EXPECT_FALSE(defaults->synchronize());
    // Unbounded, such a save ran for over a minute; refused, it returns at once
    // (the deadline leaves room for a sanitizer on a busy machine).
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(bytesOf(file()), crafted);
    EXPECT_TRUE(log.contains("not writing " + file()));
    EXPECT_TRUE(defaults->boolForKey("IsOpenWhetherFlag"));
}

TEST_F(UserDefaultsTest, ObserversGetOldAndNewValues) {
    auto defaults = open();
    defaults->setObject(qint64(1), "tempSelectedType");
    ChangeLog changes;
    int other = 0;
    defaults->addObserver(&changes, "tempSelectedType", changes.observer());
    defaults->addObserver(&other, "tempSelectedType",
                          [&](const QString&, const QVariant&, const QVariant&) { ++other; });

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList expected;
    };
    // The order matters, as a step starts from the value the one before it left. Changing 0 to
    // false is reported although the two are equal as numbers, so the type takes part in the
    // comparison. The last step stores the value already showing through registration, so nothing
    // changes for observers.
    const Step steps[] = {
        {"change", [&] { defaults->setObject(qint64(0), "tempSelectedType"); }, {"tempSelectedType:1->0"}},
        {"same value again", [&] { defaults->setObject(qint64(0), "tempSelectedType"); }, {}},
        {"another key", [&] { defaults->setObject(5, "sensorToWarning"); }, {}},
        {"type change counts", [&] { defaults->setBool(false, "tempSelectedType"); }, {"tempSelectedType:0->false"}},
        {"removal", [&] { defaults->removeObjectForKey("tempSelectedType"); }, {"tempSelectedType:false->-"}},
        {"registration shows",
         [&] {
             defaults->registerDefaults({{"tempSelectedType", true}});
         },
         {"tempSelectedType:-->true"}},
        {"stored hides registered", [&] { defaults->setObject(true, "tempSelectedType"); }, {}},
    };
    for (const auto& s : steps) {
        changes.entries.clear();
        s.act();
        EXPECT_EQ(changes.entries, s.expected) << s.what;
    }
    // Four steps expect a report: the change, the type change, the removal and the registration.
    EXPECT_EQ(other, 4);

    // Without a key, the owner's observers are dropped whatever they watch; with a key, as below,
    // just that one is.
    defaults->removeObserver(&other);
    defaults->removeObserver(&changes, "sensorToWarning");  // not what it watches: still called
    changes.entries.clear();
    defaults->setObject(qint64(9), "tempSelectedType");
    EXPECT_EQ(changes.entries, QStringList{"tempSelectedType:true->9"});
    EXPECT_EQ(other, 4);
    defaults->removeObserver(&changes, "tempSelectedType");
    defaults->setObject(qint64(10), "tempSelectedType");
    EXPECT_EQ(changes.entries.size(), 1);
}

TEST_F(UserDefaultsTest, ObserversMayUseTheDefaultsAndRemoveEachOther) {
    auto defaults = open();
    // Their values are unused: the two variables provide distinct addresses to serve as owners.
    int first = 0, second = 0;
    QStringList calls;
    defaults->addObserver(&first, "AppleLanguages", [&](const QString& key, const QVariant&, const QVariant& n) {
        calls << "first";
        // Reading and writing from inside the callback must not deadlock.
        EXPECT_EQ(defaults->objectForKey(key), n);
        // A write from inside the callback goes to another key, so it does not call these two
        // observers again.
        defaults->setObject(n.toList().value(0), "VelbrinLanguage");
        defaults->removeObserver(&second);  // not called afterwards for this change
    });
    defaults->addObserver(&second, "AppleLanguages",
                          [&](const QString&, const QVariant&, const QVariant&) { calls << "second"; });
    defaults->setObject(QStringList{"fr", "en"}, "AppleLanguages");
    // The first callback removed the second while the change was still being reported, so the list
    // of observers must be checked again before each call.
    EXPECT_EQ(calls, QStringList{"first"});
    EXPECT_EQ(defaults->stringForKey("VelbrinLanguage"), "fr");
}

TEST_F(UserDefaultsTest, DidChangeNotificationNamesTheInstance) {
    auto defaults = open();
    std::vector<const void*> senders;
    vb::ObserverToken token = vb::NotificationCenter::defaultCenter().observe(
        UserDefaults::DidChangeNotification, defaults.get(),
        [&](const vb::Notification& n) { senders.push_back(n.object); });
    defaults->setObject(1, "a");
    defaults->setObject(1, "a");  // no change, no notification
    defaults->removeObjectForKey("a");
    // Two senders for three calls: setting 1 and removing it count, setting 1 a second time does
    // not.
    EXPECT_EQ(senders, (std::vector<const void*>{defaults.get(), defaults.get()}));
}

TEST_F(UserDefaultsTest, GlobalDomainFallback) {
    global->setObject(QStringList{"de", "en"}, "AppleLanguages");
    EXPECT_EQ(onDisk(kGlobal).value("AppleLanguages").toList().size(), 2);

    auto defaults = open();
    defaults->registerDefaults({{"AppleLanguages", QStringList{"en"}}, {"OnlyRegistered", 1}});
    ChangeLog changes;
    defaults->addObserver(&changes, "AppleLanguages", changes.observer());
    auto languages = [&] { return defaults->stringArrayForKey("AppleLanguages"); };

    EXPECT_EQ(languages(), (QStringList{"de", "en"}));  // global beats registered
    EXPECT_EQ(defaults->integerForKey("OnlyRegistered"), 1);
    // The fallback's values are looked up, not copied: they are missing from the domain's own
    // dictionary but present in the combined one.
    EXPECT_FALSE(defaults->persistentDictionary().contains("AppleLanguages"));
    EXPECT_EQ(defaults->dictionaryRepresentation().value("AppleLanguages").toList().size(), 2);

    defaults->setObject(QStringList{"ja"}, "AppleLanguages");  // the domain's own value hides the global one
    EXPECT_EQ(languages(), QStringList{"ja"});
    global->setObject(QStringList{"it"}, "AppleLanguages");  // hidden: no change seen
    // The single entry is the domain's own switch to "ja". Counts are compared because a list has
    // no useful text in the log.
    EXPECT_EQ(changes.entries.size(), 1);

    defaults->removeObjectForKey("AppleLanguages");
    EXPECT_EQ(languages(), QStringList{"it"});
    // Drops the entry made by the removal, which uncovered "it", so that the next two changes are
    // counted alone.
    changes.entries.clear();
    global->setObject(QStringList{"es"}, "AppleLanguages");  // seen through the domain
    global->removeObjectForKey("AppleLanguages");            // back to the registered value
    // The first change is from "it" to "es"; the second removes "es" and uncovers the registered
    // "en".
    EXPECT_EQ(changes.entries.size(), 2);
    EXPECT_EQ(languages(), QStringList{"en"});

    // The domain's synchronize also reads the global file again.
    writeDisk({{"AppleLanguages", QVariantList{"fr"}}}, kGlobal);
    // Called on the domain and not on global, so the new value shows up only if the call is passed
    // on to the fallback.
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(languages(), QStringList{"fr"});
}

TEST_F(UserDefaultsTest, SharedInstancesPerDomainUnderTheRoot) {
    UserDefaults& a = UserDefaults::forDomain(kDomain);
    EXPECT_EQ(&a, &UserDefaults::forDomain(kDomain));
    EXPECT_EQ(a.path(), file());
    EXPECT_EQ(&UserDefaults::globalDefaults(), &UserDefaults::forDomain(kGlobal));
    EXPECT_EQ(UserDefaults::globalDefaults().path(), file(kGlobal));

    UserDefaults::globalDefaults().setObject(QStringList{"en"}, "AppleLanguages");
    // No fallback was given here, so the shared instances must be linked to the global one by
    // themselves.
    EXPECT_EQ(a.stringArrayForKey("AppleLanguages"), QStringList{"en"});

    UserDefaults::setStandardDomain("com.velbrin.monitor");
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::forDomain("com.velbrin.monitor"));
    {
        // Under another root the standard domain is that root's file, and
        // back under this one it is this one's again.
        QTemporaryDir other;
        // Declared after the folder it points to, so the former root is back in force before that
        // folder is deleted.
        vb::root::ScopedRoot scope(other.path(), QStringLiteral("demo"));
        EXPECT_EQ(UserDefaults::standard().path(), vb::root::preferencesFile("com.velbrin.monitor"));
        EXPECT_TRUE(UserDefaults::standard().path().startsWith(other.path()));
    }
    // The standard domain is kept as a name and resolved under the current root at each call, so
    // leaving the scope brings the earlier instance back.
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::forDomain("com.velbrin.monitor"));
    UserDefaults::setStandardDomain("com.velbrin.other");
    EXPECT_EQ(UserDefaults::standard().path(), file("com.velbrin.other"));
    UserDefaults::setStandardDomain("com.velbrin.monitor");

    // A name that would leave the Preferences folder is kept in memory only.
    vb::LogCapture log;
    UserDefaults& odd = UserDefaults::forDomain("../../escape");
    EXPECT_TRUE(odd.path().isEmpty());
    // Succeeds although there is no file: with an empty path, keeping the value in memory is all
    // that is asked.
    EXPECT_TRUE(odd.setObject(1, "k"));
    EXPECT_EQ(odd.integerForKey("k"), 1);
    EXPECT_TRUE(log.contains("escape"));
    EXPECT_FALSE(QFile::exists(root.host("/Users/escape.plist")));
    // Two steps up from ~/Library/Preferences is the home folder, which is where the name would
    // lead; the check above covers one level higher.
    EXPECT_FALSE(QFile::exists(root.host("~/escape.plist")));
}

// Several threads write their own keys and read while observers run: every
// write reaches the file and every observer call sees its own key.
TEST_F(UserDefaultsTest, SafeFromSeveralThreads) {
    auto defaults = open();
    constexpr int kThreads = 4, kWrites = 50;
    // Atomic because callbacks and writers touch them from several threads at once.
    std::atomic<int> calls{0}, mismatches{0};
    for (int t = 0; t < kThreads; ++t) {
        const QString key = QString("thread%1").arg(t);
        // The key is captured by value, as the loop's variable is gone when the callback runs. All
        // four observers share one owner and differ by key.
        defaults->addObserver(&calls, key, [&, key](const QString& k, const QVariant&, const QVariant& n) {
            if (k != key || defaults->integerForKey("absent") != 0 || !n.isValid()) ++mismatches;
            ++calls;
        });
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const QString key = QString("thread%1").arg(t);
            for (int i = 1; i <= kWrites; ++i) {
                defaults->setInteger(i, key);
                // No other thread writes this key, so the value just set must be the one read
                // back, whatever the others are doing.
                if (defaults->integerForKey(key) != i) ++mismatches;
                (void)defaults->dictionaryRepresentation();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The values run from 1 to 50, so each write is a real change and none is skipped as equal: 4
    // threads times 50 writes make 200 calls.
    EXPECT_EQ(calls.load(), kThreads * kWrites);
    const QVariantMap disk = onDisk();
    // The last write of a thread is 50. A save that did not merge the other threads' keys would
    // leave one of them missing or behind.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(disk.value(QString("thread%1").arg(t)).toLongLong(), kWrites);
}

}  // namespace
