/*
 * Hashes byte ranges into HashValue objects, compares and prints them, and moves them in and out
 * of archives. The digest factories all end in digestOf, which runs Qt's hash and passes the
 * result to the constructor; that copies as many bytes as digestLength gives for the kind. Bytes
 * past the digest stay zero, and comparison relies on this because it works on the whole 64-byte
 * buffer. A static initialiser registers the class with the archive reader.
 */
#include "QxCommon/HashValue.h"

#include <QCryptographicHash>
#include <cstring>
#include <limits>

namespace {

// Answers null for a kind outside the switch. The kinds here and in digestLength must match, since
// the constructor copies digestLength(type) bytes out of the digest made here.
std::shared_ptr<HashValue> digestOf(const void* bytes, uint32_t length, int32_t type) {
    QCryptographicHash::Algorithm algorithm;
    switch (type) {
    case HashValue::kHashMD5: algorithm = QCryptographicHash::Md5; break;
    case HashValue::kHashSha1: algorithm = QCryptographicHash::Sha1; break;
    case HashValue::kHashSha256: algorithm = QCryptographicHash::Sha256; break;
    case HashValue::kHashSha512: algorithm = QCryptographicHash::Sha512; break;
    default: return nullptr;
    }
    // A null pointer drops the length too: null with length 10 hashes zero bytes instead of
    // reading ten.
    const QByteArrayView input =
        bytes ? QByteArrayView(static_cast<const char*>(bytes), qsizetype(length)) : QByteArrayView();
    const QByteArray digest = QCryptographicHash::hash(input, algorithm);
    return std::make_shared<HashValue>(reinterpret_cast<const unsigned char*>(digest.constData()), type);
}

// The comma expression is there for its side effect: registration runs while statics are
// initialised, and the constant only gives it a place to run.
const bool archiveClassRegistered = (HashValue::registerArchiveClass(), true);

}  // namespace

int HashValue::digestLength(int32_t type) {
    switch (type) {
    case kHashMD5: return 16;
    case kHashSha1: return 20;
    case kHashSha256: return 32;
    case kHashSha512: return 64;
    default: return 0;
    }
}

HashValue::HashValue() = default;

// value_ starts zeroed, so a SHA-1 value fills bytes 0 to 19 and leaves 20 to 63 zero.
HashValue::HashValue(const unsigned char* buffer, int32_t type) : type_(type) {
    const int length = digestLength(type);
    if (buffer && length > 0) std::memcpy(value_, buffer, size_t(length));
}

std::shared_ptr<HashValue> HashValue::initHashValueMD5HashWithBytes(const void* bytes, uint32_t length) {
    return digestOf(bytes, length, kHashMD5);
}
std::shared_ptr<HashValue> HashValue::initSha1HashWithBytes(const void* bytes, uint32_t length) {
    return digestOf(bytes, length, kHashSha1);
}
std::shared_ptr<HashValue> HashValue::initSha256HashWithBytes(const void* bytes, uint32_t length) {
    return digestOf(bytes, length, kHashSha256);
}
std::shared_ptr<HashValue> HashValue::initSha512HashWithBytes(const void* bytes, uint32_t length) {
    return digestOf(bytes, length, kHashSha512);
}

std::shared_ptr<HashValue> HashValue::md5HashWithData(const QByteArray& data) {
    return digestOf(data.constData(), uint32_t(data.size()), kHashMD5);
}
std::shared_ptr<HashValue> HashValue::sha1HashWithData(const QByteArray& data) {
    return digestOf(data.constData(), uint32_t(data.size()), kHashSha1);
}
std::shared_ptr<HashValue> HashValue::sha256HashWithData(const QByteArray& data) {
    return digestOf(data.constData(), uint32_t(data.size()), kHashSha256);
}
std::shared_ptr<HashValue> HashValue::sha512HashWithData(const QByteArray& data) {
    return digestOf(data.constData(), uint32_t(data.size()), kHashSha512);
}

std::shared_ptr<HashValue> HashValue::hashWithData(const void* bytes, uint32_t length, int32_t hashType) {
    return digestOf(bytes, length, hashType);
}

std::shared_ptr<HashValue> HashValue::initWithBuffer(const unsigned char* buffer, int32_t hashValueType) {
    return std::make_shared<HashValue>(buffer, hashValueType);
}

QString HashValue::description() const {
    int length = digestLength(type_);
    // An unknown kind has length 0; it is shown as if it were MD5, by its first 16 bytes.
    if (length == 0) length = digestLength(kHashMD5);
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(value_), length).toHex());
}

// The kind is left out, so values that differ only in kind share a hash and are told apart by
// isEqual. memcpy avoids reading the byte array through a misaligned pointer.
uint64_t HashValue::hash() const {
    uint64_t h;
    std::memcpy(&h, value_, sizeof h);
    return h;
}

bool HashValue::isEqual(const HashValue* other) const {
    if (!other) return false;
    return other->type_ == type_ && std::memcmp(other->value_, value_, kValueSize) == 0;
}

std::shared_ptr<HashValue> HashValue::copy() const { return initWithBuffer(value_, type_); }

void HashValue::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("value"), QByteArray(reinterpret_cast<const char*>(value_), kValueSize));
    coder.encode(QStringLiteral("type"), qint64(type_));
}

std::shared_ptr<HashValue> HashValue::initWithCoder(vb::ArchiveDecoder& coder) {
    const QByteArray bytes = coder.data(QStringLiteral("value"));
    const qint64 type = coder.integer(QStringLiteral("type"));
    // One check covers both reads above.
    if (coder.failed()) return nullptr;
    // The kind is a 32-bit number: a wider one is no kind of ours, and cutting
    // it down would make it pass for one (2^32 + 2 would read as SHA-256).
    if (type < std::numeric_limits<int32_t>::min() || type > std::numeric_limits<int32_t>::max()) {
        coder.fail(QStringLiteral("\"type\" does not fit 32 bits"));
        return nullptr;
    }
    auto result = std::make_shared<HashValue>();
    // Shorter data leaves the zeroed tail in place; longer data is cut at 64 bytes. The kind is
    // not limited to 0 to 3 here, so a stored 7 is kept as 7.
    std::memcpy(result->value_, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), kValueSize)));
    result->type_ = int32_t(type);
    return result;
}

void HashValue::registerArchiveClass() { vb::registerArchiveClass<HashValue>(QString::fromLatin1(kArchiveClassName)); }
