#include <gtest/gtest.h>

#include <QDateTime>
#include <QPointF>
#include <QTemporaryDir>
#include <limits>

#include "platform/values/plist.h"

using namespace vb;

namespace {

QVariantMap sample() {
    return {
        {"string", QStringLiteral("héllo <&> \"quoted\"")},
        {"empty", QString()},
        {"negative", qint64(-42)},
        {"bigSigned", std::numeric_limits<qint64>::max()},
        {"bigUnsigned", quint64(std::numeric_limits<quint64>::max())},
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
        const QByteArray bytes = writePlist(sample(), format, &error);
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
}

TEST(Plist, MalformedInputIsAnErrorValue) {
    const QByteArray cases[] = {
        "",
        "not a plist",
        "<plist><dict><key>a</key></dict></plist>",               // key without value
        "<plist><dict><string>x</string></dict></plist>",         // value without key
        "<plist><integer>12x</integer></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><dict><key>a</key><string>b</string>",            // truncated
        "<plist><unknown/></plist>",
        "<plist><array><string>a</string>stray text</array></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        QByteArray("bplist00\xd1\x01\x02", 11),                    // truncated binary
        QByteArray("bplist00") + QByteArray(64, '\xff'),
    };
    for (const QByteArray& c : cases) {
        SCOPED_TRACE(c.toStdString());
        const PlistResult r = readPlist(c);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.value.isValid());
    }
}

TEST(Plist, FilesAreWrittenAtomicallyAndMissingFilesAreErrors) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/a/b/test.plist";
    ASSERT_TRUE(writePlistFile(path, QVariantMap{{"k", 1}}));
    EXPECT_EQ(readPlistDict(path).value("k").toLongLong(), 1);
    EXPECT_FALSE(readPlistFile(dir.path() + "/missing.plist").ok());
    EXPECT_TRUE(readPlistDict(dir.path() + "/missing.plist").isEmpty());

    // A value that is no property-list form is refused and leaves the old file intact.
    QString error;
    EXPECT_FALSE(writePlistFile(path, QVariantMap{{"bad", QVariant::fromValue(QPointF(1, 2))}},
                                PlistFormat::Xml, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readPlistDict(path).value("k").toLongLong(), 1);
    EXPECT_FALSE(isPlistValue(QVariant()));
    EXPECT_TRUE(isPlistValue(QStringList{"a", "b"}));
}
