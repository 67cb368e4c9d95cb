// The web answers' block cipher against the openssl command (DES-CBC with the
// key cut or padded to 8 bytes), and what it refuses.
#include "outside/QxUtility/QxWebUtility.h"

#include "tests/support/openssl_command.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

const QByteArray kIv = QByteArray::fromHex("5e1b09a4c2d7f368");

// `openssl enc -des-cbc` with the 8-byte key; null when the command fails.
QByteArray openssl(const QByteArray& input, const QByteArray& key8, bool decrypt) {
    QStringList args{"-des-cbc",
                     "-provider",
                     "legacy",
                     "-provider",
                     "default",
                     "-K",
                     QString::fromLatin1(key8.toHex()),
                     "-iv",
                     QString::fromLatin1(kIv.toHex())};
    if (decrypt) args << "-d";
    return vb::test::opensslEnc(args, input);
}

TEST(QxWebUtility, KindOneIsDesCbcWithTheKeyCutOrPaddedToEightBytes) {
    struct Case {
        QByteArray key;
        QByteArray key8;
    };
    const Case cases[] = {
        {"VbTrjUpd2013", "VbTrjUpd"},                      // a 12-byte key: its first 8 bytes
        {"abc", QByteArray("abc") + QByteArray(5, '\0')},  // a short key: zero bytes added
    };
    const QByteArray plain = "<plist><array><string>list</string></array></plist>";
    for (const auto& c : cases) {
        const QByteArray cipher = QxWebUtility::cryptorData(plain, c.key, kIv, QxWebUtility::Encrypt, 1);
        const QByteArray expected = openssl(plain, c.key8, false);
        ASSERT_FALSE(expected.isEmpty()) << "the openssl command failed";
        EXPECT_EQ(cipher, expected) << c.key.constData();
        EXPECT_EQ(QxWebUtility::cryptorData(expected, c.key, kIv, QxWebUtility::Decrypt, 1), plain);
    }
    // One whole padding block deciphers to empty bytes, not to a failure.
    const QByteArray empty = QxWebUtility::cryptorData(openssl("", "12345678", false), "12345678", kIv, 1, 1);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
}

TEST(QxWebUtility, RefusesWhatItCannotDo) {
    const QByteArray cipher = QxWebUtility::cryptorData("some list", "key", kIv, QxWebUtility::Encrypt, 1);
    ASSERT_FALSE(cipher.isNull());
    EXPECT_TRUE(QxWebUtility::cryptorData(cipher, "other", kIv, 1, 1).isNull() ||
                QxWebUtility::cryptorData(cipher, "other", kIv, 1, 1) != "some list");
    EXPECT_TRUE(QxWebUtility::cryptorData(cipher.left(cipher.size() - 1), "key", kIv, 1, 1).isNull());
    EXPECT_TRUE(QxWebUtility::cryptorData({}, "key", kIv, 1, 1).isNull());
    EXPECT_TRUE(QxWebUtility::cryptorData(cipher, "key", kIv.left(7), 1, 1).isNull());
    EXPECT_TRUE(QxWebUtility::cryptorData(cipher, "key", kIv, 1, 2).isNull());  // other kinds are not served
    EXPECT_TRUE(QxWebUtility::cryptorData(cipher, "key", kIv, 2, 1).isNull());
}

}  // namespace
