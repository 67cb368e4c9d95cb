// The system artwork file as anyone may have left it: read for both entry
// layouts. A file that reads must write, and what it writes must read again
// and write the same bytes; no read may take more than the file holds.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QxOptimizer/SArtFile/SArtFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const std::uint64_t minor : {7u, 8u}) {
        auto art = SArtFile::fromData(bytes, 10, minor, 0);
        if (!art) continue;
        qint64 held = 0;
        for (const SFImageRep* rep : art->allImageRepresentations())
            held += rep->isPdf() ? rep->pdf.size() : qint64(rep->bitmap.width()) * rep->bitmap.height() * 4;
        if (held > qint64(size)) std::abort();
        const auto written = art->sartFileData();
        if (!written) std::abort();
        auto again = SArtFile::fromData(*written, 10, minor, 0);
        if (!again || again->buffer1() != art->buffer1()) std::abort();
        if (again->sartFileData() != written) std::abort();
    }
    return 0;
}
