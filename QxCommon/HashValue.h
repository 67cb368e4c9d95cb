#pragma once
// HashValue: one message digest (MD5, SHA-1, SHA-256 or SHA-512) with its kind.
//
//   auto h = HashValue::sha256HashWithData(bytes);
//   if (h->description() == signature) ...
//
// The value is immutable after creation. It holds 64 bytes, of which the first
// 16, 20, 32 or 64 carry the digest (by kind) and the rest are zero. Values are
// equal when they are of the same kind and all 64 bytes agree. Archived as the
// class "HashValue" with the 64 bytes under "value" and the kind under "type".
//
// This class is built on its own (Qt Core and the archive codec only) so that
// the monitor library can build it from the same source. It reads no files:
// callers pass the bytes.

#include "platform/values/archive.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

class HashValue : public vb::Archivable {
public:
    // Digest kinds.
    enum : int32_t { kHashMD5 = 0, kHashSha1 = 1, kHashSha256 = 2, kHashSha512 = 3 };
    static constexpr int kValueSize = 64;

    // Bytes of a digest of the kind: 16, 20, 32, 64; 0 for an unknown kind.
    static int digestLength(int32_t type);

    // An all-zero MD5 value.
    HashValue();
    // Copies the digest length of `type` from `buffer` (nothing for an unknown
    // kind or a null buffer) and keeps `type` as given.
    HashValue(const unsigned char* buffer, int32_t type);
    HashValue(const HashValue&) = default;
    HashValue& operator=(const HashValue&) = default;

    // Digests of `length` bytes at `bytes`. A null pointer counts as no bytes.
    static std::shared_ptr<HashValue> initHashValueMD5HashWithBytes(const void* bytes, uint32_t length);
    static std::shared_ptr<HashValue> initSha1HashWithBytes(const void* bytes, uint32_t length);
    static std::shared_ptr<HashValue> initSha256HashWithBytes(const void* bytes, uint32_t length);
    static std::shared_ptr<HashValue> initSha512HashWithBytes(const void* bytes, uint32_t length);

    static std::shared_ptr<HashValue> md5HashWithData(const QByteArray& data);
    static std::shared_ptr<HashValue> sha1HashWithData(const QByteArray& data);
    static std::shared_ptr<HashValue> sha256HashWithData(const QByteArray& data);
    static std::shared_ptr<HashValue> sha512HashWithData(const QByteArray& data);

    // nullptr for a kind other than 0 to 3.
    static std::shared_ptr<HashValue> hashWithData(const void* bytes, uint32_t length, int32_t hashType);

    static std::shared_ptr<HashValue> initWithBuffer(const unsigned char* buffer, int32_t hashValueType);

    // The 64 value bytes.
    const unsigned char* value() const { return value_; }
    int32_t type() const { return type_; }

    // Two lower-case hex digits per digest byte: 40 characters for SHA-1, 64
    // for SHA-256, 128 for SHA-512, 32 for MD5 and any other kind.
    QString description() const;
    // The first 8 value bytes as one number in the machine's byte order.
    uint64_t hash() const;
    // Same kind and the same 64 bytes; false for nullptr.
    bool isEqual(const HashValue* other) const;
    bool isEqual(const std::shared_ptr<HashValue>& other) const { return isEqual(other.get()); }
    bool operator==(const HashValue& other) const { return isEqual(&other); }
    // A new value of the same kind and bytes.
    std::shared_ptr<HashValue> copy() const;

    // Archiving.
    static constexpr const char* kArchiveClassName = "HashValue";
    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    // Copies at most 64 bytes of the data under "value" (the rest stays zero)
    // and the integer under "type"; nothing when "type" does not fit 32 bits.
    static std::shared_ptr<HashValue> initWithCoder(vb::ArchiveDecoder& coder);
    // Makes "HashValue" known to the archive reader (done once at load time;
    // calling it again is harmless).
    static void registerArchiveClass();

private:
    unsigned char value_[kValueSize] = {};
    int32_t type_ = kHashMD5;
};

// For hashed containers.
inline size_t qHash(const HashValue& value, size_t seed = 0) noexcept { return value.hash() ^ seed; }
