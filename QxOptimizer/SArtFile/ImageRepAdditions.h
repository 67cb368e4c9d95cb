#pragma once
// One picture of the system artwork, as the file keeps it: the bytes of a PDF
// document, or a bitmap in the file's raw pixel form (8-bit blue, green, red,
// alpha per pixel, not premultiplied, rows without padding: in memory exactly
// a QImage of Format_ARGB32 whose rows are 4 × width bytes).

#include "qxoptimizer_export.h"

#include <QByteArray>
#include <QImage>

#include <optional>

struct QXOPTIMIZER_EXPORT SFImageRep {
    enum class Kind { Pdf, Bitmap };
    Kind kind = Kind::Bitmap;
    QByteArray pdf;  // Kind::Pdf
    QImage bitmap;   // Kind::Bitmap: Format_ARGB32, never null

    static SFImageRep fromPdf(const QByteArray& data);
    // The bitmap brought into the file's form; nullopt for an empty image.
    static std::optional<SFImageRep> fromImage(const QImage& image);
    // Wraps raw pixels of the file's form; `pixels` holds width × height × 4 bytes.
    static SFImageRep fromRawPixels(const QByteArray& pixels, int width, int height);

    bool isPdf() const { return kind == Kind::Pdf; }
    // The representation's data in the file's raw form.
    QByteArray sartFileData() const;
};

// The pixel conversion: any image as width × height × 4 bytes of blue, green,
// red, alpha, not premultiplied, unpadded. A premultiplied image has its colour
// values divided by alpha (colour 0 where alpha is 0); three samples, 16-bit
// samples and padded rows are converted. Empty for a null or empty image.
QXOPTIMIZER_EXPORT QByteArray sartFileData(const QImage& image);
