#pragma once
// The account service's login page in a web pane. When the page is done it
// navigates to an address carrying the login certificate; the view takes the
// certificate from it and hands it to its delegate.
//
// A certificate is taken only from an https address (or, when the login page
// itself is plain http on a loopback host, as the stand-in service is, that
// scheme) on the login page's own host and port, and only as the value of the
// "certificate" query parameter, of sane characters and length. Pages asking
// for a new window get the browser, for http and https addresses only.

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "platform/ui/view.h"
#include "platform/web/web_pane.h"

class QxCertificateViewDelegate {
public:
    virtual ~QxCertificateViewDelegate() = default;
    virtual void loadStart() {}
    virtual void loadFinished() {}
    virtual void loadFaild() {}
    virtual void certificateFinished(const QString& certificate) = 0;
};

class QxCertificateView : public vb::ui::View {
public:
    // `pane` nullptr: one on the browser engine.
    explicit QxCertificateView(QWidget* parent = nullptr, std::unique_ptr<vb::web::WebPane> pane = nullptr);
    ~QxCertificateView() override;

    void setDelegate(QxCertificateViewDelegate* delegate) { delegate_ = delegate; }
    vb::web::WebPane* webView() const { return pane_.get(); }

    // The login page, with the user's e-mail address when known (by default
    // "kQxFeedBackInstallMail" of the standard defaults).
    void loadLoginPage();
    void loadLoginPage(const QString& mail);
    void loadSignupPage() { loadLoginPage(); }
    // `url` fresh from the network (20 s at most), in place of the page shown.
    void refreshURL(const QUrl& url);
    // Stops the page and shows a blank one, whose loading is not reported.
    void loadBlankPage();

    // The login page: `base` (which ends inside a query), the serial number,
    // the e-mail when known, then a random number.
    static QUrl loginPageAddress(const QString& base, const QString& serialNumber, const QString& mail, qint32 random);
    // The certificate `url` carries for the login page `loginPage`, if any.
    static std::optional<QString> certificateFromURL(const QUrl& url, const QUrl& loginPage);
    // Whether a page's new-window address may go to the browser.
    static bool opensInBrowser(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void checkCertificate(const QUrl& url);

    std::unique_ptr<vb::web::WebPane> pane_;
    QxCertificateViewDelegate* delegate_ = nullptr;
    QUrl loginPage_;
    bool blanking_ = false;
    bool handedOver_ = false;  // one certificate per page load
};
