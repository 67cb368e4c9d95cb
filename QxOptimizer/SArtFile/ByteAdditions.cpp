/*
 * Converts between runs of bytes and unsigned integers, least significant byte first. Fixed-width
 * reads go through read(), which checks the range with fits() before it touches the data. The
 * cursor methods call the matching offset methods at m_offset and advance only when a value came
 * back. ByteReader keeps a reference to the array, so the array must outlive the reader.
 */
#include "QxOptimizer/SArtFile/ByteAdditions.h"

bool ByteReader::setCurrentOffset(qint64 offset) {
    // An offset equal to size() is accepted as the end position, where a read of one or more bytes
    // gives nullopt.
    if (offset < 0 || offset > size()) return false;
    m_offset = offset;
    return true;
}

bool ByteReader::fits(qint64 offset, qint64 length) const {
    // The length is compared with the bytes left after the offset, since offset + length could
    // overflow.
    return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
}

std::optional<QByteArray> ByteReader::bytes(qint64 offset, qint64 length) const {
    if (!fits(offset, length)) return std::nullopt;
    return m_data.mid(offset, length);
}

std::optional<std::uint64_t> ByteReader::read(qint64 offset, int width) const {
    if (!fits(offset, width)) return std::nullopt;
    std::uint64_t value = 0;
    // Goes from the last byte to the first: bytes 34 12 (hex) with width 2 give 0x12, then 0x1234.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(m_data[offset + i]);
    return value;
}

std::optional<std::uint8_t> ByteReader::byteAtOffset(qint64 offset) const {
    if (auto v = read(offset, 1)) return static_cast<std::uint8_t>(*v);
    return std::nullopt;
}
std::optional<std::uint16_t> ByteReader::shortAtOffset(qint64 offset) const {
    if (auto v = read(offset, 2)) return static_cast<std::uint16_t>(*v);
    return std::nullopt;
}
std::optional<std::uint32_t> ByteReader::intAtOffset(qint64 offset) const {
    if (auto v = read(offset, 4)) return static_cast<std::uint32_t>(*v);
    return std::nullopt;
}
std::optional<std::uint64_t> ByteReader::longAtOffset(qint64 offset) const { return read(offset, 8); }

std::optional<std::uint8_t> ByteReader::nextByte() {
    auto v = byteAtOffset(m_offset);
    if (v) m_offset += 1;
    return v;
}
std::optional<std::uint16_t> ByteReader::nextShort() {
    auto v = shortAtOffset(m_offset);
    if (v) m_offset += 2;
    return v;
}
std::optional<std::uint32_t> ByteReader::nextInt() {
    auto v = intAtOffset(m_offset);
    if (v) m_offset += 4;
    return v;
}
std::optional<std::uint64_t> ByteReader::nextLong() {
    auto v = longAtOffset(m_offset);
    if (v) m_offset += 8;
    return v;
}

namespace {
void appendLittle(QByteArray& out, std::uint64_t value, int width) {
    // Mirrors read(): 0x1234 with width 2 appends 34, then 12.
    for (int i = 0; i < width; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}
}  // namespace

void ByteWriter::appendByte(QByteArray& out, std::uint8_t value) { appendLittle(out, value, 1); }
void ByteWriter::appendShort(QByteArray& out, std::uint16_t value) { appendLittle(out, value, 2); }
void ByteWriter::appendInt(QByteArray& out, std::uint32_t value) { appendLittle(out, value, 4); }
void ByteWriter::appendLong(QByteArray& out, std::uint64_t value) { appendLittle(out, value, 8); }
