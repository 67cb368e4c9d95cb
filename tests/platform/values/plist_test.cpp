#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>

#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "tests/support/unfolding_plist.h"

using namespace vb;

namespace {

QVariantMap sample() {
    return {
        {"string", QStringLiteral("héllo <&> \"quoted\"")},
        {"empty", QString()},
        {"negative", qint64(-42)},
        {"bigSigned", std::numeric_limits<qint64>::max()},
        {"bigUnsigned", std::numeric_limits<quint64>::max()},
        {"real", 0.1},
        {"tiny", 1.5e-300},
        {"yes", true},
        {"no", false},
        {"data", QByteArray("\x00\x01\xfe\xff", 4)},
        {"date", QDateTime(QDate(2011, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {"array", QVariantList{1, QStringLiteral("two"), QVariantList{}, QVariantMap{{"k", 3}}}},
        {"nested", QVariantMap{{"inner", QVariantMap{{"deep", qint64(7)}}}}},
    };
}

void expectSame(const QVariant& a, const QVariant& b) {
    // Integers read back as qint64 (or quint64 above INT64_MAX): compare by value.
    if (a.typeId() == QMetaType::QVariantMap) {
        const auto ma = a.toMap(), mb = b.toMap();
        ASSERT_EQ(ma.keys(), mb.keys());
        for (const auto& k : ma.keys()) {
            SCOPED_TRACE(k.toStdString());
            expectSame(ma[k], mb[k]);
        }
    } else if (a.typeId() == QMetaType::QVariantList) {
        const auto la = a.toList(), lb = b.toList();
        ASSERT_EQ(la.size(), lb.size());
        for (int i = 0; i < la.size(); ++i) expectSame(la[i], lb[i]);
    } else if (a.typeId() == QMetaType::ULongLong) {
        ASSERT_EQ(b.typeId(), QMetaType::ULongLong);
        EXPECT_EQ(a.toULongLong(), b.toULongLong());
    } else if (a.typeId() == QMetaType::Int || a.typeId() == QMetaType::LongLong) {
        ASSERT_EQ(b.typeId(), QMetaType::LongLong);
        EXPECT_EQ(a.toLongLong(), b.toLongLong());
    } else {
        EXPECT_EQ(a.typeId(), b.typeId());
        EXPECT_EQ(a, b);
    }
}

}  // namespace

TEST(Plist, RoundTripsEveryValueInBothFormats) {
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(format == PlistFormat::Xml ? "xml" : "binary");
        QString error;
        const QByteArray bytes = writePlist(sample(), format, vb::kOwnPlistBound, &error);
        ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
        EXPECT_EQ(bytes.startsWith("bplist"), format == PlistFormat::Binary);
        const PlistResult r = readPlist(bytes);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        expectSame(sample(), r.value);
    }
}

TEST(Plist, ReadsTheMacXmlForm) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.app</string>
	<key>Count</key>
	<integer>12</integer>
	<key>Flag</key>
	<true/>
	<key>Blob</key>
	<data>
	AAEC
	/w==
	</data>
	<key>When</key>
	<date>2020-01-02T03:04:05Z</date>
</dict>
</plist>
)";
    const PlistResult r = readPlist(xml);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const QVariantMap m = r.value.toMap();
    EXPECT_EQ(m["CFBundleIdentifier"].toString(), "com.example.app");
    EXPECT_EQ(m["Count"].toLongLong(), 12);
    EXPECT_TRUE(m["Flag"].toBool());
    EXPECT_EQ(m["Blob"].toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_EQ(m["When"].toDateTime(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));

    // Integers are decimal, leading zeros included; "0x" marks hexadecimal.
    const struct {
        const char* text;
        qint64 value;
    } integers[] = {{"010", 10}, {"08", 8}, {"-007", -7}, {"0x1F", 31}, {" 42 ", 42}};
    for (const auto& c : integers) {
        SCOPED_TRACE(c.text);
        const PlistResult i = readPlist(QByteArray("<plist><integer>") + c.text + "</integer></plist>");
        ASSERT_TRUE(i.ok()) << i.error.toStdString();
        EXPECT_EQ(i.value.toLongLong(), c.value);
    }
}

TEST(Plist, XmlDatesWithoutAZoneAreUtc) {
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    const PlistResult r = readPlist("<plist><date>2020-01-02T03:04:05</date></plist>");
    oldZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldZone);
    tzset();
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value.toDateTime(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

TEST(Plist, XmlCarriesWhatItCanExactlyAndRefusesTheRest) {
    const QString text = QStringLiteral("a\rb\r\nc\td\ne \U0001F600");
    const QVariantMap value{{text, text}};
    const PlistResult r = readPlist(writePlist(value, vb::PlistFormat::Xml, vb::kOwnPlistBound));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value.toMap(), value);

    const struct {
        const char* what;
        QString text;
    } unwritable[] = {
        {"NUL", QString::fromLatin1("a\0b", 3)},
        {"a C0 control", QStringLiteral("a\x01")},
        {"U+FFFE", QString(QChar(0xfffe))},
        {"U+FFFF", QString(QChar(0xffff))},
        {"a lone high surrogate", QString(QChar(0xd83d)) + QLatin1Char('x')},
        {"a lone low surrogate", QString(QChar(0xde00))},
    };
    for (const auto& c : unwritable) {
        SCOPED_TRACE(c.what);
        for (const QVariant& v : {QVariant(c.text), QVariant(QVariantMap{{c.text, 1}})}) {
            QString error;
            EXPECT_TRUE(writePlist(v, PlistFormat::Xml, vb::kOwnPlistBound, &error).isEmpty());
            EXPECT_FALSE(error.isEmpty());
            // The binary form carries it.
            const PlistResult b = readPlist(writePlist(v, PlistFormat::Binary, vb::kOwnPlistBound));
            ASSERT_TRUE(b.ok()) << b.error.toStdString();
            EXPECT_EQ(b.value, v);
        }
    }
}

TEST(Plist, MalformedInputIsAnErrorValue) {
    const QByteArray cases[] = {
        "",
        "not a plist",
        "<plist><dict><key>a</key></dict></plist>",        // key without value
        "<plist><dict><string>x</string></dict></plist>",  // value without key
        "<plist><integer>12x</integer></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><true>no</true></plist>",
        "<plist><integer>0x-5</integer></plist>",
        "<plist><dict><key>a</key><string>b</string>",  // truncated
        "<plist><unknown/></plist>",
        "<plist><array><string>a</string>stray text</array></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        // Text after the root value, inside <plist> or after it.
        "<plist><string>a</string>after</plist>",
        "<plist><string>a</string></plist>after",
        "<string>a</string>after",
        // Entities nothing resolves: an external one, and one only the
        // external DTD could declare, in a text, a key, between values and
        // after the root.
        "<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><plist><string>&e;</string></plist>",
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
        "<plist><string>a&e;</string></plist>",
        "<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><dict><key>&e;</key><string>a</string></dict></plist>",
        "<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><array>&e;</array></plist>",
        "<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><string>a</string></plist>&e;",
        QByteArray("bplist00\xd1\x01\x02", 11),  // truncated binary
        QByteArray("bplist00") + QByteArray(64, '\xff'),
    };
    for (const QByteArray& c : cases) {
        SCOPED_TRACE(c.toStdString());
        const PlistResult r = readPlist(c);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.value.isValid());
    }
    // An entity the document declares itself reads as its text.
    const PlistResult declared =
        readPlist("<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>a&e;&amp;</string></plist>  \n");
    ASSERT_TRUE(declared.ok()) << declared.error.toStdString();
    EXPECT_EQ(declared.value, QVariant(QStringLiteral("ax&")));
}

namespace {

// A binary property list of arrays: object i holds the references `refs(i)`;
// the last object is an empty array. References are 4 bytes wide.
QByteArray binaryArrays(quint32 count, const std::function<QList<quint32>(quint32)>& refs) {
    auto be = [](QByteArray& out, quint64 v, int width) {
        for (int i = width - 1; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xff));
    };
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (quint32 i = 0; i < count; ++i) {
        offsets << quint64(out.size());
        const QList<quint32> r = i + 1 < count ? refs(i) : QList<quint32>();
        out.append(char(0xa0 | r.size()));
        for (quint32 ref : r) be(out, ref, 4);
    }
    const quint64 table = quint64(out.size());
    for (quint64 o : offsets) be(out, o, 4);
    out.append(QByteArray(6, '\0'));
    out.append(char(4));  // offset width
    out.append(char(4));  // reference width
    be(out, count, 8);
    be(out, 0, 8);  // top object
    be(out, table, 8);
    return out;
}

// A binary property list of the given encoded objects, the first one on top;
// references are one byte wide.
QByteArray binaryObjects(const QList<QByteArray>& objects) {
    QByteArray out("bplist00");
    QList<quint32> offsets;
    for (const QByteArray& o : objects) offsets << quint32(out.size()), out.append(o);
    const quint32 table = quint32(out.size());
    for (quint32 o : offsets) out.append(char(o >> 8)).append(char(o & 0xff));
    out.append(QByteArray(6, '\0')).append(char(2)).append(char(1));
    out.append(QByteArray(7, '\0')).append(char(objects.size()));
    out.append(QByteArray(8, '\0'));
    out.append(QByteArray(6, '\0')).append(char(table >> 8)).append(char(table & 0xff));
    return out;
}

QByteArray utf16(const QString& s) {
    QByteArray out(1, char(0x60 | s.size()));
    for (QChar c : s) out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    return out;
}

}  // namespace

TEST(Plist, BinaryValuesAreReadExactly) {
    const QByteArray minus5 = QByteArray("\x14", 1) + QByteArray(8, '\xff') + QByteArray(7, '\xff') + '\xfb';
    const QByteArray big = QByteArray("\x14", 1) + QByteArray(8, '\0') + QByteArray(7, '\xff') + '\xfb';
    const QDateTime year999(QDate(999, 6, 1), QTime(12, 0), Qt::UTC);
    QByteArray date("\x33", 1);
    const double since2001 = double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(year999));
    quint64 bits;
    std::memcpy(&bits, &since2001, 8);
    for (int i = 7; i >= 0; --i) date.append(char(bits >> (8 * i)));
    const struct {
        const char* what;
        QByteArray object;
        QVariant value;
    } cases[] = {
        {"control characters", QByteArray("\x53\x01\x1f\x7f", 4), QString::fromLatin1("\x01\x1f\x7f")},
        {"NUL inside",
         QByteArray("\x53"
                    "a\0b",
                    4),
         QString::fromLatin1("a\0b", 3)},
        {"CR stays CR",
         QByteArray("\x54"
                    "a\r\nb",
                    5),
         QStringLiteral("a\r\nb")},
        {"U+FFFE and U+FFFF", utf16(QString(QChar(0xfffe)) + QChar(0xffff)), QString(QChar(0xfffe)) + QChar(0xffff)},
        {"16-byte -5", minus5, qint64(-5)},
        {"16-byte above INT64_MAX", big, std::numeric_limits<quint64>::max() - 4},
        {"a date before the year 1000", date, year999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlistResult r = readPlist(binaryObjects({c.object}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.value.typeId(), c.value.typeId());
        EXPECT_EQ(r.value, c.value);
        // ... and the binary writer carries it back unchanged.
        const PlistResult again = readPlist(writePlist(c.value, PlistFormat::Binary, vb::kOwnPlistBound));
        ASSERT_TRUE(again.ok()) << again.error.toStdString();
        EXPECT_EQ(again.value, c.value);
    }
    // 2^100 has no 64-bit form: an error, not a wrong number.
    const QByteArray huge = QByteArray("\x14\0\0\0\x10", 5) + QByteArray(12, '\0');
    EXPECT_FALSE(readPlist(binaryObjects({huge})).ok());
    // A dictionary key that is no string.
    EXPECT_FALSE(readPlist(binaryObjects({QByteArray("\xd1\x01\x02", 3), "\x10\x01", "\x10\x02"})).ok());
}

namespace {

int valueCount(const QVariant& v) {
    int n = 1;
    for (const QVariant& e : v.toList()) n += valueCount(e);
    return n;
}

}  // namespace

TEST(Plist, HostileBinaryShapesAreErrorsNotCrashes) {
    // Nesting far beyond any real list must not exhaust the stack.
    const PlistResult deep = readPlist(binaryArrays(200000, [](quint32 i) { return QList<quint32>{i + 1}; }));
    EXPECT_FALSE(deep.ok());
    EXPECT_FALSE(deep.value.isValid());
    // Arrays that each hold the next one twice: a few hundred bytes that would
    // unfold into 2^60 values.
    const PlistResult wide = readPlist(binaryArrays(60, [](quint32 i) { return QList<quint32>{i + 1, i + 1}; }));
    EXPECT_FALSE(wide.ok());
    // A little under 2^23 values: refused as well, not unfolded first.
    EXPECT_FALSE(readPlist(binaryArrays(23, [](quint32 i) { return QList<quint32>{i + 1, i + 1}; })).ok());
    // An array holding itself.
    EXPECT_FALSE(readPlist(binaryArrays(2, [](quint32) { return QList<quint32>{0}; })).ok());
    // Shared values within reason, and ordinary nesting, still read.
    const PlistResult shared = readPlist(binaryArrays(8, [](quint32 i) { return QList<quint32>{i + 1, i + 1}; }));
    ASSERT_TRUE(shared.ok()) << shared.error.toStdString();
    EXPECT_EQ(shared.value.toList().size(), 2);
    EXPECT_EQ(valueCount(shared.value), 255);
    const PlistResult nested = readPlist(binaryArrays(100, [](quint32 i) { return QList<quint32>{i + 1}; }));
    ASSERT_TRUE(nested.ok()) << nested.error.toStdString();
    QVariant v = nested.value;
    int depth = 0;
    while (!v.toList().isEmpty()) v = v.toList().first(), ++depth;
    EXPECT_EQ(depth, 99);
}

TEST(Plist, WritingBackStaysWithinTheBoundOfTheInput) {
    // A few hundred bytes whose arrays each hold the next one twice: half a
    // million values once read, far more bytes than the file in either form.
    const QByteArray bomb = binaryArrays(19, [](quint32 i) { return QList<quint32>{i + 1, i + 1}; });
    const PlistResult read = readPlist(bomb);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        QString error;
        EXPECT_TRUE(writePlist(read.value, format, plistWriteBound(bomb.size()), &error).isEmpty());
        EXPECT_TRUE(error.contains("larger than")) << error.toStdString();
    }
    QTemporaryDir dir;
    EXPECT_FALSE(
        writePlistFile(dir.path() + "/bomb.plist", read.value, PlistFormat::Xml, plistWriteBound(bomb.size())));
    EXPECT_FALSE(QFile::exists(dir.path() + "/bomb.plist"));

    // An ordinary list, its keys and values repeated as a binary list shares
    // them, rewrites in either form within the bound of its binary size.
    QVariantList apps;
    for (int i = 0; i < 2000; ++i)
        apps.append(QVariantMap{{"CFBundleIdentifier", "com.example.app"}, {"CFBundleVersion", "1.0"}, {"Index", i}});
    const QByteArray binary = writePlist(apps, PlistFormat::Binary, vb::kOwnPlistBound);
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary})
        EXPECT_EQ(readPlist(writePlist(apps, format, plistWriteBound(binary.size()))).value, QVariant(apps));
}

// The least size of a value is counted before anything is written, so a value
// that unfolds past the bound is refused before it is written out (the time
// it takes is the plist benchmark's): a list of 200 references to
// one 1 MB string (the bound of its 1 MB file is 65 MB), and a 131-byte list of
// arrays each holding the next twice (a million values). A refused file stays
// as it was, and the refusal is logged.
TEST(Plist, WritesRefuseAnUnfoldingValueAtOnceAndLeaveTheFile) {
    vb::test::SharedPlist strings;
    const int big = strings.string(QByteArray(1 << 20, 's'));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"one string shared", strings.bytes(strings.array(QList<int>(200, big)))},
        {"arrays doubling", binaryArrays(19,
                                         [](quint32 i) {
                                             return QList<quint32>{i + 1, i + 1};
                                         })},
    };
    QTemporaryDir dir;
    const QString path = dir.path() + "/kept.plist";
    ASSERT_TRUE(writePlistFile(path, QVariantMap{{"k", 1}}, PlistFormat::Xml, kOwnPlistBound));
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlistResult read = readPlist(c.bytes);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.bytesRead, c.bytes.size());
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            QString error;
            EXPECT_TRUE(writePlist(read.value, format, plistWriteBound(read.bytesRead), &error).isEmpty());
            EXPECT_TRUE(error.contains("larger than")) << error.toStdString();
            vb::LogCapture log;
            EXPECT_FALSE(writePlistFileKeepingText(path, read.value, plistWriteBound(read.bytesRead)));
            EXPECT_TRUE(log.contains("not writing")) << log.lines().join("\n").toStdString();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
        }
    }
    // No bound, no write.
    QString error;
    EXPECT_TRUE(writePlist(QVariantMap{{"k", 1}}, PlistFormat::Xml, 0, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(Plist, FilesAreWrittenAtomicallyAndMissingFilesAreErrors) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/a/b/test.plist";
    ASSERT_TRUE(writePlistFile(path, QVariantMap{{"k", 1}}, vb::PlistFormat::Xml, vb::kOwnPlistBound));
    EXPECT_EQ(readPlistDict(path).value("k").toLongLong(), 1);
    EXPECT_FALSE(readPlistFile(dir.path() + "/missing.plist").ok());
    EXPECT_TRUE(readPlistDict(dir.path() + "/missing.plist").isEmpty());

    // A value that is no property-list form is refused and leaves the old file intact.
    QString error;
    EXPECT_FALSE(writePlistFile(path, QVariantMap{{"bad", QVariant::fromValue(QPointF(1, 2))}}, PlistFormat::Xml,
                                vb::kOwnPlistBound, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readPlistDict(path).value("k").toLongLong(), 1);
    EXPECT_FALSE(isPlistValue(QVariant()));
    EXPECT_TRUE(isPlistValue(QStringList{"a", "b"}));
}
