/*
 * Archives small object trees as property lists, reads them back and compares, then hands reader
 * and writer input they must turn down. Condition and Rule store themselves in encodeWithCoder and
 * are rebuilt in initWithCoder; the reader needs a class to be registered by name and to be on the
 * caller's list of allowed names, so registration comes before the tests. sampleRule supplies the
 * common value, and most malformed cases change one entry of its stored form. Refused input gives
 * an empty, null or invalid result with an error text, while an archive of nothing gives an
 * invalid value and an empty error.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>
#include <memory>
#include <stdexcept>

#include "platform/values/archive.h"

namespace vb {
namespace {

class Condition : public Archivable {
public:
    QString address;
    qint64 port = 0;
    bool blocked = false;

    QString archiveClassName() const override { return "Condition"; }
    void encodeWithCoder(ArchiveEncoder& c) const override {
        c.encode("address", address);
        c.encode("port", port);
        c.encode("blocked", blocked);
    }
    // Values are looked up by name, so the three keys must stay spelled as in encodeWithCoder; a
    // key renamed on one side only would lose its field in the round trip.
    static std::shared_ptr<Condition> initWithCoder(ArchiveDecoder& d) {
        auto o = std::make_shared<Condition>();
        o->address = d.string("address");
        o->port = d.integer("port");
        o->blocked = d.boolean("blocked");
        return o;
    }
};

// Holds one field for each kind of value the coder handles, so a single round trip covers text,
// reals, dates, bytes, dictionaries, objects, arrays of objects and unnamed values. A field added
// here needs a line in both coder methods and a value in sampleRule.
class Rule : public Archivable {
public:
    QString key;
    double speed = 0;
    QDateTime created;
    QByteArray icon;
    QVariantMap extra;  // a plain dictionary that may hold objects
    std::shared_ptr<Condition> primary;
    std::vector<std::shared_ptr<Condition>> conditions;
    QVariantList ordered;  // unnamed values
    QString dollar;        // stored under a key that begins with '$'

    QString archiveClassName() const override { return "Rule"; }
    void encodeWithCoder(ArchiveEncoder& c) const override {
        c.encode("key", key);
        c.encode("speed", speed);
        c.encode("created", created);
        c.encode("icon", icon);
        c.encode("extra", extra);
        c.encodeObject("primary", primary);
        c.encodeObjects("conditions", conditions);
        // In the stored form this key appears as "$$odd": a leading '$' is doubled so that a field
        // cannot be mistaken for a reserved key such as "$class".
        c.encode("$odd", dollar);
        // Appended values have no key; they are gathered under "$values" in the order of these
        // calls, which is the order valueAt reads them in.
        for (const QVariant& v : ordered) c.append(v);
    }
    static std::shared_ptr<Rule> initWithCoder(ArchiveDecoder& d) {
        auto o = std::make_shared<Rule>();
        o->key = d.string("key");
        o->speed = d.real("speed");
        o->created = d.date("created");
        o->icon = d.data("icon");
        o->extra = d.dictionary("extra");
        o->primary = d.object<Condition>("primary");
        o->conditions = d.objects<Condition>("conditions");
        o->dollar = d.string("$odd");
        for (int i = 0; i < d.count(); ++i) o->ordered.append(d.valueAt(i));
        return o;
    }
};

// Holds itself: archiving must stop, not recurse forever.
struct Loop : Archivable {
    std::shared_ptr<Loop> next;
    QString archiveClassName() const override { return "Loop"; }
    // With next pointing back at the same object, encoding it leads here again without end, so the
    // stop has to come from the encoder's limit on depth.
    void encodeWithCoder(ArchiveEncoder& c) const override { c.encodeObject("next", next); }
};

// Both names are needed to read a Rule, because the list also covers the objects inside it: with
// "Rule" alone the whole read fails.
const QStringList kAllowed{"Rule", "Condition"};

std::shared_ptr<Condition> condition(const QString& address, qint64 port) {
    auto c = std::make_shared<Condition>();
    c->address = address;
    c->port = port;
    // Derived from the port so that both states occur in sampleRule: port 0 of the primary
    // condition gives true, ports 993 and 25 give false.
    c->blocked = port == 0;
    return c;
}

std::shared_ptr<Rule> sampleRule() {
    auto r = std::make_shared<Rule>();
    r->key = "com.example.mail";
    r->speed = 12.5;
    r->created = QDateTime(QDate(2013, 5, 2), QTime(8, 30), Qt::UTC);
    // The explicit length keeps the zero byte at the end; without it the text would stop before
    // that byte and hold 4 bytes instead of 5.
    r->icon = QByteArray("\x89PNG\0", 5);
    r->primary = condition("10.0.0.1", 0);
    r->conditions = {condition("mail.example.com", 993), condition("10.0.0.0/8", 25)};
    // Two traps for a dictionary that is not an object: a key spelled like the reserved "$class",
    // and an object two levels down, in a list inside the map.
    r->extra = {{"$class", "just text"}, {"nested", QVariantList{archivableValue(condition("a", 1)), 2}}};
    r->ordered = {qint64(1), "two", archivableValue(condition("b", 3))};
    r->dollar = "kept";
    return r;
}

class ArchiveTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, as the registered names serve all its tests.
    // Loop is left out because it is only ever encoded.
    static void SetUpTestSuite() {
        registerArchiveClass<Rule>("Rule");
        registerArchiveClass<Condition>("Condition");
    }
};

// Two null pointers count as a failure, not as equal. The ASSERT leaves only this helper, so the
// calling test goes on after it fails.
void expectSameCondition(const std::shared_ptr<Condition>& a, const std::shared_ptr<Condition>& b) {
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->address, b->address);
    EXPECT_EQ(a->port, b->port);
    EXPECT_EQ(a->blocked, b->blocked);
}

TEST_F(ArchiveTest, NestedObjectsRoundTripInBothFormats) {
    const auto rule = sampleRule();
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        QString error;
        const QByteArray bytes = archivedData(rule, format, &error);
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(error);
        auto back = unarchiveObject<Rule>(bytes, kAllowed, &error);
        ASSERT_TRUE(back) << qPrintable(error);
        EXPECT_EQ(back->key, rule->key);
        EXPECT_EQ(back->speed, 12.5);
        EXPECT_EQ(back->created, rule->created);
        EXPECT_EQ(back->icon, rule->icon);
        EXPECT_EQ(back->dollar, "kept");
        expectSameCondition(back->primary, rule->primary);
        // The size is asserted before the element is indexed, since reading past the end of a
        // vector is undefined; the lists below are guarded in the same way.
        ASSERT_EQ(back->conditions.size(), 2u);
        expectSameCondition(back->conditions[1], rule->conditions[1]);
        // A plain dictionary keeps its "$class" key and the objects inside it.
        EXPECT_EQ(back->extra["$class"], "just text");
        const QVariantList nested = back->extra["nested"].toList();
        ASSERT_EQ(nested.size(), 2);
        expectSameCondition(archivableFrom<Condition>(nested[0]), condition("a", 1));
        ASSERT_EQ(back->ordered.size(), 3);
        EXPECT_EQ(back->ordered[1], "two");
        expectSameCondition(archivableFrom<Condition>(back->ordered[2]), condition("b", 3));
        // Deterministic: archiving what was read gives the same bytes.
        EXPECT_EQ(archivedData(back, format), bytes);
    }
}

TEST_F(ArchiveTest, EqualValuesGiveEqualBytes) {
    // Equal data blobs and strings in many places, built in different orders,
    // as hashes and as maps, with other allocations in between: the bytes
    // depend on the value alone.
    auto build = [](int seed) {
        std::vector<std::unique_ptr<char[]>> noise;
        QVariantHash hash;
        QVariantMap map;
        for (int i = 0; i < 40; ++i) {
            // Because 7 and 40 share no factor, i from 0 to 39 reaches each of the 40 keys once,
            // and the seed only shifts the start: seed 0 inserts 0, 7, 14 and so on, seed 1
            // inserts 13, 20, 27. The contents are thus equal and only the order of insertion
            // differs.
            const int k = (i * 7 + seed * 13) % 40;
            // Blocks of 1 to 200 bytes stay allocated until build returns, which shifts where the
            // blobs and strings land in memory. The sizes depend on the seed: the first block has
            // 1 byte for seed 0 and 32 for seed 1.
            noise.emplace_back(new char[size_t(1 + (seed * 31 + i * 17) % 200)]);
            const QString key = QStringLiteral("key%1").arg(k);
            // Constructs a fresh blob on each pass, so the 80 equal blobs are separate buffers; a
            // writer that told them apart by address would give differing bytes.
            hash.insert(key, QByteArray("blob", 4));
            map.insert(key,
                       QVariantList{QByteArray("blob", 4), QStringLiteral("same"), archivableValue(condition("c", k))});
        }
        return QVariantMap{{"hash", hash}, {"map", map}};
    };
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        const QByteArray first = archivedData(build(0), format);
        ASSERT_FALSE(first.isEmpty());
        // Insertion order repeats after 40 seeds, but the block sizes do not until 200, so later
        // seeds still vary the memory layout. The first seed that differs ends the test and is
        // printed.
        for (int seed = 1; seed < 300; ++seed) ASSERT_EQ(archivedData(build(seed), format), first) << seed;
    }
}

TEST_F(ArchiveTest, PlainValuesAndTheStoredForm) {
    // A property-list value with objects inside is an archive root too.
    const QVariantMap reading{{"CpuUsage", 0.25}, {"processes", QVariantList{archivableValue(condition("p", 7))}}};
    const QVariant back = unarchiveValue(archivedData(reading), {"Condition"});
    ASSERT_EQ(back.metaType().id(), QMetaType::QVariantMap);
    EXPECT_EQ(back.toMap()["CpuUsage"], 0.25);
    // value(0) gives an invalid QVariant if the list came back empty, where indexing would be out
    // of range.
    expectSameCondition(archivableFrom<Condition>(back.toMap()["processes"].toList().value(0)), condition("p", 7));

    // The stored form is readable: class names, escaped keys, unnamed values.
    const QVariantMap stored = archiveDictionary(archivableValue(sampleRule()));
    EXPECT_EQ(stored["$archiver"], "VelbrinKeyedArchive");
    EXPECT_EQ(stored["$version"], qint64(1));
    const QVariantMap top = stored["$top"].toMap();
    EXPECT_EQ(top["$class"], "Rule");
    EXPECT_EQ(top["$$odd"], "kept");
    EXPECT_EQ(top["extra"].toMap()["$$class"], "just text");
    EXPECT_EQ(top["$values"].toList().size(), 3);
    EXPECT_EQ(top["primary"].toMap()["$class"], "Condition");
    // Integers of any width are stored as 64-bit, floats as doubles.
    const QVariantMap scalars = archiveDictionary(QVariantMap{{"i", 3}, {"u", 4u}, {"f", 0.5f}})["$top"].toMap();
    EXPECT_EQ(scalars["i"].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(scalars["u"].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(scalars["f"], 0.5);
}

TEST_F(ArchiveTest, AnArchiveOfNothingReadsAsNothingWithoutError) {
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        // Starts as non-empty text so that the check for "" proves the call cleared it. The empty
        // error is what tells an archive of nothing from a failed read, as both give an invalid
        // value.
        QString error = "unset";
        EXPECT_FALSE(unarchiveValue(archivedNothing(format), {}, &error).isValid());
        EXPECT_EQ(error, "");
    }
    // A plain dictionary of the same look is escaped, so it stays a value.
    const QVariant look = unarchiveValue(archivedData(QVariantMap{{"$null", true}}), {});
    EXPECT_EQ(look, QVariant(QVariantMap{{"$null", true}}));
}

TEST_F(ArchiveTest, ClassesOutsideTheAllowedListDecodeToNothing) {
    const QByteArray bytes = archivedData(sampleRule());
    QString error;
    // One class that is not allowed deep in the tree voids the whole result; the caller gets no
    // Rule with a gap in it.
    EXPECT_EQ(unarchiveObject<Rule>(bytes, {"Rule"}, &error), nullptr);  // Condition is inside
    EXPECT_TRUE(error.contains("Condition")) << qPrintable(error);
    EXPECT_FALSE(unarchiveValue(bytes, {}, &error).isValid());
    // Allowed but never registered in this process.
    QVariantMap archive = archiveDictionary(archivableValue(sampleRule()));
    // toMap returns a copy, so the changed "$top" has to be put back into the archive to take
    // effect.
    QVariantMap top = archive["$top"].toMap();
    top["$class"] = "Unregistered";
    archive["$top"] = top;
    // The name is on the allowed list here, so the refusal comes from the missing registration,
    // which the word "unknown" in the error confirms.
    EXPECT_FALSE(unarchiveDictionary(archive, {"Unregistered", "Condition"}, &error).isValid());
    EXPECT_TRUE(error.contains("unknown")) << qPrintable(error);
    // The right class in the wrong place.
    EXPECT_EQ(unarchiveObject<Condition>(bytes, kAllowed, &error), nullptr);
}

TEST_F(ArchiveTest, MalformedArchivesDecodeToNothing) {
    // Both names are registered so that decoding reaches a function that fails: one returns null,
    // the other throws, and the exception must arrive as an error text instead of leaving the
    // reader.
    registerArchiveClass("Failing", [](ArchiveDecoder&) -> ArchivableRef { return nullptr; });
    registerArchiveClass("Throwing", [](ArchiveDecoder&) -> ArchivableRef { throw std::runtime_error("bad"); });
    const QVariantMap good = archiveDictionary(archivableValue(sampleRule()));
    // Changes one outermost key in a copy of the good archive, so that a refusal can be put down
    // to that key alone.
    auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap a = good;
        a[key] = value;
        return a;
    };
    // Does the same one level down, on the stored fields of the root Rule inside "$top".
    auto withTop = [&](const QString& key, const QVariant& value) {
        QVariantMap top = good["$top"].toMap();
        if (value.isValid())
            top[key] = value;
        else
            top.remove(key);
        return with("$top", top);
    };
    QVariant deep = QVariantList{};
    // Wraps the empty list 200 times, giving 201 lists inside one another, which must exceed the
    // reader's limit on depth.
    for (int i = 0; i < 200; ++i) deep = QVariantList{deep};

    const struct {
        const char* what;
        QVariantMap archive;
    } cases[] = {
        {"another archiver", with("$archiver", "NSKeyedArchiver")},
        {"a later version", with("$version", 2)},
        {"a version that is text", with("$version", "1")},
        {"no top",
         [&] {
             QVariantMap a = good;
             a.remove("$top");
             return a;
         }()},
        {"a class name that is a number", withTop("$class", 5)},
        {"unnamed values that are not an array", withTop("$values", "x")},
        {"an unknown reserved key", withTop("$objects", QVariantList{})},
        {"an integer field holding text", withTop("speed", "fast")},
        {"an object field holding a number", withTop("primary", 3)},
        {"an array of objects holding text", withTop("conditions", QVariantList{"x"})},
        {"a dictionary field holding an object", withTop("extra", good["$top"].toMap()["primary"])},
        {"nesting too deep", withTop("extra", QVariantMap{{"deep", deep}})},
        {"a decoder that gives nothing", with("$top", QVariantMap{{"$class", "Failing"}})},
        {"a decoder that throws", with("$top", QVariantMap{{"$class", "Throwing"}})},
    };
    for (const auto& c : cases) {
        QString error;
        // The allowed list includes the two failing classes; otherwise their rows would be refused
        // by name before their decoders ran.
        EXPECT_FALSE(unarchiveDictionary(c.archive, {"Rule", "Condition", "Failing", "Throwing"}, &error).isValid())
            << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // Broken property lists and a sound one that is no archive, a bare array, must end alike: a
    // null pointer and an error.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("bplist00garbage"), QByteArray("<plist><dict>"),
          writePlist(QVariantList{1}, vb::PlistFormat::Xml, vb::kOwnPlistBound), archivedData(sampleRule()).left(40)}) {
        QString error;
        EXPECT_EQ(unarchiveObject<Rule>(bytes, kAllowed, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(ArchiveTest, WhatCannotBeArchivedIsAnErrorNotACrash) {
    auto loop = std::make_shared<Loop>();
    loop->next = loop;
    QString error;
    EXPECT_TRUE(archivedData(loop, PlistFormat::Binary, &error).isEmpty());
    EXPECT_TRUE(error.contains("deeper")) << qPrintable(error);
    // Breaks the cycle: while the object holds a pointer to itself its count never reaches zero,
    // and it would not be freed.
    loop->next.reset();

    const struct {
        const char* what;
        QVariant root;
    } cases[] = {
        {"nothing", QVariant()},
        {"a null object", archivableValue(nullptr)},
        {"a type outside property lists", QVariantMap{{"at", QPoint(1, 2)}}},
        {"null inside an array", QVariantList{1, QVariant()}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(archivedData(c.root, PlistFormat::Binary, &error).isEmpty()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

}  // namespace
}  // namespace vb
