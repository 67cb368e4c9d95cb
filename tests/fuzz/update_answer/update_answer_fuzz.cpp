// The update service's answer as the update query reads it, against two
// installed applications. Every record that comes out is one of them, and its
// link is a store link or a web address the download service may fetch.
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"
#include "outside/QxUtility/QxWebService.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

QxSoftRef app(const char* executable, const char* identifier) {
    auto soft = std::make_shared<QxSoft>();
    soft->setExecutableName(QString::fromLatin1(executable));
    soft->setBundleID(QString::fromLatin1(identifier));
    soft->setVersion(QStringLiteral("1.0"));
    return soft;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    static const QList<QxSoftRef> sent = {app("Mail", "com.example.mail"), app("Clock", "com.example.clock")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto list = QxWebQuery::analyzeUpdateSoftXml(bytes, sent);
    if (!list) return 0;
    for (const QxInstallSoftRef& soft : *list) {
        if (soft->bundleID() != QLatin1String("com.example.mail") &&
            soft->bundleID() != QLatin1String("com.example.clock"))
            __builtin_trap();
        const QString& link = soft->downLink();
        if (link.isEmpty()) continue;
        if (soft->isAppstore() != link.startsWith(QLatin1String("macappstore://"))) __builtin_trap();
        if (!link.contains(QLatin1String(QxWebQuery::kStoreHost)) && !QxWebService::isAllowedUrl(QUrl(link)))
            __builtin_trap();
    }
    return 0;
}
