#include "platform/web/web_engine_pane.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <optional>

#include <QWebEngineView>
#include "platform/files/rootpath.h"

namespace vb::web {

namespace {

class EnginePane;

// The panes alive. A pane whose owner outlives the application object gives
// up its page when the application ends, before the engine ends the profile.
QSet<EnginePane*>& livePanes() {
    static QSet<EnginePane*> panes;
    return panes;
}
void releaseLivePanes();

QWebEngineProfile* sharedProfile() {
    // Off the record (no storage name); kept for the life of the process.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile;
        // The engine ends its profiles in a routine of the application's end,
        // added with the profile; routines run newest first, so this one runs
        // before it.
        qAddPostRoutine(releaseLivePanes);
        p->setHttpCacheType(QWebEngineProfile::NoCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // Downloads go to the user's folder under the system root: the engine
        // makes its download folder, and nothing is written outside the root.
        p->setDownloadPath(vb::root::hostPath(vb::root::macHome() + QStringLiteral("/Downloads")));
        return p;
    }();
    return profile;
}

// Keeps drops away from the view and every widget the engine puts inside it.
class DropGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
                child->setAcceptDrops(false);
                child->installEventFilter(this);
            }
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: event->ignore(); return true;
        default: return QObject::eventFilter(watched, event);
        }
    }
};

class EnginePane : public WebPane {
public:
    explicit EnginePane(QWidget* parent) : view_(new QWebEngineView(parent)) {
        page_ = new QWebEnginePage(sharedProfile(), view_);
        livePanes().insert(this);
        view_->setPage(page_);
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        view_->setAcceptDrops(false);
        auto* guard = new DropGuard(view_);
        view_->installEventFilter(guard);
        for (QWidget* child : view_->findChildren<QWidget*>()) {
            child->setAcceptDrops(false);
            child->installEventFilter(guard);
        }

        connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { emit urlChanged(url); });
        connect(page_, &QWebEnginePage::loadingChanged, this, &EnginePane::loadingChanged);
        connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            // Not opened: the caller decides where the address goes.
            emit newWindowRequested(request.requestedUrl());
        });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!loading_) return;
            timedOut_ = true;
            page_->triggerAction(QWebEnginePage::Stop);
        });
    }

    ~EnginePane() override {
        livePanes().remove(this);
        // The view may belong to a parent widget; it goes with the pane.
        delete view_.data();
    }

    // The view and its page go now; the pane shows nothing from here on.
    void releasePage() {
        livePanes().remove(this);
        timer_.stop();
        delete view_.data();
        page_ = nullptr;
    }

    QWidget* widget() override { return view_; }

    void load(const QUrl& url, const LoadOptions& options) override {
        QWebEngineHttpRequest request(url);
        if (options.bypassCache) {
            request.setHeader("Cache-Control", "no-cache");
            request.setHeader("Pragma", "no-cache");
        }
        timedOut_ = false;
        pendingTimeout_ = options.timeout;
        timer_.stop();
        page_->load(request);
    }

    void stop() override {
        stopping_ = loading_;
        timer_.stop();
        page_->triggerAction(QWebEnginePage::Stop);
    }

    void reload() override {
        pendingTimeout_ = {};
        page_->triggerAction(QWebEnginePage::Reload);
    }

    bool isLoading() const override { return loading_; }
    QUrl url() const override { return page_->url(); }
    bool canGoBack() const override { return page_->history()->canGoBack(); }
    bool canGoForward() const override { return page_->history()->canGoForward(); }
    void back() override { page_->triggerAction(QWebEnginePage::Back); }
    void forward() override { page_->triggerAction(QWebEnginePage::Forward); }
    void clearHistory() override { page_->history()->clear(); }

    void saveOfflineCopy(std::function<void(const vb::Result<QByteArray>&)> done) override {
        if (!files().isValid()) return done(vb::Error{QStringLiteral("web"), 0, QStringLiteral("no scratch folder")});
        const QString path = files().filePath(QStringLiteral("saved-%1.mhtml").arg(++counter_));
        auto connection = std::make_shared<QMetaObject::Connection>();
        QPointer<EnginePane> self(this);
        *connection = connect(
            sharedProfile(), &QWebEngineProfile::downloadRequested, this,
            [self, path, done, connection](QWebEngineDownloadRequest* download) {
                if (!self || !download->isSavePageDownload() ||
                    QDir(download->downloadDirectory()).filePath(download->downloadFileName()) != path)
                    return;
                disconnect(*connection);
                download->accept();
                connect(download, &QWebEngineDownloadRequest::isFinishedChanged, self, [download, path, done] {
                    if (!download->isFinished()) return;
                    QFile file(path);
                    if (download->state() != QWebEngineDownloadRequest::DownloadCompleted ||
                        !file.open(QIODevice::ReadOnly)) {
                        done(vb::Error{QStringLiteral("web"), 0, QStringLiteral("the page could not be saved")});
                    } else {
                        done(file.readAll());
                    }
                    file.remove();
                });
            });
        page_->save(path, QWebEngineDownloadRequest::MimeHtmlSaveFormat);
    }

    void loadOfflineCopy(const QByteArray& copy) override {
        const QString path = files().filePath(QStringLiteral("offline-%1.mhtml").arg(++counter_));
        QFile file(path);
        if (!files().isValid() || !file.open(QIODevice::WriteOnly) || file.write(copy) != copy.size()) {
            emit loadFailed(QStringLiteral("the offline copy could not be written"));
            return;
        }
        file.close();
        load(QUrl::fromLocalFile(path), {});
    }

private:
    void loadingChanged(const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            loading_ = true;
            stopping_ = false;
            if (pendingTimeout_.count() > 0) timer_.start(pendingTimeout_);
            pendingTimeout_ = {};
            emit loadStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            loading_ = false;
            timer_.stop();
            emit loadFinished();
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            loading_ = false;
            timer_.stop();
            const bool wasStopped = stopping_ && !timedOut_;
            stopping_ = false;
            if (timedOut_) {
                timedOut_ = false;
                emit loadFailed(QStringLiteral("timed out"));
            } else if (!wasStopped && info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                emit loadFailed(info.errorString().isEmpty() ? QStringLiteral("failed") : info.errorString());
            }
            break;
        }
        }
    }

    QPointer<QWebEngineView> view_;
    QWebEnginePage* page_ = nullptr;
    QTimer timer_;
    std::chrono::milliseconds pendingTimeout_{0};
    bool loading_ = false;
    bool stopping_ = false;
    bool timedOut_ = false;
    // The pane's scratch folder for saved and offline copies, made when first
    // needed: most panes never save a page, and a pane still alive when the
    // process ends would leave its folder behind.
    QTemporaryDir& files() {
        if (!files_) files_.emplace();
        return *files_;
    }

    std::optional<QTemporaryDir> files_;
    int counter_ = 0;
};

void releaseLivePanes() {
    const QSet<EnginePane*> panes = livePanes();
    for (EnginePane* pane : panes) pane->releasePage();
}

}  // namespace

std::unique_ptr<WebPane> createWebPane(QWidget* parent) { return std::make_unique<EnginePane>(parent); }

}  // namespace vb::web
