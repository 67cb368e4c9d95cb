#pragma once
// The sample system's artwork file "SArtFile.bin" (laid out for 10.8).

#include <QByteArray>

namespace samplemac {

// 273 entries of small bitmaps; entries 267 and 272 (the login background on
// 10.7 and 10.8) hold two sizes of one picture; entry 5 is a PDF with its
// renderings at 1× and 2×, entry 6 a "tif" entry.
QByteArray sampleArtworkFile();
// The one-page PDF of entry 5: a 30 × 20 point page filled in red.
QByteArray sampleArtworkPdf();

}  // namespace samplemac
