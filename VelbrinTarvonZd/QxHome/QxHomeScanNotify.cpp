/*
 * Runs the check-up across the pages that have joined, turning their notifications into calls on
 * delegate_. startScanNotify picks the pages for the run into needOperArray_ and starts the first;
 * each end notice then starts the next, so scans run one after another. startCleanNotify reuses
 * that same list, so it needs an earlier startScanNotify, and it starts all its pages without
 * waiting for one to end. homeScanOper_ decides how end and progress notices are read, and the
 * scan end, clean end and progress handlers change the shared lists on the main thread.
 */
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"

#include <algorithm>

#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// Runs fn on the main thread, the calling thread waiting for it.
void onMainWaiting(const std::function<void()>& fn) {
    // On the main thread fn runs directly, since a thread waiting for itself would never go on.
    // The wait also means the lists are up to date when the handler returns.
    if (vb::dispatch::isMainThread())
        fn();
    else
        vb::dispatch::syncMain(fn);
}

// The junk kinds' names by flag, in the order of the progress items.
struct Kind {
    int flag;
    const char* key;
};
// startScanNotify copies the names whose flag is set, keeping this order, and scanProgressNotify
// picks from them by position.
constexpr Kind kKinds[] = {
    {QxCleanerScanLogsCaches, "Home-50-13"},  {QxCleanerScanLanguages, "Home-50-12"},
    {QxCleanerScanBinaries, "Home-50-11"},    {QxCleanerScanBrowsers, "Home-50-19"},
    {QxCleanerScanPreferences, "Home-50-14"},
};

}  // namespace

QxHomeScanNotify::QxHomeScanNotify(vb::UserDefaults& defaults, vb::NotificationCenter& center, QObject* parent)
    : QObject(parent), defaults_(defaults), center_(center) {
    const auto observe = [this](const char* name, void (QxHomeScanNotify::*handler)(const vb::Notification&)) {
        center_.addObserver(this, text(name), nullptr,
                            [this, handler](const vb::Notification& n) { (this->*handler)(n); });
    };
    observe(qxcheckup::UpdateScanNotifyObjs, &QxHomeScanNotify::updateNotifyObjs);
    observe(qxcheckup::ScanEndNotify, &QxHomeScanNotify::scanEndNotify);
    observe(qxcheckup::CleanEndNotify, &QxHomeScanNotify::cleanEndNotify);
    observe(qxcheckup::ScanProgressNotify, &QxHomeScanNotify::scanProgressNotify);
    observe(qxcheckup::UserScanNotify, &QxHomeScanNotify::userScanNotify);
    center_.addObserver(this, text(qxcheckup::ResetHomeDisplay), nullptr,
                        [this](const vb::Notification&) { resetHomeDisplay(); });
}

// The observers hold this, so they must be gone before the object is.
QxHomeScanNotify::~QxHomeScanNotify() { center_.removeObserver(this); }

QList<QObject*> QxHomeScanNotify::live(const Participants& list) {
    QList<QObject*> out;
    // A destroyed page leaves a null entry in the list, which is skipped here.
    for (const QPointer<QObject>& p : list)
        if (p) out.append(p.data());
    return out;
}

// Compares addresses without using the object, so a pointer from a notification can be looked up
// even if it is no page. Null entries are passed over, so a null object gives -1.
qsizetype QxHomeScanNotify::indexOf(const Participants& list, const void* object) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i] && static_cast<const void*>(list[i].data()) == object) return i;
    return -1;
}

bool QxHomeScanNotify::isCleanerPage(const QObject* participant) {
    // The match is by class name, subclasses included; if that class is renamed, its page is
    // treated like the others, with no compile error.
    return participant && participant->inherits("QxCleanerViewController");
}

void QxHomeScanNotify::post(const char* name, QObject* participant) {
    center_.postNotificationName(text(name), participant);
}

// ---------------------------------------------------------------- joining

void QxHomeScanNotify::updateNotifyObjs(const vb::Notification& n) {
    auto* page = n.userInfo.value(text(qxcheckup::Participant)).value<QObject*>();
    // A page joins only by its own notice: the one named in the user info must also be the sender.
    // A missing entry gives null and is ignored.
    if (!page || static_cast<const void*>(page) != n.object) return;
    // Joining twice has no effect, and the order of joining becomes the order of scanning.
    if (indexOf(notifyArray_, page) < 0) notifyArray_.append(page);
}

// ---------------------------------------------------------------- scanning

void QxHomeScanNotify::startScanNotify() {
    homeScanOper_ = Scanning;
    needOperArray_.clear();
    scanArray_.clear();

    const QVariant stored = defaults_.objectForKey(QxKey::QuickScanFlags);
    // With no stored choice every live page takes part, but the flags stay 0, so no kind names are
    // listed and the Cleaner page's progress has an empty item.
    qint64 flags = 0;
    if (stored.isValid()) {
        flags = defaults_.integerForKey(QxKey::QuickScanFlags);
        for (const QPointer<QObject>& page : notifyArray_) {
            if (!page) continue;
            // The Cleaner page sits out when the trojan flag is the whole value; the other pages
            // take part when that flag is among those set.
            const bool chosen = isCleanerPage(page) ? flags != kTrojanFlag : (flags & kTrojanFlag) != 0;
            if (chosen) needOperArray_.append(page);
        }
    } else {
        for (const QPointer<QObject>& page : notifyArray_)
            if (page) needOperArray_.append(page);
    }

    scanProgressInfoArray_.clear();
    for (const Kind& kind : kKinds)
        if (flags & kind.flag) scanProgressInfoArray_.append(QXLOCALESTRING(text(kind.key)));

    // Every chosen page gets its ready notice before the first one starts scanning.
    for (const QPointer<QObject>& page : needOperArray_) post(qxcheckup::ReadlyStartScanNotify, page);

    if (needOperArray_.isEmpty()) {
        // Nothing to run: the check-up ends at once, with nothing found.
        if (delegate_) delegate_->progressAllEnd(false);
        return;
    }
    QObject* first = needOperArray_.first();
    // Entered before the post, so that a page ending while its start notice is delivered is
    // already found in scanArray_.
    scanArray_.append(first);
    post(qxcheckup::StartScanNotify, first);
}

void QxHomeScanNotify::scanEndNotify(const vb::Notification& n) {
    onMainWaiting([this, n] {
        const qsizetype scanning = indexOf(scanArray_, n.object);
        // Done in every state, because after a stop the empty list is what shows that the running
        // page has finished.
        if (scanning >= 0) scanArray_.removeAt(scanning);
        if (homeScanOper_ != Idle) {
            const qsizetype chosen = indexOf(needOperArray_, n.object);
            // A page outside the run may end its own scan meanwhile; that must not move the
            // check-up on.
            if (chosen < 0) return;
            QObject* participant = needOperArray_[chosen];
            if (chosen < needOperArray_.size() - 1) {
                QObject* next = needOperArray_[chosen + 1];
                if (next) {
                    // The next page enters scanArray_ before the test for empty below. With pages
                    // A and B, the end of A leaves B in the list and the check-up goes on; the end
                    // of B leaves it empty and the check-up is over.
                    scanArray_.append(next);
                    post(qxcheckup::StartScanNotify, next);
                }
            }
            if (delegate_) delegate_->progressEnd(n.userInfo.value(text(qxcheckup::ScanEndInfo)), participant);
            if (scanArray_.isEmpty()) {
                post(qxcheckup::AllScanEnd, nullptr);
                if (delegate_) delegate_->progressAllEnd(false);
            }
        } else if (scanArray_.isEmpty()) {
            // Reached when a scan ends while idle, as after stopScanNotify; the true tells the
            // delegate so.
            post(qxcheckup::AllScanEnd, nullptr);
            if (delegate_) delegate_->progressAllEnd(true);
        }
    });
}

void QxHomeScanNotify::stopScanNotify() {
    // Set before the posts, so that a page ending in answer to its stop notice does not start the
    // next one.
    homeScanOper_ = Idle;
    for (const QPointer<QObject>& page : needOperArray_)
        if (page) post(qxcheckup::StopScanNotify, page);
}

// ---------------------------------------------------------------- cleaning

void QxHomeScanNotify::startCleanNotify() {
    homeScanOper_ = Cleaning;
    cleanArray_.clear();
    cleanProgressArray_.clear();
    // The list is filled before any page starts. If the first of two pages finishes during its
    // start notice, the second is still listed and allCleanEnd is not called early.
    for (const QPointer<QObject>& page : needOperArray_)
        if (page) cleanArray_.append(page);
    for (const QPointer<QObject>& page : needOperArray_) {
        if (!page) continue;
        cleanProgressArray_.append(0.0f);
        post(qxcheckup::StartCleanNotify, page);
    }
}

void QxHomeScanNotify::cleanEndNotify(const vb::Notification& n) {
    onMainWaiting([this, object = n.object] {
        const qsizetype at = indexOf(cleanArray_, object);
        // A page not in the list, or a second end notice from the same page, stops here and cannot
        // bring about another allCleanEnd.
        if (at < 0) return;
        cleanArray_.removeAt(at);
        // The slots stay one per page still cleaning, in the same order: the
        // mean of them never passes 1.
        if (at < cleanProgressArray_.size()) cleanProgressArray_.removeAt(at);
        if (cleanArray_.isEmpty() && delegate_) delegate_->allCleanEnd();
    });
}

// ---------------------------------------------------------------- progress

float QxHomeScanNotify::getTotalProgress(QObject* participant, float value) {
    if (homeScanOper_ != Cleaning) {
        // A page that is not taking part has no share of the check-up.
        const qsizetype n = needOperArray_.size();
        const qsizetype i = indexOf(needOperArray_, participant);
        if (n == 0 || i < 0) return 0;
        // Each page has an equal share, and those before it count as done: the second of three
        // pages at 0.5 gives (1 + 0.5) / 3 = 0.5.
        return (float(i) + value) / float(n);
    }
    const qsizetype n = cleanArray_.size();
    const qsizetype i = indexOf(cleanArray_, participant);
    // The slot has the same index as its page in cleanArray_. A page that is not cleaning changes
    // no slot and gets the current mean.
    if (i >= 0 && i < cleanProgressArray_.size()) cleanProgressArray_[i] = std::clamp(value, 0.0f, 1.0f);
    // Guards the division below once the last page has ended.
    if (n == 0) return 0;
    float sum = 0;
    for (float slot : cleanProgressArray_) sum += slot;
    // For example, two pages at 0.6 and 0.2 give 0.4.
    return sum / float(n);
}

void QxHomeScanNotify::scanProgressNotify(const vb::Notification& n) {
    onMainWaiting([this, n] {
        const float value = n.userInfo.value(text(qxcheckup::ScanProgressValue)).toFloat();
        // The run's own list is searched first, then all joined pages; the first match is kept,
        // and an unknown sender leaves this null.
        QObject* participant = nullptr;
        for (const Participants* list : {&needOperArray_, &notifyArray_})
            if (const qsizetype at = indexOf(*list, n.object); at >= 0 && !participant) participant = (*list)[at];

        QString item;
        if (isCleanerPage(participant)) {
            const qsizetype count = scanProgressInfoArray_.size();
            if (count > 0) {
                // The range from 0 to 1 is split evenly among the names. With four names, 0.3 is
                // above 0.25 but not above 0.5, so the second is shown; a value above 1 keeps the
                // last.
                item = scanProgressInfoArray_.last();
                for (qsizetype e = 0; e < count; ++e) {
                    if (value <= float(e + 1) / float(count)) {
                        item = scanProgressInfoArray_[e];
                        break;
                    }
                }
            }
        } else {
            const QVariant given = n.userInfo.value(text(qxcheckup::ScanProgressItem));
            if (given.isValid()) item = given.toString();
        }
        // While scanning, only the chosen pages' progress counts.
        if (homeScanOper_ != Cleaning && indexOf(needOperArray_, n.object) < 0) return;
        // While cleaning, a page outside the run gets here too: the total stays as it was, but its
        // item text is still passed on.
        const float total = getTotalProgress(participant, value);
        if (delegate_) delegate_->progress(total, item);
    });
}

// ---------------------------------------------------------------- pages' own operations

void QxHomeScanNotify::userScanNotify(const vb::Notification& n) {
    // Starts and ends are counted by sender, so a page that starts twice must end twice before
    // userScanEnd is called. A notice without the end key counts as a start.
    if (n.userInfo.value(text(qxcheckup::UserScanEnd)).toBool())
        userOperArray_.removeOne(n.object);
    else
        userOperArray_.append(n.object);
    if (!delegate_) return;
    if (userOperArray_.isEmpty())
        delegate_->userScanEnd();
    else
        delegate_->userStartScan();
}

void QxHomeScanNotify::resetHomeDisplay() {
    if (delegate_) delegate_->resetHomeViewDisplay();
}

// Stops the build if the default choice drifts from these flags; the browser kind is not part of
// it.
static_assert(QxQuickScanDefault == (QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries |
                                     QxCleanerScanPreferences | QxQuickScanTrojans));
// The trojan flag shares one number with the cleaner flags, so it needs a bit that none of them
// uses.
static_assert((QxQuickScanTrojans & QxCleanerScanAll) == 0);
