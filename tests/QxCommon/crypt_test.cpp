// The stored-value cipher against the openssl command: the built-in key, the
// caller-key overlay, the text lengths and padding, base64, and every failure
// answering null.
#include "QxCommon/QxCrypt.h"
#include "tests/support/printers.h"

#include "tests/support/openssl_command.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The built-in key as the stored values were made with; the initialisation
// vector is its first eight bytes.
const QByteArray kBuiltInKey = QByteArray::fromHex(
    "6f8d04b2e7913c5a"
    "5db23f69a4081ec7"
    "36c8a1f4705d9b2e");

// Runs `openssl enc -des-ede3-cbc` over the bytes with the 24-byte key and the
// built-in IV. Null when the command fails (as it does on a bad padding).
QByteArray openssl(const QByteArray& input, const QByteArray& key, bool decrypt = false) {
    QStringList args{"-des-ede3-cbc", "-K", QString::fromLatin1(key.toHex()), "-iv",
                     QString::fromLatin1(kBuiltInKey.left(8).toHex())};
    if (decrypt) args << "-d";
    return vb::test::opensslEnc(args, input);
}

QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

TEST(QxCrypt, EnciphersAsOpensslWithTheBuiltInKey) {
    struct Case {
        QString text;
        int length;
        const char* ending;
    };
    const Case cases[] = {
        {"a", 12, "="},
        {"abcdefg", 12, "="},
        {"abcdefgh", 24, "=="},
        {"/Applications/Mail.app", 32, ""},
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9"), 12, "="},  // 6 UTF-8 bytes
        {QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x9c\x93 \xe6\x97\xa5"), 24, "=="},
        {QString::fromUtf8("\xef\xbb\xbf"
                           "bom"),
         12, "="},  // a leading byte-order mark is text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QByteArray expected = openssl(c.text.toUtf8(), kBuiltInKey);
        ASSERT_FALSE(expected.isEmpty()) << "the openssl command failed";
        const QString cipher = qxEncryptString(c.text);
        EXPECT_EQ(cipher, base64(expected));
        EXPECT_EQ(cipher.size(), c.length);
        EXPECT_TRUE(cipher.endsWith(QLatin1String(c.ending)));
        if (QLatin1String(c.ending).isEmpty()) {
            EXPECT_FALSE(cipher.endsWith('='));
        }
        EXPECT_EQ(qxEncryptString(c.text), cipher);  // deterministic
        EXPECT_EQ(qxDecryptString(cipher), c.text);
        EXPECT_EQ(QxCrypt(c.text, true, QString(), 0), cipher);
    }
}

TEST(QxCrypt, DeciphersWhatOpensslEnciphered) {
    const QString text = QString::fromUtf8("/Users/\xc3\xa5sa/Downloads/\xe2\x82\xac.dmg");
    EXPECT_EQ(qxDecryptString(base64(openssl(text.toUtf8(), kBuiltInKey))), text);
    // The enciphered empty text is one padding block: it deciphers to an empty
    // text, not to nil.
    const QByteArray padBlock = openssl(QByteArray(), kBuiltInKey);
    ASSERT_EQ(padBlock.size(), 8);
    const QByteArray plain = QxCryptInter(padBlock, false, QByteArray(), 0);
    EXPECT_FALSE(plain.isNull());
    EXPECT_TRUE(plain.isEmpty());
    const QString text0 = qxDecryptString(base64(padBlock));
    EXPECT_FALSE(text0.isNull());
    EXPECT_TRUE(text0.isEmpty());
}

TEST(QxCrypt, CallerKeyOverlaysTheBuiltInKeyFromTheStart) {
    const QByteArray plain("/Library/Application Support");
    struct Case {
        const char* name;
        QByteArray callerKey;
        QByteArray effectiveKey;
    };
    const QByteArray long30("0123456789abcdefghijklmnopqrst");
    const Case cases[] = {
        {"none", QByteArray(), kBuiltInKey},
        {"empty", QByteArray(""), kBuiltInKey},
        {"three bytes", QByteArray("abc"), QByteArray("abc") + kBuiltInKey.mid(3)},
        {"23 bytes", long30.left(23), long30.left(23) + kBuiltInKey.mid(23)},
        {"24 bytes", long30.left(24), long30.left(24)},
        {"30 bytes", long30, long30.left(24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = openssl(plain, c.effectiveKey);
        ASSERT_EQ(expected.size(), 32);
        EXPECT_EQ(QxCryptInter(plain, true, c.callerKey, 0), expected);
        EXPECT_EQ(QxCryptInter(expected, false, c.callerKey, 0), plain);
        // Through the text interface the key is the key text's UTF-8 bytes.
        const QString key = QString::fromUtf8(c.callerKey);
        const QString cipher = QxCrypt(QString::fromUtf8(plain), true, key, 0);
        EXPECT_EQ(cipher, base64(expected));
        EXPECT_EQ(QxCrypt(cipher, false, key, 0), QString::fromUtf8(plain));
    }
    // A non-ASCII key counts by its UTF-8 bytes ("é" is two).
    const QByteArray utf8Key = QString::fromUtf8("\xc3\xa9").toUtf8();
    EXPECT_EQ(QxCrypt(QString::fromUtf8(plain), true, QString::fromUtf8(utf8Key), 0),
              base64(openssl(plain, utf8Key + kBuiltInKey.mid(2))));
}

TEST(QxCrypt, EveryFailureIsNull) {
    const QString good = qxEncryptString("secret-free text");
    ASSERT_FALSE(good.isNull());
    const QString otherKey = QxCrypt("secret-free text", true, "another key", 0);
    // Bytes that are not UTF-8, enciphered properly.
    const QString notUtf8 = base64(openssl(QByteArray("\xff\xfe\xc3", 3), kBuiltInKey));
    ASSERT_EQ(notUtf8.size(), 12);
    // A damaged last block breaks the padding.
    QString damaged = good;
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        QString cipher;
    };
    const Case cases[] = {
        {"nil", QString()},        {"empty", QString("")},  {"length 3", "QUJ"},
        {"length 13", good + "A"}, {"three bytes", "QUJD"}, {"twelve bytes", "QUJDREVGR0hJSktM"},
        {"another key", otherKey}, {"not UTF-8", notUtf8},  {"damaged", damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(qxDecryptString(c.cipher).isNull());
    }
    EXPECT_TRUE(qxEncryptString(QString()).isNull());
    EXPECT_TRUE(qxEncryptString(QString("")).isNull());

    // Only mode 0 does anything.
    EXPECT_TRUE(QxCrypt("text", true, QString(), 1).isNull());
    EXPECT_TRUE(QxCrypt(good, false, QString(), -1).isNull());
    EXPECT_TRUE(QxCryptInter("text", true, QByteArray(), 2).isNull());
    EXPECT_EQ(QxCrypt(good, false, QString(), 0), "secret-free text");
}

TEST(QxCrypt, Base64) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("f"), "Zg=="},
        {QByteArray("fo"), "Zm8="},
        {QByteArray("foo"), "Zm9v"},
        {QByteArray("foobar"), "Zm9vYmFy"},
        {QByteArray("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QxEncodeBase64(c.bytes), c.text);
        EXPECT_EQ(QxDecodeBase64(c.text), c.bytes);
    }
    const QString empty = QxEncodeBase64(QByteArray());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    // No line breaks, however long.
    EXPECT_EQ(QxEncodeBase64(QByteArray(300, 'x')).size(), 400);
    EXPECT_FALSE(QxEncodeBase64(QByteArray(300, 'x')).contains('\n'));

    for (const QString& bad : {QString(), QString(""), QString("Zg="), QString("Zm9vY")})
        EXPECT_TRUE(QxDecodeBase64(bad).isNull()) << bad.toStdString();
    // Each group of four stands alone; padding cuts its own group only.
    EXPECT_EQ(QxDecodeBase64("Zg==Zm8="), QByteArray("ffo"));
    // Characters outside the alphabet are not refused here (they count as "A").
    EXPECT_EQ(QxDecodeBase64("Z!=="), QxDecodeBase64("ZA=="));
    EXPECT_EQ(QxDecodeBase64(QString::fromUtf8("\xe2\x82\xac"
                                               "AAA")),
              QByteArray(3, '\0'));
}

}  // namespace
