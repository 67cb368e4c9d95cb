// The digest value: published test vectors, text form, equality across kinds,
// copies and archives (including a short stored value).
#include "QxCommon/HashValue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Checks a digest value from creation to storage: known digests from each way of making one, then
// equality, copies and the keyed archive. A table gives each of the four known kinds one row with
// pointers to its two factories, so a single loop can put all kinds through the same checks. The
// later tests edit the archive's top dictionary by hand and decode it again, to pin what odd
// stored bytes and kinds turn into. The tests share only constant data, so they can run in any
// order.
struct Vector {
    int32_t type;
    std::shared_ptr<HashValue> (*fromBytes)(const void*, uint32_t);
    std::shared_ptr<HashValue> (*fromData)(const QByteArray&);
    const char* abc;
    const char* empty;
};

// The digests of "abc" and of no bytes, in the lower-case hex that description() must give. A
// row's kind also serves as an index into the length table of the first test, so the kinds here
// have to stay within 0 to 3.
const std::array<Vector, 4> kVectors{{
    {HashValue::kHashMD5, &HashValue::initHashValueMD5HashWithBytes, &HashValue::md5HashWithData,
     "900150983cd24fb0d6963f7d28e17f72", "d41d8cd98f00b204e9800998ecf8427e"},
    {HashValue::kHashSha1, &HashValue::initSha1HashWithBytes, &HashValue::sha1HashWithData,
     "a9993e364706816aba3e25717850c26c9cd0d89d", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {HashValue::kHashSha256, &HashValue::initSha256HashWithBytes, &HashValue::sha256HashWithData,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {HashValue::kHashSha512, &HashValue::initSha512HashWithBytes, &HashValue::sha512HashWithData,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
}};

// Looks from the given index to the end of the fixed buffer. When the index equals the buffer
// size, as for a full SHA-512 digest, the loop does not run and the answer is true.
bool restIsZero(const HashValue& h, int from) {
    for (int i = from; i < HashValue::kValueSize; ++i)
        if (h.value()[i] != 0) return false;
    return true;
}

TEST(HashValue, PublishedVectorsFromEveryEntryPoint) {
    const QByteArray abc("abc");
    // Hex lengths by kind, two characters a byte: MD5's 16 bytes print as 32 characters, SHA-512's
    // 64 bytes as 128.
    const int lengths[] = {32, 40, 64, 128};
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.type);
        const auto fromBytes = v.fromBytes(abc.constData(), 3);
        const auto fromData = v.fromData(abc);
        const auto generic = HashValue::hashWithData(abc.constData(), 3, v.type);
        for (const auto& h : {fromBytes, fromData, generic}) {
            ASSERT_TRUE(h);
            EXPECT_EQ(h->type(), v.type);
            EXPECT_EQ(h->description(), QLatin1String(v.abc));
            EXPECT_EQ(h->description().size(), lengths[v.type]);
            // A shorter digest must leave zeros behind it, since the whole buffer is what gets
            // archived and compared.
            EXPECT_TRUE(restIsZero(*h, HashValue::digestLength(v.type)));
        }
        // No bytes at all, from a pointer with length 0, from empty data and from null.
        EXPECT_EQ(v.fromBytes(abc.constData(), 0)->description(), QLatin1String(v.empty));
        EXPECT_EQ(v.fromData(QByteArray())->description(), QLatin1String(v.empty));
        // With a null pointer the length of 5 must be ignored, not read.
        EXPECT_EQ(v.fromBytes(nullptr, 5)->description(), QLatin1String(v.empty));
    }
}

TEST(HashValue, UnknownKinds) {
    // One kind on each side of the known range 0 to 3, and one far outside it.
    for (int32_t kind : {4, -1, 99}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(HashValue::hashWithData("abc", 3, kind), nullptr);
        // A buffer of an unknown kind copies nothing, keeps the kind and prints 16 bytes.
        unsigned char buffer[64];
        // A non-zero fill, so that zeros in the value prove nothing was copied from here.
        std::memset(buffer, 0xab, sizeof buffer);
        const auto h = HashValue::initWithBuffer(buffer, kind);
        EXPECT_EQ(h->type(), kind);
        EXPECT_TRUE(restIsZero(*h, 0));
        EXPECT_EQ(h->description(), QString(32, QLatin1Char('0')));
    }
}

TEST(HashValue, EqualityNeedsTheSameKindAndAllBytes) {
    unsigned char buffer[64] = {};
    std::memset(buffer, 0x5c, 16);  // leading bytes that every kind copies alike
    const auto md5 = HashValue::initWithBuffer(buffer, HashValue::kHashMD5);
    for (int32_t other : {HashValue::kHashSha1, HashValue::kHashSha256, HashValue::kHashSha512}) {
        const auto h = HashValue::initWithBuffer(buffer, other);
        // MD5 takes 16 bytes of the buffer and the others take more, but everything after byte 15
        // is zero, so the values end up identical. This confirms it, which leaves the kind as the
        // only thing isEqual can tell them apart by.
        ASSERT_EQ(std::memcmp(h->value(), md5->value(), 64), 0);
        EXPECT_FALSE(h->isEqual(md5));
        EXPECT_FALSE(md5->isEqual(h));
    }
    EXPECT_FALSE(md5->isEqual(nullptr));

    unsigned char a[64], b[64];
    // The products wrap at 256: the last one is 63 * 7 = 441, stored as 185, and the flip below
    // makes it 184 in b. The arrays differ in that one bit of the last byte.
    for (int i = 0; i < 64; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7);
    b[63] ^= 1;
    // SHA-512 is needed here because its digest reaches byte 63; a shorter kind would not copy the
    // byte that differs.
    const auto sa = HashValue::initWithBuffer(a, HashValue::kHashSha512);
    const auto sb = HashValue::initWithBuffer(b, HashValue::kHashSha512);
    EXPECT_FALSE(sa->isEqual(sb));
    EXPECT_NE(sa->description(), sb->description());
    EXPECT_TRUE(sa->isEqual(HashValue::initWithBuffer(a, HashValue::kHashSha512)));
    EXPECT_EQ(sa->hash(), sb->hash());  // the hash reads the leading bytes only
}

TEST(HashValue, CopiesAndArchivesKeepTheValue) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.type);
        const auto h = v.fromData(QByteArray("velbrin"));
        const auto copy = h->copy();
        // The copy must be a separate object, otherwise the equality checks below would compare a
        // value with itself.
        EXPECT_NE(copy.get(), h.get());
        EXPECT_TRUE(copy->isEqual(h));
        EXPECT_EQ(copy->description(), h->description());
        EXPECT_EQ(copy->hash(), h->hash());

        QString error;
        const QByteArray bytes = vb::archivedData(h, vb::PlistFormat::Binary, &error);
        ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
        const auto back = vb::unarchiveObject<HashValue>(bytes, {"HashValue"}, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_TRUE(back->isEqual(h));
        EXPECT_EQ(back->description(), h->description());
    }
}

TEST(HashValue, ArchiveStoresAllBytesUnderValueAndType) {
    const auto h = HashValue::sha1HashWithData("abc");
    const QVariantMap archive = vb::archiveDictionary(vb::archivableValue(h));
    const QVariantMap top = archive.value("$top").toMap();
    EXPECT_EQ(top.value("$class").toString(), "HashValue");
    EXPECT_EQ(top.value("type").toLongLong(), 1);
    const QByteArray stored = top.value("value").toByteArray();
    // A SHA-1 digest has 20 bytes, yet the full buffer is stored, zeros included.
    ASSERT_EQ(stored.size(), 64);
    EXPECT_EQ(stored.left(20).toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HashValue, DecodingShortAndLongStoredValues) {
    QVariantMap archive = vb::archiveDictionary(vb::archivableValue(HashValue::sha512HashWithData("abc")));
    // Decodes the archive with its stored bytes replaced and its kind left at SHA-512. The maps
    // are values, so the edited top dictionary has to be put back into a copy, and the original
    // stays fit for the next call.
    auto decodeWith = [&](const QByteArray& stored) {
        QVariantMap top = archive.value("$top").toMap();
        top.insert("value", stored);
        QVariantMap changed = archive;
        changed.insert("$top", top);
        QString error;
        auto v = vb::archivableFrom<HashValue>(vb::unarchiveDictionary(changed, {"HashValue"}, &error));
        // A fatal assertion cannot be used in a lambda that returns a value, so this one only
        // records the failure and each caller asserts again before using the pointer.
        EXPECT_TRUE(v) << error.toStdString();
        return v;
    };

    const QByteArray short48(48, '\x11');
    const auto shortValue = decodeWith(short48);
    ASSERT_TRUE(shortValue);
    EXPECT_EQ(shortValue->type(), HashValue::kHashSha512);
    EXPECT_EQ(std::memcmp(shortValue->value(), short48.constData(), 48), 0);
    EXPECT_TRUE(restIsZero(*shortValue, 48));
    // The 48 stored bytes print as 96 characters, and the 16 missing ones as 32 zeros, which makes
    // the usual 128 for SHA-512.
    EXPECT_EQ(shortValue->description(), QString(short48.toHex()) + QString(32, QLatin1Char('0')));

    QByteArray long80(80, '\x22');
    const auto longValue = decodeWith(long80);
    ASSERT_TRUE(longValue);
    // Of the 80 stored bytes the first 64 are kept and the other 16 dropped.
    EXPECT_EQ(std::memcmp(longValue->value(), long80.constData(), 64), 0);

    const auto empty = decodeWith(QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(restIsZero(*empty, 0));
}

TEST(HashValue, StoredKindsOutside32BitsGiveNothing) {
    const QVariantMap archive = vb::archiveDictionary(vb::archivableValue(HashValue::md5HashWithData("abc")));
    auto decodeWith = [&archive](const QVariant& type) {
        QVariantMap top = archive.value("$top").toMap();
        top.insert("type", type);
        QVariantMap changed = archive;
        changed.insert("$top", top);
        QString error;
        return vb::archivableFrom<HashValue>(vb::unarchiveDictionary(changed, {"HashValue"}, &error));
    };
    // The refused numbers would pass for other kinds if they were cut to 32 bits: 2^32 + 2 would
    // become 2, which is SHA-256, and 2^32 would become 0, which is MD5. The last two rows are the
    // limits that still fit.
    struct Case {
        qint64 stored;
        bool decodes;
    } cases[] = {
        {(qint64(1) << 32) + HashValue::kHashSha256, false},
        {qint64(1) << 32, false},
        {qint64(INT32_MAX) + 1, false},
        {qint64(INT32_MIN) - 1, false},
        {INT64_MIN, false},
        {INT32_MAX, true},  // an unknown kind that fits is kept as stored
        {INT32_MIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto decoded = decodeWith(QVariant(c.stored));
        ASSERT_EQ(bool(decoded), c.decodes);
        // The refused rows give a null pointer, so the kind can be read only when something was
        // decoded.
        if (decoded) {
            EXPECT_EQ(decoded->type(), c.stored);
        }
    }
}

// Text in place of the bytes is refused while the dictionary is being decoded, with an error
// message, unlike a short or empty byte value, which is accepted and filled with zeros.
TEST(HashValue, ArchiveWithAValueOfTheWrongTypeGivesNothing) {
    QVariantMap archive = vb::archiveDictionary(vb::archivableValue(HashValue::md5HashWithData("abc")));
    QVariantMap top = archive.value("$top").toMap();
    top.insert("value", QStringLiteral("not data"));
    archive.insert("$top", top);
    QString error;
    EXPECT_FALSE(vb::unarchiveDictionary(archive, {"HashValue"}, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
