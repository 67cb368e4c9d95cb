// Names that are not valid UTF-8 as exact text, and back.

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/files/tree_size.h"
#include "tests/support/fixture_root.h"

namespace {

// `bytes` read as UTF-8 with every character kept, a leading U+FEFF included;
// nullopt when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.toUtf8() != bytes) return std::nullopt;
    return text;
}

TEST(HostNames, RoundTripsEveryNameExactly) {
    const QByteArray names[] = {
        "plain.log",
        "caf\xc3\xa9.cache",      // valid UTF-8
        "caf\xe9.cache",          // Latin-1: one stray byte
        "caf\xef\xbf\xbd.cache",  // valid: really named with U+FFFD
        "\xff\xfe",               // nothing valid
        "a\xc3",                  // a sequence cut short at the end
        "\xe0\x80\xaf",           // overlong form
        "\xed\xa0\x80",           // an encoded surrogate
        "\xf0\x90\x80\x80\xe9",   // U+10000 (a surrogate pair) then a stray byte
        "\xf4\x90\x80\x80",       // above U+10FFFF
        "\xef\xbb\xbf"
        "evil.bin",  // a leading byte-order mark
        "evil.bin",  // ... reads apart from the name without it
        "\xef\xbb\xbf\xef\xbb\xbf"
        "evil.bin",  // a doubled one
        "\xe9\xef\xbb\xbf"
        "evil.bin",      // one after a stray byte
        "\xef\xbb\xbf",  // nothing but the mark
    };
    QSet<QString> texts;
    for (const QByteArray& bytes : names) {
        const QString text = vb::decodeHostName(bytes);
        EXPECT_EQ(vb::encodeHostName(text), bytes) << bytes.toHex().constData();
        const std::optional<QString> valid = strictUtf8(bytes);
        EXPECT_EQ(vb::hasRawBytes(text), !valid) << bytes.toHex().constData();
        QStringDecoder shown(QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        EXPECT_EQ(vb::showHostName(text), QString(shown.decode(bytes))) << bytes.toHex().constData();
        if (valid) {
            EXPECT_EQ(text, *valid) << bytes.toHex().constData();
        }
        texts.insert(text);
    }
    // Names differing only in their stray bytes, or from one spelling U+FFFD,
    // read apart.
    EXPECT_EQ(texts.size(), qsizetype(std::size(names)));
}

// Any bytes at all: drawn from the pieces names go wrong on (marks, stray and
// cut-short bytes, surrogates' encodings, four-byte forms) and from all bytes.
TEST(HostNames, AnyBytesReadBackExactlyAndApart) {
    const QByteArray pieces[] = {"\xef\xbb\xbf",
                                 "\xef\xbb",
                                 "\xef",
                                 "\xe9",
                                 "\xc3\xa9",
                                 "\xc3",
                                 "\xed\xa0\x80",
                                 "\xed\xb2\x80",
                                 "\xf0\x9f\x98\x80",
                                 "\xf4\x90",
                                 "\xff",
                                 "\xc0\xaf",
                                 "a",
                                 "/",
                                 "\n"};
    std::mt19937 random(118);
    QHash<QString, QByteArray> seen;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const int parts = int(random() % 8);
        for (int k = 0; k < parts; ++k) {
            if (random() % 3 == 0)
                bytes += char(random() % 256);
            else
                bytes += pieces[random() % std::size(pieces)];
        }
        const QString text = vb::decodeHostName(bytes);
        ASSERT_EQ(vb::encodeHostName(text), bytes) << bytes.toHex().constData();
        ASSERT_EQ(vb::encodeHostName(text + u'/' + text), bytes + '/' + bytes) << bytes.toHex().constData();
        const std::optional<QString> valid = strictUtf8(bytes);
        ASSERT_EQ(vb::hasRawBytes(text), !valid) << bytes.toHex().constData();
        if (valid) {
            ASSERT_EQ(text, *valid) << bytes.toHex().constData();
        }
        const auto it = seen.constFind(text);
        if (it != seen.constEnd()) {
            ASSERT_EQ(it.value(), bytes) << "two names read alike: " << bytes.toHex().constData();
        }
        seen.insert(text, bytes);
    }
}

TEST(HostNames, EscapedPathsJoinAndMapUnderTheRoot) {
    const QString name = vb::decodeHostName("caf\xe9");
    const vb::root::ScopedRoot root(QStringLiteral("/srv/mac"), QStringLiteral("tester"));
    const QString mac = QStringLiteral("/Users/tester/Library/Caches/") + name + QStringLiteral("/x");
    EXPECT_EQ(vb::encodeHostName(vb::root::hostPath(mac)), "/srv/mac/Users/tester/Library/Caches/caf\xe9/x");
    EXPECT_EQ(vb::root::macPath(vb::root::hostPath(mac)), mac);
    // Plain text encodes as QFile does; escaped text never as the U+FFFD name.
    EXPECT_EQ(vb::encodeHostName(QStringLiteral("/a/\u00e9")), QFile::encodeName(QStringLiteral("/a/\u00e9")));
    EXPECT_NE(vb::encodeHostName(name), QByteArray("caf\xef\xbf\xbd"));
    // File URLs carry the bytes exactly, in ASCII; plain paths as Qt writes them.
    const QUrl url = vb::hostFileUrl(vb::root::hostPath(mac));
    EXPECT_EQ(url.toString(), "file:///srv/mac/Users/tester/Library/Caches/caf%E9/x");
    EXPECT_EQ(vb::hostPathOfFileUrl(url), vb::root::hostPath(mac));
    for (const QString& plain : {QStringLiteral("/a b/\u00e9"), QStringLiteral("/a/caf\uFFFD")}) {
        EXPECT_EQ(vb::hostFileUrl(plain), QUrl::fromLocalFile(plain));
        EXPECT_EQ(vb::hostPathOfFileUrl(QUrl::fromLocalFile(plain)), plain);
    }
    EXPECT_TRUE(vb::hostPathOfFileUrl(QUrl("https://example.org/a")).isNull());
}

// Code that goes by Mac paths as text never takes escaped text for the file
// really named with U+FFFD: sizes go by the bytes, and the canonical path (the
// gate of every core operation on a Mac path) refuses it.
TEST(HostNames, EscapedTextNeverReachesTheFileThatReadsAlike) {
    vb::test::FixtureRoot root;
    root.file(QStringLiteral("/Library/Caches/caf\uFFFD"), 300);
    const QString escaped = QStringLiteral("/Library/Caches/") + vb::decodeHostName("caf\xe9");
    EXPECT_EQ(vb::treeSize(vb::root::hostPath(escaped)), 0u);
    EXPECT_FALSE(vb::root::canonicalPath(escaped).has_value());
    const QByteArray bytes = vb::encodeHostName(vb::root::hostPath(escaped));
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    EXPECT_EQ(vb::treeSize(vb::root::hostPath(escaped)), 5u);
    ::unlink(bytes.constData());
}

}  // namespace
