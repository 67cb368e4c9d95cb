/*
 * A background thread runs two checks back to back and then sleeps an hour; while the network is
 * reported unreachable it only sleeps a minute at a time. The first check weighs stored times and
 * versions to decide whether a recommendation is due. The second posts to the notice service, vets
 * the address it answers with, and turns the property list found there into a notice. Prompts and
 * notices reach the delegates on the main queue. A mutex guards the delegates and the thread's
 * start, the two flags are atomics, and the service address is set only at construction, so the
 * thread reads it without a lock.
 */
#include "QxMonitor/QxMonitor/ThreadLoop/QxThreadLoop.h"

#include <QHostAddress>
#include <QStringDecoder>

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "QxMonitor/QxMonitor/ThreadLoop/QxVersionUtility.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxLog.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxReachabilityManager.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/locale.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/long_wait.h"
#include "platform/http/http_client.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/geometry_text.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include "platform/defaults/keys.h"
namespace {

// Tested on a body already received, so it bounds what is parsed, not what is downloaded.
constexpr qsizetype kMaxDocument = 1 << 20;
constexpr auto kRequestTimeout = std::chrono::seconds(15);

const QString kRecommendVersionKey = QStringLiteral("NotifiRecommendLastVersion");

// The server's documents may hold their numbers as reals.
qint64 integerOf(const QVariantMap& dict, const QString& key) {
    return vb::read::integer(dict, key, 0, vb::read::Reals::Truncated);
}

double nowSeconds() { return double(vb::now().toMSecsSinceEpoch()) / 1000.0; }

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

// The object is never deleted, so its destructor does not run at process exit and the thread is
// not joined there.
QxThreadLoop* QxThreadLoop::sharedLoop() {
    static QxThreadLoop* const loop = new QxThreadLoop(Options{});
    return loop;
}

QxThreadLoop::QxThreadLoop(Options options) : options_(std::move(options)) {
    kNotificationXMLURL_ = options_.noticeAddress.isEmpty() ? QxGlobalManager::sharedManager()->urlVelbrinNotification()
                                                            : options_.noticeAddress;
    // The callback holds a bare this, which is why the destructor has to remove the observer.
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(ReachabilityNotification), nullptr, [this](const vb::Notification& n) {
            // A notification without the key yields an invalid variant, which reads as false and
            // so counts as unreachable.
            reachabilityChanged(n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)).toBool());
        });
}

QxThreadLoop::~QxThreadLoop() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    // Must be set before the join, or the join would wait for a loop that has no reason to end.
    stop_ = true;
    vb::dispatch::joinLogged(loopThread_, "the monitor's check loop");
}

void QxThreadLoop::startLoopInfo() {
    // Held across the test and the start, so two callers at once cannot start two threads.
    std::lock_guard lock(mutex_);
    if (loopThread_.isValid()) return;
    if (options_.watchReachability) QxReachabilityManager::sharedManager()->startWatching();
    loopThread_ = vb::dispatch::startThread(QStringLiteral("velbrin-notice"), [this] { loopForNotifyInfo(); });
}

void QxThreadLoop::addRecommendLoopDelegate(std::shared_ptr<QxMonitorLoopDelegate> delegate) {
    std::lock_guard lock(mutex_);
    recommendDelgate_ = std::move(delegate);
}

void QxThreadLoop::addWarnInfoLoopDelegate(std::shared_ptr<QxMonitorLoopDelegate> delegate) {
    std::lock_guard lock(mutex_);
    warnInfoDelgate_ = std::move(delegate);
}

// Hands out a shared copy made under the lock; the caller can use it unlocked even if another
// delegate is set meanwhile.
std::shared_ptr<QxMonitorLoopDelegate> QxThreadLoop::recommendDelegate() const {
    std::lock_guard lock(mutex_);
    return recommendDelgate_;
}

std::shared_ptr<QxMonitorLoopDelegate> QxThreadLoop::warnInfoDelegate() const {
    std::lock_guard lock(mutex_);
    return warnInfoDelgate_;
}

// Touches only the atomic flag, so a report arriving while startLoopInfo() holds the mutex cannot
// deadlock. The thread sees the new value when it next wakes.
void QxThreadLoop::reachabilityChanged(bool reachable) { netWorkConnet_ = reachable; }

void QxThreadLoop::loopForNotifyInfo() {
    while (!stop_) {
        if (netWorkConnet_) {
            loopForShowRecommend();
            loopForInfoNotify();
            // A stop that came during the two checks ends the thread here instead of after another
            // hour's sleep.
            if (stop_) break;
            vb::sleepFor(std::chrono::seconds(HourlySeconds));
        } else {
            vb::sleepFor(std::chrono::seconds(OfflineSeconds));
        }
    }
}

// A stored refusal ends the check only while version() is 0; with any other value the check goes
// on.
void QxThreadLoop::loopForShowRecommend() {
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    // A user who declined the prompt is not asked again (any stored value counts).
    if (QxGlobalManager::sharedManager()->version() == 0 && defaults.objectForKey(QxKey::NotificationNever).isValid())
        return;
    const double now = nowSeconds();
    // The first run starts the clock: the difference below is then 0, so nothing is shown until
    // 432000 seconds later.
    if (!defaults.objectForKey(QxKey::LastRecommendTime).isValid()) defaults.setDouble(now, QxKey::LastRecommendTime);
    const QString current = QxVersionUtility::getCurrentVersion();
    const QVariant last = defaults.objectForKey(kRecommendVersionKey);
    const double since = now - defaults.doubleForKey(QxKey::LastRecommendTime);
    // With no stored version any current one counts as newer. Otherwise 2.10 over a stored 2.9
    // does, while 2.9.0 over 2.9 compares equal and does not.
    const bool newer = !last.isValid() || QxVersionUtility::compareVersions(current, last.toString()) > 0;
    if (since >= double(RecommendDelaySeconds) && newer) {
        showRecommendWindow();
        // Storing both values closes both conditions: the delay starts again from now, and this
        // version is no longer newer than the stored one.
        defaults.setObject(current, kRecommendVersionKey);
        defaults.setDouble(now, QxKey::LastRecommendTime);
    }
    defaults.synchronize();
}

QByteArray QxThreadLoop::noticeRequestBody() const {
    const vb::Bundle tarvon = vb::Bundle::fromHostPath(QxMonitorUserDefaults::tarvonBundlePath());
    QString language = tarvon.preferredLocalization();
    // Falls back to the first preferred language, and to "en" when that list is empty.
    if (language.isEmpty()) language = vb::preferredLanguages().value(0, QStringLiteral("en"));
    const qint64 index = vb::UserDefaults::standard().integerForKey(QxKey::NotificationInfoIndex);
    // The request is built with an empty address and never sent; only its form-encoded body is
    // kept.
    return vb::http::Request::postForm(QUrl(), {{QStringLiteral("language"), language},
                                                {QStringLiteral("version"), QxVersionUtility::getCurrentVersion()},
                                                {QStringLiteral("index"), QString::number(index)}})
        .body;
}

// Scheme, host and port must all pass, and an address carrying a user name or password is refused.
// A port left out takes its scheme's default, so with an https service, an address naming port 443
// matches one naming none. If the service is plain http without a port, an https address without
// one is refused even on the same host, as 443 is not 80.
bool QxThreadLoop::acceptsNoticeAddress(const QUrl& address) const {
    const QUrl service(kNotificationXMLURL_);
    if (!address.isValid() || address.host().isEmpty() || !service.isValid() || !address.userInfo().isEmpty())
        return false;
    const bool secure = address.scheme() == QLatin1String("https");
    const bool standIn = address.scheme() == QLatin1String("http") && service.scheme() == QLatin1String("http") &&
                         isLoopbackHost(service.host());
    if (!secure && !standIn) return false;
    const int defaultPort = secure ? 443 : 80;
    return address.host().compare(service.host(), Qt::CaseInsensitive) == 0 &&
           address.port(defaultPort) == service.port(service.scheme() == QLatin1String("https") ? 443 : 80);
}

void QxThreadLoop::loopForInfoNotify() {
    const QUrl service(kNotificationXMLURL_);
    if (!service.isValid() || service.isEmpty()) return;
    vb::http::Request request = vb::http::Request::postBody(service, noticeRequestBody());
    request.timeout = kRequestTimeout;
    const auto answer = vb::http::Client::shared().fetch(request);
    if (!answer) return;
    // Whatever the status, the answer is either an address or nothing usable.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = QString(utf8(answer->body)).trimmed();
    // The text is decoded while the QString is being built, so hasError() means something only
    // after that line.
    if (utf8.hasError() || text.isEmpty()) return;
    // Strict parsing makes a malformed address invalid instead of repairing it, and
    // acceptsNoticeAddress() then refuses it.
    const QUrl address(text, QUrl::StrictMode);
    if (!acceptsNoticeAddress(address)) {
        QxLog(QxLogLevelWarn, "refused the notice address %s", qPrintable(text.left(200)));
        return;
    }
    vb::http::Request get = vb::http::Request::get(address);
    get.timeout = kRequestTimeout;
    get.maxRedirects = 0;  // the host check holds for the address fetched
    const auto document = vb::http::Client::shared().fetch(get);
    // Unlike the first answer, this one also needs a success status.
    if (!document || !document->ok()) return;
    const auto dict = dictWithContentsOfData(document->body);
    if (!dict) return;
    const QxInfoNotifyItem item = itemFromDocument(*dict);
    prcoessNotifyInfoItem(item);
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    // Each early return above leaves the stored index alone, so the next pass posts the same one
    // again.
    defaults.setInteger(integerOf(*dict, QStringLiteral("index")), QxKey::NotificationInfoIndex);
    defaults.synchronize();
}

// Both hand the call to the main queue, holding the delegate until it runs.
void QxThreadLoop::showRecommendWindow() {
    if (auto delegate = recommendDelegate()) vb::dispatch::asyncMain([delegate] { delegate->recommendThreadWork(); });
}

// The item is copied into the closure because the reference points at a local of
// loopForInfoNotify(), which may have returned before the main queue runs. Without a delegate the
// notice is dropped.
void QxThreadLoop::prcoessNotifyInfoItem(const QxInfoNotifyItem& item) {
    if (auto delegate = warnInfoDelegate())
        vb::dispatch::asyncMain([delegate, item] { delegate->warnInfoThreadWork(item); });
}

std::optional<QVariantMap> QxThreadLoop::dictWithContentsOfData(const QByteArray& data) {
    if (data.isEmpty() || data.size() > kMaxDocument) return std::nullopt;
    const vb::PlistResult read = vb::readPlist(data);
    if (!read.ok() || !vb::read::isDictionary(read.value)) return std::nullopt;
    return read.value.toMap();
}

QxInfoNotifyItem QxThreadLoop::itemFromDocument(const QVariantMap& document) {
    QxInfoNotifyItem item;
    item.windowType = integerOf(document, QStringLiteral("wndtype"));
    item.infoType = integerOf(document, QStringLiteral("infotype"));
    item.headText = vb::read::string(document, QStringLiteral("head"));
    if (const auto rect = vb::rectFromString(vb::read::string(document, QStringLiteral("displayrect"))))
        item.frameRect = *rect;
    const QString result = vb::read::string(document, QStringLiteral("result"));
    // "result" has two readings: with type 0 it is the page address, with any other type it is the
    // text to show.
    if (item.infoType == 0) {
        item.webDisplayURL = result;
    } else {
        item.contentText = result;
        item.linkURL = vb::read::string(document, QStringLiteral("linkurl"));
    }
    return item;
}
