/*
 * Runs the login page in a web pane and watches its address for a certificate. loadLoginPage
 * builds the address, remembers it in loginPage_ and loads it through refreshURL; each address
 * change then goes to checkCertificate, which compares it with loginPage_ and passes an accepted
 * certificate to the delegate. Two flags steer the pane's signals: blanking_ mutes them during a
 * blank load, and handedOver_ stops a second certificate until the next refreshURL.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxCertificateView.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/web/web_engine_pane.h"
#include "platform/workspace/workspace.h"

#include "platform/defaults/keys.h"
namespace {

constexpr int kMaxCertificate = 512;

// QUrl::host() gives an IPv6 address without its brackets, hence the bare "::1".
bool isLoopbackHost(const QString& host) {
    static const QRegularExpression v4(QStringLiteral("^127(\\.\\d{1,3}){3}$"));
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1") ||
           v4.match(host).hasMatch();
}

// Filling in the default port makes an https address with no port equal to one with :443. An https
// address and an http login page, both without ports, differ as 443 and 80.
int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

}  // namespace

QxCertificateView::QxCertificateView(QWidget* parent, std::unique_ptr<vb::web::WebPane> pane)
    : vb::ui::View(parent), pane_(pane ? std::move(pane) : vb::web::createWebPane(this)) {
    if (QWidget* page = pane_->widget()) {
        page->setParent(this);
        page->setGeometry(rect());
    }
    connect(pane_.get(), &vb::web::WebPane::loadStarted, this, [this] {
        if (blanking_) return;
        // The address is checked as it changes: at the start of a load the
        // pane may still report the previous page's.
        if (delegate_) delegate_->loadStart();
    });
    connect(pane_.get(), &vb::web::WebPane::urlChanged, this, [this](const QUrl& url) {
        if (!blanking_) checkCertificate(url);
    });
    connect(pane_.get(), &vb::web::WebPane::loadFinished, this, [this] {
        if (blanking_) {
            // The end of the blank load, here or in loadFailed, is what lifts the muting; it is
            // swallowed so that the delegate does not take it for the login page's.
            blanking_ = false;
            return;
        }
        if (delegate_) delegate_->loadFinished();
    });
    connect(pane_.get(), &vb::web::WebPane::loadFailed, this, [this](const QString&) {
        if (blanking_) {
            blanking_ = false;
            return;
        }
        if (delegate_) delegate_->loadFaild();
    });
    connect(pane_.get(), &vb::web::WebPane::newWindowRequested, this, [](const QUrl& url) {
        if (opensInBrowser(url)) vb::workspace::openUrl(url);
    });
}

QxCertificateView::~QxCertificateView() = default;

void QxCertificateView::resizeEvent(QResizeEvent* event) {
    vb::ui::View::resizeEvent(event);
    if (QWidget* page = pane_->widget()) page->setGeometry(rect());
}

QUrl QxCertificateView::loginPageAddress(const QString& base, const QString& serialNumber, const QString& mail,
                                         qint32 random) {
    auto escaped = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // The pieces start with "&" because `base` already ends inside a query. Escaping keeps a "+"
    // or "&" in a value from being read as query syntax: "a+b" becomes "a%2Bb".
    QString address = base + QStringLiteral("&serialNumber=") + escaped(serialNumber);
    if (!mail.isEmpty()) address += QStringLiteral("&mail=") + escaped(mail);
    address += QStringLiteral("&r=") + QString::number(random);
    return QUrl(address, QUrl::StrictMode);
}

void QxCertificateView::loadLoginPage() {
    loadLoginPage(vb::UserDefaults::standard().stringForKey(QxKey::kQxFeedBackInstallMail));
}

void QxCertificateView::loadLoginPage(const QString& mail) {
    // Has to be stored before the load, since the address changes that follow are checked against
    // it. The cast makes about half of the random numbers negative, which is fine in the query.
    loginPage_ =
        loginPageAddress(QxGlobalManager::sharedManager()->urlUserSystemLoginPage(), QxUserSystemHepler::serialNumber(),
                         mail, qint32(QRandomGenerator::global()->generate()));
    refreshURL(loginPage_);
}

void QxCertificateView::refreshURL(const QUrl& url) {
    // The old page goes at once; the new one comes fresh from the network.
    pane_->stop();
    // Both flags are reset after stop(), so a signal sent during the stop is still handled under
    // the old state. Without these resets a reload could stay muted or have its certificate
    // ignored.
    blanking_ = false;
    handedOver_ = false;
    pane_->load(url, {true, std::chrono::seconds(20)});
}

void QxCertificateView::loadBlankPage() {
    pane_->stop();
    // handedOver_ is left alone: after a certificate has been taken, a blank page does not open
    // the way for another.
    blanking_ = true;
    pane_->load(QUrl(QStringLiteral("about:blank")));
}

std::optional<QString> QxCertificateView::certificateFromURL(const QUrl& url, const QUrl& loginPage) {
    // A user name or password in the address is refused outright, and an empty loginPage_, as
    // before the first loadLoginPage, makes every address fail.
    if (!url.isValid() || !loginPage.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return {};
    const bool secure = url.scheme() == QLatin1String("https");
    const bool standIn = url.scheme() == QLatin1String("http") && loginPage.scheme() == QLatin1String("http") &&
                         isLoopbackHost(loginPage.host());
    if (!secure && !standIn) return {};
    if (url.host().compare(loginPage.host(), Qt::CaseInsensitive) != 0 || portOf(url) != portOf(loginPage)) return {};
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("certificate"))) return {};
    const QStringList values = query.allQueryItemValues(QStringLiteral("certificate"), QUrl::FullyDecoded);
    // A repeated parameter is refused rather than one of its values picked.
    if (values.size() != 1) return {};
    static const QRegularExpression sane(QStringLiteral("^[A-Za-z0-9._~+/=-]+$"));
    const QString& certificate = values.first();
    // The test runs on the decoded value, so "abc%20d" fails for its space while "%2B" passes as
    // "+". An empty value fails too, and a length of exactly 512 is accepted.
    if (certificate.size() > kMaxCertificate || !sane.match(certificate).hasMatch()) return {};
    return certificate;
}

bool QxCertificateView::opensInBrowser(const QUrl& url) {
    // QUrl stores the scheme in lower case, so plain comparison is enough; schemes such as file or
    // javascript get false.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void QxCertificateView::checkCertificate(const QUrl& url) {
    // The text test comes first so that ordinary navigation on the login site is not logged as a
    // refusal.
    if (handedOver_ || !url.toString().contains(QLatin1String("certificate="))) return;
    const std::optional<QString> certificate = certificateFromURL(url, loginPage_);
    if (!certificate) {
        // The address is not shown: it may carry a credential.
        vb::logAt(vb::LogLevel::Warning, "account", "refused a login address from %s", qPrintable(url.host()));
        return;
    }
    // Set before the delegate is called: if the delegate calls refreshURL from its callback,
    // setting the flag afterwards would undo the reset there and block the new page's certificate.
    handedOver_ = true;
    if (delegate_) delegate_->certificateFinished(*certificate);
}
