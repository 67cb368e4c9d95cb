#pragma once
// One system artwork: the interface pictures of "SArtFile.bin" (the login
// window's background among them), read from the file or built from a folder.
//
// The folder round trip: decodeToFolder() writes one file per picture,
// "<entry>-<picture>.<extension>" (entry from 0, picture from 1; "pdf" for
// the PDF of a type-3 entry, "tif" for type-2 entries, "png" otherwise, every
// bitmap as PNG data) and the receipt "_receipt.plist" with what the folder
// cannot hold (system version, buffer1, whether the renderings of PDF pictures
// were written). fromFolder() builds an artwork from such a folder, rendering
// each PDF at its own and at twice its size unless the receipt says the
// renderings are in the folder.
//
// The model keeps each picture's raw bytes, so reading and writing a file
// renders nothing; only building from a folder does.

#include "QxOptimizer/SArtFile/SFHeader.h"
#include "qxoptimizer_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QPdfDocument;

#include <cstdint>
#include <memory>
#include <optional>

class QXOPTIMIZER_EXPORT SArtFile {
public:
    static constexpr std::uint64_t kRunningSystem = ~std::uint64_t(0);
    static inline const QString kReceiptName = QStringLiteral("_receipt.plist");

    // A new, empty artwork laid out for the running system's version.
    SArtFile();

    // The Mac path of the system's artwork file.
    static QString sArtFilePath();

    // The artwork of a file (host path), laid out for the given version (major
    // kRunningSystem: the running system's); nullptr, with a log line, when the
    // file cannot be read or does not hold an artwork.
    static std::unique_ptr<SArtFile> fromFile(const QString& path, std::uint64_t majorOS = kRunningSystem,
                                              std::uint64_t minorOS = 0, std::uint64_t bugFixOS = 0);
    static std::unique_ptr<SArtFile> fromData(const QByteArray& data, std::uint64_t majorOS = kRunningSystem,
                                              std::uint64_t minorOS = 0, std::uint64_t bugFixOS = 0);
    // The artwork of a decoded folder; header() is empty (with a log line) when
    // the folder is not one: other names, gaps in the numbers, no receipt, a
    // picture that does not decode.
    static std::unique_ptr<SArtFile> fromFolder(const QString& folder);

    const std::optional<SFHeader>& header() const { return m_header; }
    std::optional<SFHeader>& header() { return m_header; }
    std::uint64_t majorOSVersion() const { return m_major; }
    std::uint64_t minorOSVersion() const { return m_minor; }
    std::uint64_t bugFixOSVersion() const { return m_bugFix; }
    void setOSVersion(std::uint64_t major, std::uint64_t minor, std::uint64_t bugFix);
    const QByteArray& buffer1() const { return m_buffer1; }  // empty when there is none
    void setBuffer1(const QByteArray& buffer) { m_buffer1 = buffer; }
    bool shouldWritePDFReps() const { return m_shouldWritePDFReps; }
    void setShouldWritePDFReps(bool write) { m_shouldWritePDFReps = write; }
    SFLayout layout() const { return layoutForMinorVersion(m_minor); }

    // Writes the pictures and the receipt into `folder`, which must be new or
    // empty (so no stale picture is folded into a later build). False, with
    // *error, when the folder cannot be made or is not empty, or a file cannot
    // be written.
    bool decodeToFolder(const QString& folder, QString* error = nullptr) const;
    // Writes the file through a temporary file and a rename.
    [[nodiscard]] bool saveToFile(const QString& path, QString* error = nullptr);
    // The complete file; nullopt when there is no header or it does not fit the format.
    std::optional<QByteArray> sartFileData(QString* error = nullptr);
    // The representations of all pictures, entry by entry, in order.
    QList<const SFImageRep*> allImageRepresentations() const;
    // Sets buffer1 from the file's data: the bytes between the entry table and
    // the first entry record. False when they do not lie inside the data.
    bool generateBuffersFromData(const QByteArray& data);

private:
    std::optional<SFHeader> m_header;
    std::uint64_t m_major = 0;
    std::uint64_t m_minor = 0;
    std::uint64_t m_bugFix = 0;
    QByteArray m_buffer1;
    bool m_shouldWritePDFReps = false;
};

// Building from a folder, picture by picture (used by SArtFile::fromFolder).
namespace SFFolder {
// A picture record for a file, read by content ("pdf" files as PDF).
QXOPTIMIZER_EXPORT std::optional<SFFileHeader> fileHeaderWithContentsOfFile(const QString& path, QString* error);
// Adds a picture file to an entry; for the PDF of a type-3 entry sets its
// size from page 1 and, unless `pdfRepsFromFolder`, appends the renderings.
QXOPTIMIZER_EXPORT bool addFile(SFDescriptor& entry, const QString& path, bool pdfRepsFromFolder, QString* error);
// The size of a loaded PDF's first page in whole points, at most 65535.
QXOPTIMIZER_EXPORT std::optional<QSize> pdfPageSize(QPdfDocument& document);
}  // namespace SFFolder
