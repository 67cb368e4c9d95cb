/*
 * Loads an artwork from a binary file or a folder of pictures, and writes it back to either. The
 * binary path hands the parsing and assembly to SFHeader and keeps only the bytes between the
 * entry table and the first record in m_buffer1. The folder path names files by entry and picture
 * number and puts the remaining state in a receipt, which is read before any picture because it
 * decides how PDFs are handled. The OS version has to be set before the binary form is parsed or
 * written, since layout() depends on it.
 */
#include "QxOptimizer/SArtFile/SArtFile.h"

#include "QxOptimizer/SArtFile/ByteAdditions.h"
#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/log/log.h"
#include "platform/system/version.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

constexpr const char* kCategory = "artwork";

bool fail(QString* error, const QString& message) {
    if (error) *error = message;
    return false;
}

// The extension carries the entry's type back to SFFolder::addFile(), which has no other source
// for it. In a type-3 entry only picture 1 is the PDF: entry 4 gives "4-1.pdf", then "4-2.png" and
// "4-3.png" for its renderings.
QString pictureName(qsizetype entry, qsizetype picture, const SFDescriptor& descriptor) {
    const char* extension = (descriptor.type == 3 && picture == 1) ? "pdf" : descriptor.type == 2 ? "tif" : "png";
    return QStringLiteral("%1-%2.%3").arg(entry).arg(picture).arg(QLatin1String(extension));
}

}  // namespace

SArtFile::SArtFile() {
    const vb::SystemVersion running = vb::systemVersion();
    setOSVersion(std::uint64_t(running.majorVersion), std::uint64_t(running.minorVersion),
                 std::uint64_t(running.bugFixVersion));
}

void SArtFile::setOSVersion(std::uint64_t major, std::uint64_t minor, std::uint64_t bugFix) {
    m_major = major;
    m_minor = minor;
    m_bugFix = bugFix;
}

QString SArtFile::sArtFilePath() {
    return QStringLiteral("/System/Library/PrivateFrameworks/CoreUI.framework/Versions/A/Resources/SArtFile.bin");
}

std::unique_ptr<SArtFile> SArtFile::fromFile(const QString& path, std::uint64_t majorOS, std::uint64_t minorOS,
                                             std::uint64_t bugFixOS) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "No data: %s", qPrintable(file.errorString()));
        return nullptr;
    }
    return fromData(file.readAll(), majorOS, minorOS, bugFixOS);
}

std::unique_ptr<SArtFile> SArtFile::fromData(const QByteArray& data, std::uint64_t majorOS, std::uint64_t minorOS,
                                             std::uint64_t bugFixOS) {
    auto art = std::make_unique<SArtFile>();
    // Must come before the header is parsed: layout() is worked out from the minor version, and a
    // wrong layout shifts the picture records. The constructor has already set the running
    // system's version, which stays in place for kRunningSystem.
    if (majorOS != kRunningSystem) art->setOSVersion(majorOS, minorOS, bugFixOS);
    QString error;
    art->m_header = SFHeader::fromData(data, art->layout(), &error);
    if (!art->m_header || !art->generateBuffersFromData(data)) {
        // SFHeader::fromData() fills in its own message, while generateBuffersFromData() has none
        // to give, so an empty error here means the second step failed.
        if (error.isEmpty()) error = QStringLiteral("first entry record lies outside the file");
        vb::logAt(vb::LogLevel::Warning, kCategory, "unreadable artwork: %s", qPrintable(error));
        return nullptr;
    }
    return art;
}

bool SArtFile::generateBuffersFromData(const QByteArray& data) {
    m_buffer1.clear();
    ByteReader reader(data);
    const auto count = reader.shortAtOffset(2);
    if (!count) return false;
    if (*count == 0) return true;
    // With 2 entries the table ends at 8 + 4 × 2 = 16. If its first slot says 40, the buffer is
    // the 24 bytes from 16 to 39; if it says 16, the buffer is empty and the call still succeeds.
    // The slot of entry 0 is used, not the lowest offset in the table.
    const qint64 tableEnd = 8 + 4 * qint64(*count);
    const auto first = reader.intAtOffset(8);
    if (!first || *first < tableEnd) return false;
    const auto block = reader.bytes(tableEnd, *first - tableEnd);
    if (!block) return false;
    m_buffer1 = *block;
    return true;
}

std::optional<QByteArray> SArtFile::sartFileData(QString* error) {
    if (!m_header) {
        fail(error, QStringLiteral("No data?"));
        return std::nullopt;
    }
    // Not const, because assembling the file stores new offsets in the header and its pictures.
    return m_header->headerData(layout(), m_buffer1, error);
}

bool SArtFile::saveToFile(const QString& path, QString* error) {
    QString why;
    const std::optional<QByteArray> data = sartFileData(&why);
    if (!data) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "%s", qPrintable(why));
        return fail(error, why);
    }
    QSaveFile file(path);
    // The conditions run left to right, so commit() is reached only after a complete write. On an
    // earlier failure the target file keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit())
        return fail(error, file.errorString());
    return true;
}

QList<const SFImageRep*> SArtFile::allImageRepresentations() const {
    QList<const SFImageRep*> reps;
    if (!m_header) return reps;
    // The pointers lead into m_header: they become invalid when its entries or pictures are
    // changed or this object is destroyed. Pictures without a representation are left out, so an
    // index in the list need not match a picture number.
    for (const SFDescriptor& entry : m_header->entries)
        for (const SFFileHeader& file : entry.files)
            if (file.representation) reps.append(&*file.representation);
    return reps;
}

bool SArtFile::decodeToFolder(const QString& folder, QString* error) const {
    if (!m_header) return fail(error, QStringLiteral("No data?"));
    const QFileInfo info(folder);
    if (info.exists()) {
        // A symbolic link is refused even when it leads to a folder.
        if (!info.isDir() || info.isSymLink()) return fail(error, QStringLiteral("%1 is not a folder").arg(folder));
        // A folder that cannot be listed is reported as not empty, so nothing is written where the
        // content is unknown.
        const auto entries = vb::listHostFolder(folder);
        if (!entries || !entries->isEmpty()) return fail(error, QStringLiteral("%1 is not empty").arg(folder));
    } else if (!QDir().mkpath(folder)) {
        return fail(error, QStringLiteral("cannot create %1").arg(folder));
    }
    const QDir dir(folder);
    for (qsizetype i = 0; i < m_header->entries.size(); ++i) {
        const SFDescriptor& entry = m_header->entries[i];
        // Counts from 1 to match the file names, hence the k - 1 below.
        for (qsizetype k = 1; k <= entry.files.size(); ++k) {
            // Renderings can be left out because fromFolder() makes them again from the PDF when
            // the receipt's pdfsWritten is false.
            if (entry.type == 3 && k > 1 && !m_shouldWritePDFReps) continue;
            const SFFileHeader& picture = entry.files[k - 1];
            if (!picture.representation) continue;  // a width-0 record has nothing to write
            // Names are made of numbers only, and a file is only ever created,
            // never opened through something already there.
            QFile file(dir.filePath(pictureName(i, k, entry)));
            const QByteArray data = picture.imageData();
            // Empty data here means that the PNG encoding failed or a PDF holds no bytes; both
            // stop the export. Files already written stay in the folder.
            if (data.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
                file.write(data) != data.size())
                return fail(error, QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        }
    }
    // Written last, so a folder left behind by a failed picture has no receipt and fromFolder()
    // refuses it.
    vb::Dict receipt{{QStringLiteral("majorOS"), qint64(m_major)},
                     {QStringLiteral("minorOS"), qint64(m_minor)},
                     {QStringLiteral("bugFixOS"), qint64(m_bugFix)},
                     {QStringLiteral("pdfsWritten"), m_shouldWritePDFReps}};
    if (!m_buffer1.isEmpty()) receipt.insert(QStringLiteral("buffer1"), m_buffer1);
    QString why;
    if (!vb::writePlistFile(dir.filePath(kReceiptName), receipt, vb::PlistFormat::Xml, vb::kOwnPlistBound, &why))
        return fail(error, QStringLiteral("cannot write the receipt: %1").arg(why));
    return true;
}

std::unique_ptr<SArtFile> SArtFile::fromFolder(const QString& folder) {
    auto art = std::make_unique<SArtFile>();
    // Refusal still returns an object, but without a header, so callers test header() and not the
    // pointer. The lambda moves `art` away, so its result must be returned at once and `art` not
    // used afterwards.
    auto refuse = [&](const QString& message) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "%s", qPrintable(message));
        art->m_header.reset();
        return std::move(art);
    };
    const QFileInfo info(folder);
    if (!info.isDir()) return refuse(QStringLiteral("Invalid directory specified"));
    const QDir dir(folder);

    const vb::PlistResult receiptFile = vb::readPlistFile(dir.filePath(kReceiptName));
    if (!receiptFile || !vb::read::isDictionary(receiptFile.value))
        return refuse(QStringLiteral("no readable receipt in %1").arg(folder));
    const vb::Dict receipt = receiptFile.value.toMap();
    art->setOSVersion(vb::read::unsignedInteger(receipt.value(QStringLiteral("majorOS"))),
                      vb::read::unsignedInteger(receipt.value(QStringLiteral("minorOS"))),
                      vb::read::unsignedInteger(receipt.value(QStringLiteral("bugFixOS"))));
    const QVariant buffer = receipt.value(QStringLiteral("buffer1"));
    art->m_buffer1 = vb::read::data(buffer);
    // isFlag() is asked first because toBool() alone would also turn numbers and strings into
    // true.
    art->m_shouldWritePDFReps = vb::read::isFlag(receipt.value(QStringLiteral("pdfsWritten"))) &&
                                receipt.value(QStringLiteral("pdfsWritten")).toBool();
    // Only a warning: building goes on with the version from the receipt. 10.7 passes silently,
    // while 10.6 and 11.0 are logged.
    if (art->m_major != 10 || art->m_minor <= 6)
        vb::logAt(vb::LogLevel::Warning, kCategory, "Unsupported SArtFile OS Version: %llu.%llu.%llu",
                  static_cast<unsigned long long>(art->m_major), static_cast<unsigned long long>(art->m_minor),
                  static_cast<unsigned long long>(art->m_bugFix));

    // Every name but the receipt is "<entry>-<picture>.<extension>", entries
    // numbered 0..n-1 and each entry's pictures 1..k without gaps.
    static const QRegularExpression pattern(QStringLiteral("^(0|[1-9][0-9]{0,4})-([1-9][0-9]{0,4})\\.([A-Za-z0-9]+)$"));
    // Ordered maps sort by number, where the listing sorts by name and puts "10-1.png" before
    // "2-1.png". The gap checks below and the order of the pictures rely on this. The pattern
    // allows at most five digits, so toInt() cannot overflow, and no leading zeros, so "01-1.png"
    // is refused.
    QMap<int, QMap<int, QString>> names;
    // By the names' bytes: an entry whose name is not valid UTF-8 is refused too.
    const auto listed = vb::listHostFolder(dir.path(), vb::ListOrder::ByName);
    if (!listed) return refuse(QStringLiteral("cannot list %1").arg(dir.path()));
    for (const vb::HostEntry& entry : *listed) {
        const QString& name = entry.name;
        if (name == kReceiptName) continue;
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch() || !entry.isFile())
            return refuse(
                QStringLiteral(
                    "Error: make sure the directory contains nothing other than the receipt and the images (%1)")
                    .arg(vb::showHostName(name)));
        const int n = match.captured(1).toInt();
        const int k = match.captured(2).toInt();
        // The extension is not part of the key, so "3-1.png" and "3-1.tif" clash. names[n] creates
        // the entry's map on first use.
        if (names[n].contains(k)) return refuse(QStringLiteral("picture %1 of entry %2 appears twice").arg(k).arg(n));
        names[n].insert(k, name);
    }
    if (names.size() > SFHeader::kMaxEntries) return refuse(QStringLiteral("too many entries"));
    int expectedEntry = 0;
    SFHeader header;
    for (auto e = names.cbegin(); e != names.cend(); ++e, ++expectedEntry) {
        // Keys ascend, so the first difference from the counter is a gap: entries 0, 1, 3 stop at
        // 3 with "entry 2 is missing".
        if (e.key() != expectedEntry) return refuse(QStringLiteral("entry %1 is missing").arg(expectedEntry));
        int expectedPicture = 1;
        SFDescriptor entry;
        for (auto p = e->cbegin(); p != e->cend(); ++p, ++expectedPicture) {
            if (p.key() != expectedPicture)
                return refuse(QStringLiteral("picture %1 of entry %2 is missing").arg(expectedPicture).arg(e.key()));
            QString error;
            // Called in picture order, which addFile() needs: the first picture settles the
            // entry's type, and a PDF is accepted only there.
            if (!SFFolder::addFile(entry, dir.filePath(*p), art->m_shouldWritePDFReps, &error))
                return refuse(QStringLiteral("%1: %2").arg(*p, error));
        }
        // addFile() has already appended two renderings for the PDF, so files from the folder
        // would come on top: "0-1.pdf" with "0-2.png" would make four pictures instead of three.
        if (entry.type == 3 && !art->m_shouldWritePDFReps && e->size() > 1)
            return refuse(QStringLiteral("entry %1 holds renderings the receipt does not announce").arg(e.key()));
        header.entries.append(std::move(entry));
    }
    // Set only once all entries are complete, so a caller never gets a partly built header.
    art->m_header = std::move(header);
    return art;
}
