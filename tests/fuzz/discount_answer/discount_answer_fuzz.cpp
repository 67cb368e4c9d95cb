// The discount service's answer as the discount query reads it: the input once
// as the deciphered XML text, and once enciphered with the service's key
// (the whole path: UTF-8, base64, DES, XML). Every record that comes out has
// a name, an identifier, a page and a download link.
#include "QxSoftware/QxSoftCenter/CryptUtility/CryptUtility.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

void check(const std::optional<QxNetworkSoftList>& list) {
    if (!list) return;
    for (const QxNetworkSoftRef& soft : *list)
        if (!soft || soft->appName().isEmpty() || soft->bundleID().isEmpty() || soft->webLink().isEmpty() ||
            soft->downLink().isEmpty())
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(QxWebQuery::analyzeNetSoftPlainXml(bytes));
    const QString key = QString::fromLatin1(QxWebQuery::kDefaultDiscountKey);
    check(QxWebQuery::analyzeNetSoftXml(bytes, key));
    if (const auto cipher = CryptUtility::encryptStr(QString::fromUtf8(bytes), key))
        check(QxWebQuery::analyzeNetSoftXml(cipher->toUtf8(), key));
    return 0;
}
