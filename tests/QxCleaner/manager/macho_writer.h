#pragma once
// Small Mach-O images and universal files for the tests: a header, a UUID load
// command, a code-signature load command when signed, and filler.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace machotest {

constexpr std::uint32_t kI386 = 7, kX86_64 = 7 | 0x01000000, kPpc = 18;

inline void put32(QByteArray& b, qsizetype at, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(big ? (v >> (24 - 8 * i)) & 0xff : (v >> (8 * i)) & 0xff);
}

struct Image {
    std::uint32_t cpu = kX86_64;
    bool signedImage = false;
    qsizetype size = 4096;
};

inline QByteArray thin(const Image& image) {
    const bool wide = image.cpu == kX86_64;
    const bool big = image.cpu == kPpc;
    const qsizetype header = wide ? 32 : 28;
    QByteArray b(image.size, '\x5a');
    put32(b, 0, wide ? 0xfeedfacf : 0xfeedface, big);
    put32(b, 4, image.cpu, big);
    put32(b, 8, 3, big);
    put32(b, 12, 2, big);  // an executable
    put32(b, 16, image.signedImage ? 2 : 1, big);
    put32(b, 20, image.signedImage ? 24 + 16 : 24, big);
    put32(b, 24, 0, big);
    put32(b, header, 0x1b, big);  // LC_UUID
    put32(b, header + 4, 24, big);
    if (image.signedImage) {
        put32(b, header + 24, 0x1d, big);  // LC_CODE_SIGNATURE
        put32(b, header + 28, 16, big);
        put32(b, header + 32, std::uint32_t(image.size - 256), big);
        put32(b, header + 36, 256, big);
    }
    return b;
}

// A universal file of the images, each slice at a 4096-byte boundary; with
// `wide`, the 64-bit form of the universal header.
inline QByteArray fat(const QList<Image>& images, bool wide = false) {
    QByteArray out(4096, '\0');
    put32(out, 0, wide ? 0xcafebabf : 0xcafebabe, true);
    put32(out, 4, std::uint32_t(images.size()), true);
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QByteArray slice = thin(images.at(i));
        const qsizetype offset = out.size();
        const qsizetype entry = 8 + i * (wide ? 32 : 20);
        put32(out, entry, images.at(i).cpu, true);
        put32(out, entry + 4, 3, true);
        if (wide) {
            put32(out, entry + 12, std::uint32_t(offset), true);
            put32(out, entry + 20, std::uint32_t(slice.size()), true);
            put32(out, entry + 24, 12, true);
        } else {
            put32(out, entry + 8, std::uint32_t(offset), true);
            put32(out, entry + 12, std::uint32_t(slice.size()), true);
            put32(out, entry + 16, 12, true);
        }
        out += slice;
        out.resize((out.size() + 4095) / 4096 * 4096, '\0');
    }
    return out;
}

}  // namespace machotest
