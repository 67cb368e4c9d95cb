// The file digest: MD5 in lower-case hex, read in chunks, equal to what the
// toolbox catalogue announces for its archives.
#include "outside/QxUtility/QxWebUtility.h"

#include "tools/services/services.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Answers a null path when the file cannot be opened or is written short, which callers can test
// with isEmpty(). The QFile closes on return, so buffered bytes are on disk before the path is
// used.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

TEST(QxWebUtilityHashFile, KindOneIsLowerCaseHexMd5) {
    QTemporaryDir dir;
    struct Case {
        QByteArray content;
        QString md5;
    };
    // Three chunks and a bit: the chunk boundaries must not change the digest.
    QByteArray large(3 * (1 << 20) + 17, '\0');
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 31 + (i >> 11));
    // The third digest is computed over the whole array in memory, in one go, so it does not
    // depend on how the file is read.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {large, QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Md5).toHex())},
    };
    // Numbers the files "0", "1" and "2", so no case overwrites another's.
    int n = 0;
    for (const Case& c : cases) {
        const QString path = writeFile(dir, QString::number(n++), c.content);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(QxWebUtility::hashFile(path, QxWebUtility::HashMD5), c.md5) << c.content.size();
    }
}

TEST(QxWebUtilityHashFile, OtherKindsAndUnreadableFilesAnswerNull) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "f", "abc");
    // isNull() is stricter than isEmpty(): an empty but non-null string would fail here.
    EXPECT_TRUE(QxWebUtility::hashFile(path, 0).isNull());
    EXPECT_TRUE(QxWebUtility::hashFile(path, 2).isNull());
    EXPECT_TRUE(QxWebUtility::hashFile(dir.filePath("missing"), 1).isNull());
    EXPECT_TRUE(QxWebUtility::hashFile(dir.path(), 1).isNull());  // a folder
}

TEST(QxWebUtilityHashFile, EqualsTheCataloguesDigestOfAnArchive) {
    vb::services::ServiceStandIn services;
    vb::services::HttpRequest list;
    list.method = "GET";
    list.path = QStringLiteral("/tools/list.xml");
    list.target = list.path.toUtf8();
    const QString catalogue = QString::fromUtf8(services.handle(list).body);
    const QRegularExpressionMatch link =
        QRegularExpression(QStringLiteral("<download_link>[^<]*(/tools/files/[^<]+)</download_link>")).match(catalogue);
    // The search starts where the link ended, so a digest standing before that link is not picked
    // up. The assertion below covers a catalogue without a link.
    const QRegularExpressionMatch md5 =
        QRegularExpression(QStringLiteral("<md5_file>([0-9a-f]{32})</md5_file>")).match(catalogue, link.capturedEnd());
    ASSERT_TRUE(link.hasMatch() && md5.hasMatch()) << qPrintable(catalogue.left(400));

    vb::services::HttpRequest archive;
    archive.method = "GET";
    // The captured group leaves out scheme and host, as the handler is given a path.
    archive.path = link.captured(1);
    archive.target = archive.path.toUtf8();
    const vb::services::HttpResponse zip = services.handle(archive);
    ASSERT_EQ(zip.status, 200);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "tool.zip", zip.body);
    EXPECT_EQ(QxWebUtility::hashFile(path, 1), md5.captured(1));
}

}  // namespace
