// Reading the Mac's keyed archives: plain values through UIDs in both
// property-list forms, and every way an archive is refused.
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/values/mac_keyed_archive.h"
#include "platform/values/plist.h"

namespace vb {
namespace {

// A reference to another object: the index is a position in the archive's "$objects" list, so
// uid(0) points at the "$null" entry that opens each list built here.
QVariant uid(qint64 index) { return QVariantMap{{"CF$UID", index}}; }
// The class entry that an object's "$class" reference leads to. The name decides whether the
// object is read as a plain value: "NSDate" is, "NSURL" is refused.
QVariantMap classNamed(const QString& name) {
    return {{"$classname", name}, {"$classes", QVariantList{name, "NSObject"}}};
}
// Wraps an object list in the outer keys of an archive. The root defaults to 1 because position 0
// is taken by "$null".
QVariantMap archive(const QVariantList& objects, qint64 root = 1) {
    return {{"$archiver", "NSKeyedArchiver"},
            {"$version", 100000},
            {"$top", QVariantMap{{"root", uid(root)}}},
            {"$objects", objects}};
}
// Elements are passed as references, not values, and classUid must be the position at which the
// caller puts the class entry; adding objects in front of that entry means changing the number.
QVariantMap array(const QVariantList& uids, qint64 classUid) {
    return {{"NS.objects", uids}, {"$class", uid(classUid)}};
}

// Written by the Mac's keyed archiver form (binary, with real UID objects):
// [["d", "/Users/tester/Library", "evil.plist"], ["k", "BadAgent"]].
const QByteArray kCleanUpListBinary = QByteArray::fromHex(
    "62706c6973743030d401020304050626295924617263686976657258246f626a656374735424746f70582476657273696f6e"
    "5f100f4e534b657965644172636869766572aa07080f151617181f242555246e756c6cd2090a0b0c5624636c6173735a4e53"
    "2e6f626a656374738006a20d0e80028007d2090a10118006a312131480038004800551645f10152f55736572732f74657374"
    "65722f4c6962726172795a6576696c2e706c697374d2191a1b1c5824636c61737365735a24636c6173736e616d65a31c1d1e"
    "5e4e534d757461626c654172726179574e534172726179584e534f626a656374d2090a20218006a2222380088009516b5842"
    "61644167656e74d1272854726f6f74800112000186a000080011001b0024002900320044004f0055005a0061006c006e0071"
    "00730075007a007c0080008200840086008800a000ab00b000b900c400c800d700df00e800ed00ef00f200f400f600f80101"
    "01040109010b0000000000000201000000000000002a00000000000000000000000000000110");

TEST(MacKeyedArchive, ReadsPlainValuesInBothForms) {
    const QVariant list = unarchiveMacKeyedValue(kCleanUpListBinary);
    EXPECT_EQ(list, QVariant(QVariantList{QVariantList{"d", "/Users/tester/Library", "evil.plist"},
                                          QVariantList{"k", "BadAgent"}}));

    // A dictionary of a string object, data, a date, a number and a shared string.
    const QVariantList objects{
        "$null",
        QVariantMap{{"NS.keys", QVariantList{uid(2), uid(3), uid(4), uid(5)}},
                    {"NS.objects", QVariantList{uid(6), uid(8), uid(10), uid(12)}},
                    {"$class", uid(13)}},
        "text",
        "data",
        "date",
        "number",
        QVariantMap{{"NS.string", QString::fromUtf8("\xc3\xa9t\xc3\xa9")}, {"$class", uid(7)}},
        classNamed("NSMutableString"),
        QVariantMap{{"NS.data", QByteArray("\x00\x01", 2)}, {"$class", uid(9)}},
        classNamed("NSData"),
        QVariantMap{{"NS.time", 86400.5}, {"$class", uid(11)}},
        classNamed("NSDate"),
        qint64(42),
        classNamed("NSDictionary"),
    };
    QString error;
    const QVariant dict =
        unarchiveMacKeyedValue(writePlist(archive(objects), vb::PlistFormat::Xml, vb::kOwnPlistBound), &error);
    ASSERT_TRUE(dict.isValid()) << error.toStdString();
    const QVariantMap map = dict.toMap();
    // Keys and objects pair by position in their two lists: the first key, uid 2, is "text" and
    // goes with uid 6, the string object whose class stands at 7. The last key, uid 5, goes with
    // uid 12, a bare integer that has no class entry.
    EXPECT_EQ(map.value("text"), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(map.value("data"), QByteArray("\x00\x01", 2));
    // NS.time counts seconds from the start of 2001 in UTC. 86400.5 is one day and half a second,
    // and the expected value is midnight of January 2, so the fraction is dropped.
    EXPECT_EQ(map.value("date").toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(map.value("number"), qint64(42));
}

TEST(MacKeyedArchive, RefusesWhatIsNoPlainValue) {
    const QVariantMap arrayClass = classNamed("NSArray");
    // A chain of arrays deeper than the limit, and a lattice that unfolds into 2^40 values.
    QVariantList deep{"$null"};
    // Entry i refers to entry i + 1 and the 80th is empty, a chain of 80 arrays. Class reference 0
    // is only provisional, since the class entry is not in the list yet.
    for (int i = 1; i <= 80; ++i) deep.append(array(i < 80 ? QVariantList{uid(i + 1)} : QVariantList{}, 0));
    deep.append(arrayClass);
    // The class entry now stands at 81, behind "$null" and the 80 arrays, so the arrays are
    // rebuilt with the same elements and that reference.
    for (int i = 1; i <= 80; ++i) deep[i] = array(deep[i].toMap().value("NS.objects").toList(), 81);
    QVariantList wide{"$null"};
    // Arrays 1 to 40 each name the next entry twice, and the 40th names the leaf at 41 twice. The
    // values double at each level, so 43 entries stand for 2^40 leaves; a limit on depth alone
    // would not stop this.
    for (int i = 1; i <= 40; ++i) wide.append(array(QVariantList{uid(i + 1), uid(i + 1)}, 42));
    wide.append("leaf");
    wide.append(arrayClass);

    struct Case {
        const char* name;
        QVariantMap archive;
    };
    // Each row breaks one rule. In "outside", uid 9 points past a list of three entries; in "key
    // no text", the key at uid 3 is the integer 1; in "keys and objects differ", no keys face one
    // object.
    const Case cases[] = {
        {"itself", archive({"$null", array({uid(1)}, 2), arrayClass})},
        {"outside", archive({"$null", array({uid(9)}, 2), arrayClass})},
        {"null element", archive({"$null", array({uid(0)}, 2), arrayClass})},
        {"other class", archive({"$null", QVariantMap{{"NS.base", "x"}, {"$class", uid(2)}}, classNamed("NSURL")})},
        {"no class", archive({"$null", QVariantMap{{"NS.objects", QVariantList{}}}})},
        {"key no text",
         archive(
             {"$null",
              QVariantMap{{"NS.keys", QVariantList{uid(3)}}, {"NS.objects", QVariantList{uid(3)}}, {"$class", uid(2)}},
              classNamed("NSDictionary"), qint64(1)})},
        {"keys and objects differ",
         archive({"$null",
                  QVariantMap{{"NS.keys", QVariantList{}}, {"NS.objects", QVariantList{uid(0)}}, {"$class", uid(2)}},
                  classNamed("NSDictionary")})},
        {"other archiver",
         [] {
             auto a = archive({"$null", "x"});
             a["$archiver"] = "VelbrinKeyedArchive";
             return a;
         }()},
        {"no root",
         [] {
             auto a = archive({"$null", "x"});
             a["$top"] = QVariantMap{{"other", uid(1)}};
             return a;
         }()},
        {"too deep", archive(deep)},
        {"too many", archive(wide)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both forms are tried so that a refusal does not depend on how the list was written.
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            QString error;
            EXPECT_FALSE(unarchiveMacKeyedValue(writePlist(c.archive, format, vb::kOwnPlistBound), &error).isValid());
            EXPECT_FALSE(error.isEmpty());
        }
    }
    EXPECT_FALSE(unarchiveMacKeyedValue("not a property list").isValid());
    // Cutting 40 bytes removes the 32-byte trailer that a binary property list ends with and part
    // of the offset table before it, so the objects can no longer be located.
    EXPECT_FALSE(unarchiveMacKeyedValue(kCleanUpListBinary.left(kCleanUpListBinary.size() - 40)).isValid());
}

}  // namespace
}  // namespace vb
