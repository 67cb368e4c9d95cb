#pragma once
// A web pane without a browser, for the tests of the pages that use one: it
// records what it was asked to do and emits what the test tells it to.
//
//   vb::web::FakeWebPane pane;
//   page.setPane(&pane);                       // the page loads its address
//   EXPECT_EQ(pane.loads().last().url, home);
//   pane.redirectTo(QUrl("https://x/?certificate=abc"));
//   pane.finish();

#include "platform_web_export.h"

#include "platform/web/web_pane.h"

#include <QList>

namespace vb::web {

class PLATFORM_WEB_EXPORT FakeWebPane : public WebPane {
    Q_OBJECT
public:
    struct Load {
        QUrl url;
        LoadOptions options;
    };

    using WebPane::WebPane;

    QWidget* widget() override { return nullptr; }
    void load(const QUrl& url, const LoadOptions& options = {}) override;
    void stop() override;
    void reload() override;
    bool isLoading() const override { return loading_; }
    QUrl url() const override { return url_; }
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < history_.size(); }
    void back() override;
    void forward() override;
    void clearHistory() override;
    void saveOfflineCopy(std::function<void(const vb::Result<QByteArray>&)> done) override;
    void loadOfflineCopy(const QByteArray& copy) override;

    // What the pane was asked to do.
    const QList<Load>& loads() const { return loads_; }
    int stops() const { return stops_; }
    int reloads() const { return reloads_; }
    const QList<QByteArray>& offlineCopiesLoaded() const { return offlineLoaded_; }

    // What the test makes happen: the running load goes to another address,
    // ends, or fails; the page asks for a window; the copy saveOfflineCopy gives.
    void redirectTo(const QUrl& url);
    void finish();
    void fail(const QString& reason = QStringLiteral("failed"));
    void requestNewWindow(const QUrl& url) { emit newWindowRequested(url); }
    void setOfflineCopy(vb::Result<QByteArray> copy) { copy_ = std::move(copy); }

private:
    void begin(const QUrl& url);

    QUrl url_;
    bool loading_ = false;
    QList<Load> loads_;
    QList<QUrl> history_;
    qsizetype index_ = -1;
    int stops_ = 0;
    int reloads_ = 0;
    QList<QByteArray> offlineLoaded_;
    vb::Result<QByteArray> copy_ = vb::Error{QStringLiteral("web"), 0, QStringLiteral("no offline copy")};
};

}  // namespace vb::web
