// Building an artwork's entries from picture files; the only place that
// decodes pictures and renders PDF pages.
#include "QxOptimizer/SArtFile/SArtFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>

namespace {

bool fail(QString* error, const QString& message) {
    if (error) *error = message;
    return false;
}

// A picture file of a folder is read whole; beyond this it is not one.
constexpr qint64 kMaxPictureFile = qint64(256) << 20;
// The twice-size rendering of a PDF page is bounded in pixels.
constexpr qint64 kMaxRenderedPixels = qint64(1) << 26;

}  // namespace

std::optional<QSize> SFFolder::pdfPageSize(QPdfDocument& document) {
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return std::nullopt;
    const QSizeF points = document.pagePointSize(0);
    // Rounds to the nearest point: 595.28 × 841.89 becomes 595 × 842. The limit below lets
    // addFile() store both sides in 16 bits without loss.
    const QSize size(qRound(points.width()), qRound(points.height()));
    if (size.width() <= 0 || size.height() <= 0 || size.width() > 0xffff || size.height() > 0xffff) return std::nullopt;
    return size;
}

std::optional<SFFileHeader> SFFolder::fileHeaderWithContentsOfFile(const QString& path, QString* error) {
    QFile file(path);
    // The size is checked before readAll(), so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFile) {
        fail(error, QStringLiteral("cannot read the picture"));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    SFFileHeader picture;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("pdf")) {
        // Neither checks the content nor sets a size; for a PDF, addFile() does both by loading
        // the document.
        picture.representation = SFImageRep::fromPdf(bytes);
        return picture;
    }
    // By content, whatever the name says.
    const QImage image = QImage::fromData(bytes);
    // Width and height are stored in 16-bit fields, so a larger picture would be cut off by the
    // casts below.
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff) {
        fail(error, QStringLiteral("not a picture of at most 65535 × 65535 pixels"));
        return std::nullopt;
    }
    picture.representation = SFImageRep::fromImage(image);
    if (!picture.representation) {
        fail(error, QStringLiteral("picture does not convert"));
        return std::nullopt;
    }
    picture.width = static_cast<std::uint16_t>(image.width());
    picture.height = static_cast<std::uint16_t>(image.height());
    return picture;
}

// Pictures must be added in order, since type 0 means not yet decided and the first file settles
// it: 3 for "pdf", 2 for "tif", 1 for the rest. Later pictures leave it alone. After a failure the
// entry may already have a new type or some of its pictures, so the caller has to drop it.
bool SFFolder::addFile(SFDescriptor& entry, const QString& path, bool pdfRepsFromFolder, QString* error) {
    const QString extension = QFileInfo(path).suffix();
    const bool pdf = extension == QLatin1String("pdf");
    if (pdf && !entry.files.isEmpty())
        return fail(error, QStringLiteral("a PDF is only the first picture of an entry"));
    if (pdf)
        entry.type = 3;
    else if (entry.type == 0)
        entry.type = extension == QLatin1String("tif") ? 2 : 1;
    auto picture = fileHeaderWithContentsOfFile(path, error);
    if (!picture) return false;
    if (!pdf || !picture->representation->isPdf()) {
        entry.files.append(std::move(*picture));
        return true;
    }
    QPdfDocument document;
    document.load(path);
    const std::optional<QSize> size = pdfPageSize(document);
    if (!size) return fail(error, QStringLiteral("not a PDF with a page of at most 65535 points"));
    picture->width = static_cast<std::uint16_t>(size->width());
    picture->height = static_cast<std::uint16_t>(size->height());
    // The PDF goes in ahead of its renderings because SFDescriptor::fromData() reads only the
    // first picture of a type-3 entry as PDF.
    entry.files.append(std::move(*picture));
    if (pdfRepsFromFolder) return true;
    const QSize twice = *size * 2;
    // Both limits are needed: a page of 5000 × 5000 points doubles to 10000 × 10000, which fits 16
    // bits per side but exceeds the 67108864 pixels allowed. The product is taken in 64 bits
    // because two 16-bit sides can overflow an int.
    if (twice.width() > 0xffff || twice.height() > 0xffff ||
        qint64(twice.width()) * twice.height() > kMaxRenderedPixels)
        return fail(error, QStringLiteral("PDF page too large to render"));
    // The page's own size comes first, then the double: 595 × 842 gives a second rendering of 1190
    // × 1684.
    for (const QSize target : {*size, twice}) {
        const QImage rendered = document.render(0, target);
        auto rep = SFImageRep::fromImage(rendered);
        // The record takes its size from `target` but its bytes from `rendered`. If they differed,
        // the stored length would not match the pixel data.
        if (!rep || rendered.size() != target) return fail(error, QStringLiteral("PDF page does not render"));
        SFFileHeader rendering;
        rendering.width = static_cast<std::uint16_t>(target.width());
        rendering.height = static_cast<std::uint16_t>(target.height());
        rendering.representation = std::move(rep);
        entry.files.append(std::move(rendering));
    }
    return true;
}
