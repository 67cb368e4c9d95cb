#pragma once
// Artwork files written byte by byte, independently of the writer under test.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace artwork_fixture {

inline void u16(QByteArray& out, std::uint16_t v) {
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}
inline void u32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
}

// A 49-byte PDF-like document (the format keeps PDF data as it is).
inline QByteArray pdf49() {
    QByteArray pdf("%PDF-1.4\n% media box 0 0 10 20\n");
    pdf.append(QByteArray(49 - pdf.size(), 'x'));
    return pdf;
}
inline QByteArray bitmapPixels() { return QByteArray::fromHex("102030ff01020380"); }

// Version 2, buffer1 as given, entry 0 of type 1 with one 2 × 1 bitmap,
// entry 1 of type 3 with the 49-byte PDF; long entry records up to minor 7.
inline QByteArray golden(int minor, const QByteArray& buffer1 = "ABCD") {
    const bool longRecords = minor <= 7;
    const std::uint32_t entryLength = 16 + (longRecords ? 8 : 0);
    const std::uint32_t first = 16 + std::uint32_t(buffer1.size());
    const std::uint32_t master = first + 2 * entryLength;
    QByteArray out;
    u16(out, 2);
    u16(out, 2);
    u32(out, master);
    u32(out, first);
    u32(out, first + entryLength);
    out += buffer1;
    // One picture per entry: type, PDF size field, total, then the record.
    auto entry = [&](std::uint16_t type, std::uint32_t pdfField, std::uint16_t width, std::uint16_t height,
                     std::uint32_t length, std::uint32_t offset) {
        u16(out, type), u16(out, 1);
        if (longRecords) u32(out, pdfField), u32(out, length);
        u16(out, width), u16(out, height), u32(out, length), u32(out, offset);
    };
    entry(1, 0, 2, 1, 8, 0);
    entry(3, 2, 10, 20, 49, 8);
    out += bitmapPixels();
    out += pdf49();
    out += QByteArray(3, '\0');
    return out;
}

}  // namespace artwork_fixture
