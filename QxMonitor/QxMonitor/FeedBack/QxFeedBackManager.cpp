/*
 * Reports the installation, version changes and daily user actions to a web service, driven by a
 * repeating timer. Each pass of loopForPostInfo decides which reports are due, a document method
 * builds the XML, and sendRequst posts it together with the number of its kind. When the service
 * replies with that same number, answered updates the settings so that the report is no longer
 * due; after any other outcome the data stays there for a later attempt. mutex_ guards the request
 * tables tasks_, latest_ and sentDays_ as well as nextId_.
 */
#include "QxMonitor/QxMonitor/FeedBack/QxFeedBackManager.h"

#include <QDir>
#include <QObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamWriter>

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "QxMonitor/QxMonitor/ThreadLoop/QxVersionUtility.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"
#include "platform/http/http_client.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"

#include "platform/defaults/keys.h"
#include "platform/values/typed_read.h"
namespace {

// Becomes true once the service has confirmed the install report.
const QString kInstallKey = QStringLiteral("kQxFeedBackInstall");
// Holds a map from bundle identifier to the version last recorded, the baseline that
// updateDocument compares with.
const QString kUpdateKey = QStringLiteral("kQxFeedBackUpdate");

vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }

QString intText(const QVariant& v) { return QString::number(v.toLongLong()); }

// Stored action keys become element names in the report, so they are checked first: "a9" passes,
// while "9a", "a b" and an empty key do not. Colons are refused too, which keeps namespace
// prefixes out.
bool isElementName(const QString& name) {
    static const QRegularExpression element(QStringLiteral("^[A-Za-z_][A-Za-z0-9._-]{0,127}$"));
    return element.match(name).hasMatch();
}

void postUserActionResult(bool success) {
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(QxFeedBackManager::UserActionNotification), nullptr, {{QxKey::UserActionSucess, success}});
}

}  // namespace

QxFeedBackManager* QxFeedBackManager::shareManger() {
    static QxFeedBackManager* const instance = new QxFeedBackManager;
    return instance;
}

QxFeedBackManager::QxFeedBackManager(const QString& requestAddress)
    : kQxRequestURL_(requestAddress.isEmpty() ? QxGlobalManager::sharedManager()->urlFeedBack() : requestAddress),
      context_(std::make_unique<QObject>()) {}

QxFeedBackManager::~QxFeedBackManager() {
    // The timer's callback captures this, so the timer is stopped before any member is torn down.
    if (postInfoTimer_) postInfoTimer_->invalidate();
    context_.reset();  // no answer reaches a manager that is gone
    std::lock_guard lock(mutex_);
    for (const auto& task : std::as_const(tasks_)) task->cancel();
}

void QxFeedBackManager::initData() {
    if (!feedBack_) feedBack_ = std::make_unique<QxFeedBack>();
    // A flag of its own, because an empty map is also a valid result when the application is not
    // found. The scan is done once here, so later passes keep comparing the same versions.
    if (!haveFrameworks_) {
        subFrameworkDict_ = createCurrentVersions();
        haveFrameworks_ = true;
    }
}

const QxFeedBack& QxFeedBackManager::feedBack() {
    initData();
    return *feedBack_;
}

QString QxFeedBackManager::today() { return vb::now().date().toString(QStringLiteral("yyyy-MM-dd")); }

void QxFeedBackManager::startLoopPostInfo() {
    // The exchange lets only the first caller through, so a second call cannot start another
    // timer.
    if (looping_.exchange(true)) return;
    needPostUpdate_ = needPostUserAction_ = true;
    postInfoTimer_ = vb::Timer::repeating(std::chrono::seconds(qint64(LoopSeconds)), [this] { loopForPostInfo(); });
    // Runs the first pass now instead of after the first LoopSeconds.
    loopForPostInfo();
}

void QxFeedBackManager::loopForPostInfo() {
    initData();
    // Waits until a mail value has been stored, then sends again on each pass until a confirmed
    // answer sets the install flag.
    if (!isPostInstalledInfo() && defaults().objectForKey(QxKey::kQxFeedBackInstallMail).isValid()) postInstalledInfo();
    // Stays true only while a request was started, so the next pass checks again. If the answer
    // was confirmed by then, the recorded versions match and the flag drops to false.
    if (needPostUpdate_) needPostUpdate_ = postUpdateInfo();
    // With the flag down, a post happens every UserActionPasses passes. If that were 4, a post
    // leaves loopCount_ at 1, the next three passes raise it to 4, and the fourth posts again. A
    // raised flag skips the wait.
    if (!needPostUserAction_ && loopCount_ != UserActionPasses) {
        ++loopCount_;
        return;
    }
    // True means that a request was started, not that it succeeded; the flag stays up, and the
    // next pass posts again, unless postUserActionNotitication lowers it.
    needPostUserAction_ = postUserActionInfo();
    loopCount_ = 1;
}

bool QxFeedBackManager::isPostInstalledInfo() const { return defaults().boolForKey(kInstallKey); }

bool QxFeedBackManager::isJoinedForPrivacy() {
    const QVariant joined =
        vb::readPlistDict(QxMonitorUserDefaults::tarvonPreferencesPath()).value(QxKey::isJoinUsForPrivacy);
    // A missing value counts as joined, so reports stop only when a value is stored that reads as
    // false.
    return !joined.isValid() || joined.toBool();
}

QVariantMap QxFeedBackManager::createCurrentVersions() const {
    const vb::Bundle tarvon = vb::Bundle::fromHostPath(QxMonitorUserDefaults::tarvonBundlePath());
    if (!tarvon.isValid()) {
        vb::log("[ERR] cant find tarvon app");
        return {};
    }
    QVariantMap versions;
    const QDir frameworks(tarvon.privateFrameworksPath());
    // Sorted by name, so if two frameworks share an identifier the version of the later name is
    // kept.
    for (const QString& name : frameworks.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const vb::Bundle bundle = vb::Bundle::fromHostPath(frameworks.filePath(name));
        if (!bundle.bundleIdentifier().isEmpty() && !bundle.shortVersion().isEmpty())
            versions.insert(bundle.bundleIdentifier(), bundle.shortVersion());
    }
    return versions;
}

// The map that goes under kUpdateKey: the scanned frameworks plus the main application, which is
// left out when its identifier or version is empty.
QVariantMap QxFeedBackManager::reportedVersions() {
    initData();
    QVariantMap versions = subFrameworkDict_;
    if (!feedBack_->getAppBundleID().isEmpty() && !feedBack_->getAppVersion().isEmpty())
        versions.insert(feedBack_->getAppBundleID(), feedBack_->getAppVersion());
    return versions;
}

void QxFeedBackManager::addOtherAction(QXmlStreamWriter& w) const {
    vb::UserDefaults& d = defaults();
    w.writeTextElement(QStringLiteral("a9"), QString::number(d.boolForKey(QxKey::tempSelectedType) ? 1 : 0));
    w.writeTextElement(QStringLiteral("a10"), QString::number(d.boolForKey(QxKey::shouldLaunchAtLogin) ? 1 : 0));
    const vb::Bundle tarvon = vb::Bundle::fromHostPath(QxMonitorUserDefaults::tarvonBundlePath());
    const bool agent = tarvon.objectForInfoDictionaryKey(QStringLiteral("LSUIElement")).toBool();
    // Inverted on purpose of the field's meaning here: "0" is written when LSUIElement is set,
    // that is for an agent application without a Dock icon, and "1" otherwise.
    w.writeTextElement(QStringLiteral("a11"), agent ? QStringLiteral("0") : QStringLiteral("1"));
    // Says only whether a city is saved, not which one.
    w.writeTextElement(QStringLiteral("a15"),
                       d.objectForKey(QxKey::SaveWeatherCity).isValid() ? QStringLiteral("1") : QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("a22"), intText(d.integerForKey(QxKey::DisplayWndFlag)));
    w.writeTextElement(QStringLiteral("a23"), intText(d.integerForKey(QxKey::MiniDisplayMode)));
}

QByteArray QxFeedBackManager::installDocument() {
    initData();
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Root"));
    feedBack_->writeFeedBackInfo(w);
    for (auto it = subFrameworkDict_.cbegin(); it != subFrameworkDict_.cend(); ++it) {
        w.writeStartElement(QStringLiteral("AppInfo"));
        w.writeTextElement(QStringLiteral("SubAppID"), it.key());
        w.writeTextElement(QStringLiteral("SubAppVersion"), it.value().toString());
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray QxFeedBackManager::updateDocument(const QVariantMap& stored, bool* anyFramework) {
    initData();
    *anyFramework = false;
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Root"));
    w.writeTextElement(QStringLiteral("SeriaNumber"), feedBack_->getSeriaNumber());
    const QString appId = feedBack_->getAppBundleID();
    // The main application is listed on any difference, a lower version included, but it does not
    // raise anyFramework; a change of it alone therefore makes postUpdateInfo send nothing.
    if (stored.value(appId).toString() != feedBack_->getAppVersion()) {
        w.writeStartElement(QStringLiteral("AppInfo"));
        w.writeTextElement(QStringLiteral("AppID"), appId);
        w.writeTextElement(QStringLiteral("AppVersion"), feedBack_->getAppVersion());
        w.writeEndElement();
    }
    for (auto it = subFrameworkDict_.cbegin(); it != subFrameworkDict_.cend(); ++it) {
        const QString version = it.value().toString();
        const QVariant was = stored.value(it.key());
        // Frameworks are listed only when they are absent from the stored map or compare as newer
        // than the stored version.
        if (was.isValid() && QxVersionUtility::compareVersions(version, was.toString()) <= 0) continue;
        *anyFramework = true;
        w.writeStartElement(QStringLiteral("AppInfo"));
        w.writeTextElement(QStringLiteral("SubAppID"), it.key());
        w.writeTextElement(QStringLiteral("SubAppVersion"), version);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray QxFeedBackManager::userActionDocument(const QString& day, QStringList* days) {
    initData();
    days->clear();
    const QString appId = feedBack_->getAppBundleID();
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Root"));
    w.writeTextElement(QStringLiteral("SeriaNumber"), feedBack_->getSeriaNumber());
    w.writeTextElement(QStringLiteral("AppID"), appId);
    w.writeTextElement(QStringLiteral("AppVersion"), feedBack_->getAppVersion());
    bool sawMain = false;
    QString lastDay;
    const QString appKey = QString::fromLatin1(kUserActionAppKey);
    const QString versionKey = QString::fromLatin1(kUserActionAppVersionKey);
    for (const QVariant& entry : defaults().arrayForKey(QxKey::k_User_Action_Date)) {
        const QString name = entry.toString();
        // The given day is left out because its actions may still be added to; deleting it after a
        // confirmed answer would lose them. A name listed twice is reported once.
        if (!vb::read::isString(entry) || name == day || days->contains(name)) continue;
        // Recorded even if the day turns out to hold no usable action, so that a confirmed answer
        // clears empty days as well.
        days->append(name);
        lastDay = name;
        for (const QVariant& value : defaults().arrayForKey(name)) {
            if (!vb::read::isDictionary(value)) continue;
            const QVariantMap action = value.toMap();
            const QString id = action.value(appKey).toString();
            w.writeStartElement(QStringLiteral("AppInfo"));
            w.writeTextElement(QStringLiteral("SubAppID"), id);
            w.writeTextElement(QStringLiteral("SubAppVersion"), action.value(versionKey).toString());
            w.writeTextElement(QStringLiteral("Time"), name);
            w.writeStartElement(QStringLiteral("Action"));
            // The two bookkeeping keys were already written above as SubAppID and SubAppVersion,
            // so only the numeric counters go into this element.
            for (auto it = action.cbegin(); it != action.cend(); ++it) {
                // Only names an XML element can carry.
                if (it.key() == appKey || it.key() == versionKey || !vb::isPlistNumber(it.value())) continue;
                if (!isElementName(it.key())) continue;
                w.writeTextElement(it.key(), intText(it.value()));
            }
            if (id == appId) {
                addOtherAction(w);
                sawMain = true;
            }
            w.writeEndElement();
            w.writeEndElement();
        }
    }
    // The settings written by addOtherAction hang on an entry of the main application. When no
    // reported day has one, an entry is made up here under the last day taken from the list, which
    // is the last in list order and not necessarily the latest date.
    if (!sawMain && !lastDay.isEmpty()) {
        w.writeStartElement(QStringLiteral("AppInfo"));
        w.writeTextElement(QStringLiteral("SubAppID"), appId);
        w.writeTextElement(QStringLiteral("SubAppVersion"), feedBack_->getAppVersion());
        w.writeTextElement(QStringLiteral("Time"), lastDay);
        w.writeStartElement(QStringLiteral("Action"));
        addOtherAction(w);
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void QxFeedBackManager::postInstalledInfo() { sendRequst(installDocument(), Install); }

bool QxFeedBackManager::postUpdateInfo() {
    initData();
    const QVariant stored = defaults().objectForKey(kUpdateKey);
    // Without a recorded baseline there is nothing to compare with, so the current versions are
    // stored and no report is sent; differences show from the next comparison on.
    if (!stored.isValid()) {
        if (!feedBack_->getAppBundleID().isEmpty() && !feedBack_->getAppVersion().isEmpty()) {
            defaults().setObject(reportedVersions(), kUpdateKey);
            defaults().synchronize();
        }
        return false;
    }
    bool any = false;
    const QByteArray document = updateDocument(stored.toMap(), &any);
    if (!any) return false;
    return sendRequst(document, Update);
}

void QxFeedBackManager::postUserActionNotitication(const vb::Notification& notification) {
    // A notification without the key reads as false and so counts as a failure, which makes the
    // next pass post again.
    needPostUserAction_ = !notification.userInfo.value(QxKey::UserActionSucess).toBool();
}

bool QxFeedBackManager::postUserActionInfo() {
    QStringList days;
    const QByteArray document = userActionDocument(today(), &days);
    // No finished day is waiting, so the document holds only its header fields and is not sent.
    if (days.isEmpty()) return false;
    return sendRequst(document, UserAction, days);
}

void QxFeedBackManager::postUnInstallInfo() { sendRequst(feedBack().getUnInstallInfo(), UnInstall); }

QByteArray QxFeedBackManager::requestBody(const QByteArray& xml, int kind) {
    // The address is empty because the request is built only for its encoded form body; sendRequst
    // supplies the real one.
    return vb::http::Request::postForm(QUrl(), {{QStringLiteral("application"), QString::fromUtf8(xml)},
                                                {QStringLiteral("opt"), QString::number(kind)}})
        .body;
}

void QxFeedBackManager::postFeedBack(const QByteArray& xml, const QString& address) {
    const QUrl url(address.isEmpty() ? QxGlobalManager::sharedManager()->urlVelbrinFeedBack() : address);
    vb::http::Request request =
        vb::http::Request::postForm(url, {{QStringLiteral("application"), QString::fromUtf8(xml)}});
    request.timeout = std::chrono::seconds(TimeoutSeconds);
    // The answer is discarded and no table records this request, so pendingRequests does not count
    // it and the caller does not learn the outcome.
    vb::http::Client::shared().start(request, [](const vb::Result<vb::http::Response>&) {});
}

// Answers whether a request was started; its outcome arrives later in answered. The days are kept
// by request id so that the answer can clear exactly those.
bool QxFeedBackManager::sendRequst(const QByteArray& xml, int kind, const QStringList& days) {
    if (!isJoinedForPrivacy()) {
        vb::logAt(vb::LogLevel::Debug, "monitor", "report %d not sent: the user takes no part", kind);
        return false;
    }
    vb::http::Request request = vb::http::Request::postBody(QUrl(kQxRequestURL_), requestBody(xml, kind));
    request.timeout = std::chrono::seconds(TimeoutSeconds);
    quint64 id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        // A newer request of the same kind replaces the older one, whose answer is then ignored.
        if (const quint64 old = latest_.value(kind)) {
            sentDays_.remove(old);
            if (auto task = tasks_.take(old)) task->cancel();
        }
        // Entered before the request starts, so that even a very quick answer finds its id and
        // days.
        latest_.insert(kind, id);
        sentDays_.insert(id, days);
    }
    // Started without holding mutex_, because answered takes it too.
    auto task = vb::http::Client::shared().start(
        request,
        [this, id, kind](const vb::Result<vb::http::Response>& r) {
            if (!r) {
                answered(id, kind, 0, true);
                return;
            }
            // Only the answer's text counts, whatever the status.
            answered(id, kind, QString::fromUtf8(r->body).trimmed().toInt(), false);
        },
        {}, context_.get());
    std::lock_guard lock(mutex_);
    // The answer may have been handled, or a newer request may have taken over, before the lock
    // was taken again; storing the task then would leave an entry that nobody removes.
    if (latest_.value(kind) == id && !task->isFinished()) tasks_.insert(id, task);
    return true;
}

void QxFeedBackManager::answered(quint64 id, int kind, int answer, bool failed) {
    QStringList days;
    {
        std::lock_guard lock(mutex_);
        tasks_.remove(id);
        // Leaves latest_ and sentDays_ alone, since they now belong to the newer request.
        if (latest_.value(kind) != id) return;  // an answer to a replaced request
        latest_.remove(kind);
        days = sentDays_.take(id);
    }
    vb::UserDefaults& d = defaults();
    bool success = false;
    // The service confirms by returning the number of the kind. Text that is not a number was
    // turned into 0 by toInt.
    if (!failed && answer == kind) {
        if (kind == UserAction) {
            // Exactly the days that were sent; days added meanwhile stay.
            QVariantList kept;
            for (const QVariant& day : d.arrayForKey(QxKey::k_User_Action_Date))
                if (!days.contains(day.toString())) kept.append(day);
            // If days A and B were sent and C was added meanwhile, the entries of A and B are
            // deleted and the list keeps C.
            for (const QString& day : days) d.removeObjectForKey(day);
            d.setObject(kept, QxKey::k_User_Action_Date);
            success = true;
        } else if (kind == Update || kind == Install) {
            if (kind == Install) d.setBool(true, kInstallKey);
            // A confirmed install also sets the baseline, so the same versions are not reported
            // again as an update.
            d.setObject(reportedVersions(), kUpdateKey);
        }
    }
    // Posted after failures too, so that observers can tell that another attempt is needed; mutex_
    // is already released, so they may call back into the manager.
    if (kind == UserAction) postUserActionResult(success);
    d.synchronize();
}

int QxFeedBackManager::pendingRequests() const {
    std::lock_guard lock(mutex_);
    // latest_ holds at most one id per kind, so replaced requests are not counted.
    return int(latest_.size());
}
