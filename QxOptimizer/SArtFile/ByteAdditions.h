#pragma once
// A bounds-checked little-endian cursor over bytes, and the matching writer.
//
// Reading never goes past the end: a read that does not fit answers nullopt
// and leaves the cursor where it was, so a reader of outside data checks each
// value instead of trusting counts and offsets.

#include "qxoptimizer_export.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

class QXOPTIMIZER_EXPORT ByteReader {
public:
    explicit ByteReader(const QByteArray& data) : m_data(data) {}

    qint64 size() const { return m_data.size(); }
    qint64 currentOffset() const { return m_offset; }
    // False (cursor unchanged) for an offset outside 0..size.
    bool setCurrentOffset(qint64 offset);

    std::optional<std::uint8_t> byteAtOffset(qint64 offset) const;
    std::optional<std::uint16_t> shortAtOffset(qint64 offset) const;
    std::optional<std::uint32_t> intAtOffset(qint64 offset) const;
    std::optional<std::uint64_t> longAtOffset(qint64 offset) const;

    std::optional<std::uint8_t> nextByte();
    std::optional<std::uint16_t> nextShort();
    std::optional<std::uint32_t> nextInt();
    std::optional<std::uint64_t> nextLong();

    // True when `length` bytes from `offset` lie inside the data (no overflow).
    bool fits(qint64 offset, qint64 length) const;
    // The bytes of a range that fits; nullopt otherwise.
    std::optional<QByteArray> bytes(qint64 offset, qint64 length) const;

private:
    std::optional<std::uint64_t> read(qint64 offset, int width) const;
    const QByteArray& m_data;
    qint64 m_offset = 0;
};

namespace ByteWriter {
QXOPTIMIZER_EXPORT void appendByte(QByteArray& out, std::uint8_t value);
QXOPTIMIZER_EXPORT void appendShort(QByteArray& out, std::uint16_t value);
QXOPTIMIZER_EXPORT void appendInt(QByteArray& out, std::uint32_t value);
QXOPTIMIZER_EXPORT void appendLong(QByteArray& out, std::uint64_t value);
}  // namespace ByteWriter
