// The trust list: records enciphered in the defaults, one record per path and
// digest, listing, removal and the scanner's test.

#include "QxSecurity/QxTorjan/QxTrustFileManager.h"

#include <gtest/gtest.h>

#include "QxCommon/QxCrypt.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/host_names.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

// Builds a hit that carries its name, digest and size itself, with no QxTorjanItem attached. This
// is the counterpart of signatureHit, where name and digest sit in an attached record;
// addTrustFile has to find both values in either shape.
QxTorjanResultItemsRef familyHit(const QString& path, const QString& hash, uint64_t size) {
    auto hit = std::make_shared<QxTorjanResultItems>();
    hit->setPath(path);
    hit->setTorjanName("OSX/Flashback");
    hit->setSpec(true);
    hit->setHashCode(hash);
    hit->setFileSize(size);
    return hit;
}

// Name and digest go into a shared QxTorjanItem and are not set on the hit. The size is fixed at
// 1234, the number the first test expects back from the stored record.
QxTorjanResultItemsRef signatureHit(const QString& path, const QString& name, const QString& digest) {
    auto record = std::make_shared<QxTorjanItem>();
    record->setName(name);
    record->setTorjanCode(digest);
    auto hit = std::make_shared<QxTorjanResultItems>();
    hit->setPath(path);
    hit->setTorjanItem(record);
    hit->setFileSize(1234);
    return hit;
}

TEST(QxTrustFileManager, StoresEncipheredRecordsAndListsThemDeciphered) {
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    QxTrustFileManager trust(defaults);
    EXPECT_TRUE(trust.allTrustItems().isEmpty());

    const QString digest = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(trust.addTrustFile(*signatureHit("/Users/tester/a.bin", "Trojan.A", digest)));
    EXPECT_TRUE(trust.addTrustFile(*familyHit("/Users/tester/.jupdate", "fedcba", 7)));

    // The array is read straight from the defaults because allTrustItems deciphers path and name,
    // and so could not show that they are stored enciphered.
    const QVariantList stored = defaults.arrayForKey("TrustFileKey");
    ASSERT_EQ(stored.size(), 2);
    const QVariantMap first = stored[0].toMap();
    EXPECT_NE(first.value("TrustFilePath").toString(), "/Users/tester/a.bin");
    // Comparing with a fresh encryption works only while the cipher gives the same output for the
    // same text; a random salt would break this line but not the decrypting checks below.
    EXPECT_EQ(first.value("TrustFilePath").toString(), qxEncryptString("/Users/tester/a.bin"));
    EXPECT_EQ(qxDecryptString(first.value("TrustTrojanName").toString()), "Trojan.A");
    EXPECT_EQ(qxDecryptString(first.value("TrustFileHash").toString()), digest);
    EXPECT_EQ(first.value("TrustFileSize").toLongLong(), 1234);

    // The listing is in mixed form: path and name come back as plain text, the digest still
    // enciphered. A caller that wants to compare digests has to decipher it first.
    const QList<QVariantMap> items = trust.allTrustItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].value("TrustFilePath").toString(), "/Users/tester/a.bin");
    EXPECT_EQ(items[0].value("TrustTrojanName").toString(), "Trojan.A");
    EXPECT_EQ(items[0].value("TrustFileHash").toString(), qxEncryptString(digest));  // left enciphered
    // A family hit is recorded with its family name.
    EXPECT_EQ(items[1].value("TrustTrojanName").toString(), "OSX/Flashback");
    EXPECT_EQ(items[1].value("TrustFileSize").toLongLong(), 7);

    // The digest is passed in plain form although the record holds it enciphered. Path and digest
    // must both match: another digest, another path or a null digest each give false.
    EXPECT_TRUE(trust.isTrusted("/Users/tester/a.bin", digest));
    EXPECT_FALSE(trust.isTrusted("/Users/tester/a.bin", "other"));
    EXPECT_FALSE(trust.isTrusted("/Users/tester/moved.bin", digest));
    EXPECT_FALSE(trust.isTrusted("/Users/tester/a.bin", QString()));
}

TEST(QxTrustFileManager, TrustingTwiceKeepsOneRecordAndRemovalKeepsTheOrder) {
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    QxTrustFileManager trust(defaults);
    EXPECT_TRUE(trust.addTrustFile(*familyHit("/Users/tester/one", "h1", 1)));
    // The result tells whether a record was added. Path and digest together form the key, so "one"
    // with h1 is refused the second time while "one" with h2 goes in: five calls leave four
    // records.
    EXPECT_FALSE(trust.addTrustFile(*familyHit("/Users/tester/one", "h1", 1)));
    // The same path with other content is another record.
    EXPECT_TRUE(trust.addTrustFile(*familyHit("/Users/tester/one", "h2", 1)));
    EXPECT_TRUE(trust.addTrustFile(*familyHit("/Users/tester/two", "h3", 2)));
    EXPECT_TRUE(trust.addTrustFile(*familyHit("/Users/tester/three", "h4", 3)));
    ASSERT_EQ(trust.allTrustItems().size(), 4);

    trust.removeTrustFile("/Users/tester/two");
    // An unknown path is a no-op. Four records less "two" leave three, still in the order they
    // were added.
    trust.removeTrustFile("/Users/tester/none");
    QStringList paths;
    for (const QVariantMap& item : trust.allTrustItems()) paths << item.value("TrustFilePath").toString();
    EXPECT_EQ(paths, (QStringList{"/Users/tester/one", "/Users/tester/one", "/Users/tester/three"}));
    // Removing a path takes its first record only.
    trust.removeTrustFile("/Users/tester/one");
    // The record for h1 was added first, so it is the one removed, and h2 stays trusted under the
    // same path.
    EXPECT_FALSE(trust.isTrusted("/Users/tester/one", "h1"));
    EXPECT_TRUE(trust.isTrusted("/Users/tester/one", "h2"));
}

// The list keeps paths as text: a name that is not valid UTF-8 is not trusted
// (it would be kept as the name with "?" for its stray byte), and a file of
// that other name is not trusted by the attempt.
TEST(QxTrustFileManager, NamesThatAreNotValidUtf8AreNotTrusted) {
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    QxTrustFileManager trust(defaults);
    // The byte 0xff cannot occur in valid UTF-8. The hex escape ends at "h" because that is no hex
    // digit; a name starting with a to f would be swallowed into the escape.
    const QString odd = "/Users/tester/" + vb::decodeHostName("\xffhidden");
    EXPECT_FALSE(trust.addTrustFile(*familyHit(odd, "h1", 1)));
    EXPECT_TRUE(trust.allTrustItems().isEmpty());
    EXPECT_FALSE(trust.isTrusted(odd, "h1"));
    // This would be true if the odd name had been stored in its lossy form, letting a different
    // file inherit the trust.
    EXPECT_FALSE(trust.isTrusted("/Users/tester/?hidden", "h1"));
}

// The same cipher text in another valid encoding: the unused low bits of the
// last base64 digit before "==" set.
QString otherEncoding(const QString& stored) {
    static const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Text ending in "==" has one byte in its last group: two digits carry 12 bits, of which the
    // low 4 are unused. With other padding the change below would alter the data.
    EXPECT_TRUE(stored.endsWith("==")) << stored.toStdString();
    QString out = stored;
    const qsizetype at = out.size() - 3;
    // Flipping bits 0 and 2 touches only the unused bits, so the text differs but decodes to the
    // same bytes. A last digit "Q" (16) becomes "V" (21), for example. Since 0x5 is below 64, the
    // index stays inside the alphabet.
    out[at] = alphabet[alphabet.indexOf(out[at]) ^ 0x5];
    return out;
}

TEST(QxTrustFileManager, RecordsAreComparedDeciphered) {
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    const QString path = "/tmp/a.bin";  // 16 cipher bytes: the text ends in "=="
    const QString digest = "0123456789abcdef0123456789abcdef";
    const QVariantMap record{{"TrustFilePath", otherEncoding(qxEncryptString(path))},
                             {"TrustTrojanName", qxEncryptString("Trojan.A")},
                             {"TrustFileHash", otherEncoding(qxEncryptString(digest))},
                             {"TrustFileSize", 3}};
    // These three checks guard the setup: the stored text must differ from a fresh encryption and
    // still decipher to the same values. Otherwise the test would also pass with a plain
    // comparison of cipher texts.
    ASSERT_NE(record.value("TrustFilePath").toString(), qxEncryptString(path));
    ASSERT_EQ(qxDecryptString(record.value("TrustFilePath").toString()), path);
    ASSERT_EQ(qxDecryptString(record.value("TrustFileHash").toString()), digest);
    defaults.setObject(QVariantList{record}, "TrustFileKey");

    QxTrustFileManager trust(defaults);
    EXPECT_TRUE(trust.isTrusted(path, digest));
    EXPECT_FALSE(trust.isTrusted(path, "fedcba9876543210fedcba9876543210"));
    // The duplicate test and the removal below must decipher too: comparing cipher texts would add
    // a second record here and then leave this one in place.
    EXPECT_FALSE(trust.addTrustFile(*signatureHit(path, "Trojan.A", digest)));  // already there
    trust.removeTrustFile(path);
    EXPECT_TRUE(trust.allTrustItems().isEmpty());
}

TEST(QxTrustFileManager, UnreadableRecordsAreLeftOutOfTheListing) {
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    defaults.setObject(QVariantList{QVariantMap{{"TrustFilePath", "not enciphered"}, {"TrustFileSize", 3}}},
                       "TrustFileKey");
    QxTrustFileManager trust(defaults);
    const QList<QVariantMap> items = trust.allTrustItems();
    // The record itself is still listed; only the path that cannot be deciphered is missing from
    // its map. Users of the listing therefore have to allow for an absent TrustFilePath.
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(items[0].contains("TrustFilePath"));
    EXPECT_EQ(items[0].value("TrustFileSize").toInt(), 3);
    // A key holding no array reads as an empty list.
    defaults.setObject("text", "TrustFileKey");
    // The value was replaced after the manager was built, so the listing has to follow the current
    // defaults and not a copy taken at construction.
    EXPECT_TRUE(trust.allTrustItems().isEmpty());
    // Adding replaces the text value with a proper array, so the list recovers from a value of the
    // wrong type.
    EXPECT_TRUE(trust.addTrustFile(*familyHit("/Users/tester/x", "h", 1)));
    EXPECT_EQ(trust.allTrustItems().size(), 1);
}

}  // namespace
