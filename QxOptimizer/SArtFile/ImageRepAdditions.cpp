/*
 * Moves pictures between QImage and packed pixel bytes. fromImage() sends an image through the
 * free sartFileData() and rebuilds a bitmap from the result with fromRawPixels(), so both
 * directions share one pixel form. PDF bytes pass through unchanged.
 */
#include "QxOptimizer/SArtFile/ImageRepAdditions.h"

#include <QPixelFormat>

#include <algorithm>
#include <cstring>

SFImageRep SFImageRep::fromPdf(const QByteArray& data) {
    SFImageRep rep;
    rep.kind = Kind::Pdf;
    rep.pdf = data;
    return rep;
}

SFImageRep SFImageRep::fromRawPixels(const QByteArray& pixels, int width, int height) {
    SFImageRep rep;
    rep.kind = Kind::Bitmap;
    rep.bitmap = QImage(width, height, QImage::Format_ARGB32);
    const qsizetype row = qsizetype(width) * 4;
    // memcpy does not check the length of `pixels`, so the caller must do so first, as
    // SFFileHeader::fromData() does.
    for (int y = 0; y < height; ++y) std::memcpy(rep.bitmap.scanLine(y), pixels.constData() + row * y, size_t(row));
    return rep;
}

std::optional<SFImageRep> SFImageRep::fromImage(const QImage& image) {
    const QByteArray raw = ::sartFileData(image);
    if (raw.isEmpty()) return std::nullopt;
    return fromRawPixels(raw, image.width(), image.height());
}

QByteArray SFImageRep::sartFileData() const { return isPdf() ? pdf : ::sartFileData(bitmap); }

QByteArray sartFileData(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    // A premultiplied source stays premultiplied through the conversion, so that the loop below
    // does the division with its own rounding.
    const bool premultiplied = image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied;
    const QImage source = image.format() == QImage::Format_ARGB32 ? image
                          : premultiplied ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                          : image.convertToFormat(QImage::Format_ARGB32);
    if (source.isNull()) return {};
    const qsizetype row = qsizetype(source.width()) * 4;
    QByteArray out(row * source.height(), Qt::Uninitialized);
    for (int y = 0; y < source.height(); ++y) std::memcpy(out.data() + row * y, source.constScanLine(y), size_t(row));
    if (premultiplied) {
        auto* p = reinterpret_cast<unsigned char*>(out.data());
        for (qsizetype i = 0; i < out.size(); i += 4) {
            const unsigned alpha = p[i + 3];
            // Adding alpha / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128
            // = 128. A colour above its alpha would pass 255 and is capped: 200 at alpha 100 gives
            // 510, stored as 255.
            for (int c = 0; c < 3; ++c)
                p[i + c] =
                    alpha == 0
                        ? 0
                        : static_cast<unsigned char>(std::min(255u, (unsigned(p[i + c]) * 255u + alpha / 2) / alpha));
        }
    }
    return out;
}
