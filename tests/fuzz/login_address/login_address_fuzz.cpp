// The addresses a login page navigates to: the certificate an address hands
// over, for a login page on https and for the loopback stand-in on http.
#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxCertificateView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl address = QUrl::fromEncoded(bytes);
    static const QRegularExpression sane(QStringLiteral("^[A-Za-z0-9._~+/=-]{1,512}$"));
    for (const char* page :
         {"https://account.velbrin.example/login?client=tarvon", "http://127.0.0.1:8123/account/login?client=tarvon"}) {
        const QUrl loginPage(QString::fromLatin1(page));
        const std::optional<QString> certificate = QxCertificateView::certificateFromURL(address, loginPage);
        if (!certificate) continue;
        // Only a sane value, and only from the login page's own host.
        if (!sane.match(*certificate).hasMatch()) __builtin_trap();
        if (address.host().compare(loginPage.host(), Qt::CaseInsensitive) != 0) __builtin_trap();
    }
    (void)QxCertificateView::opensInBrowser(address);
    return 0;
}
