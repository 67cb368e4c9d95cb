#pragma once
// QxHomeScanNotify: the check-up coordinator of the home page. It keeps the
// pages that joined through the broker (QxUserOperManager), chooses those the
// check-up settings include, starts their scans one at a time, stops them,
// starts their cleaning all at once, turns their reports into one overall
// progress and tells the home page (its delegate) what happened.
//
// Choice by "QuickScanFlags" (bits 2 logs and caches, 4 languages, 8
// executables, 0x10 browser data, 0x20 leftovers; 0x40 trojans): a cleaner page
// (an instance of QxCleanerViewController or of a subclass) is chosen unless the
// flags are exactly 0x40, any other page when bit 0x40 is set; every page when
// the key is absent. With no page chosen the check-up ends at once: the
// delegate hears that all scans ended (not stopped) and nothing is posted.
//
// The coordinator posts, each with the participant as object:
// "ReadlyStartScanNotify" (every chosen one at start), "StartScanNotify" (the
// one to scan now), "StopScanNotify", "StartCleanNotify"; and "AllScanEnd"
// (no object) when no scan runs any more.
//
// Overall progress while scanning: (index of the participant + its progress) /
// number chosen; while cleaning: the mean of every participant's cleaning
// progress.
//
// Pages' own scans and cleans ("UserScanNotify") are counted: two starts and
// one end of one page leave it running.
//
// Progress, scan ends and clean ends posted on another thread are handed to the
// main thread (the poster waits) before any state changes; everything else
// runs on the posting thread, which is the main thread for the home page and
// the pages' own operations.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include "platform/defaults/keys.h"

namespace vb {
class NotificationCenter;
class UserDefaults;
struct Notification;
}  // namespace vb

// The check-up's choice, "QuickScanFlags" of the main application's defaults:
// the cleaner's kinds (QxCleanerScanFlag bits) and the trojan scan's bit.
inline constexpr int QxQuickScanTrojans = 0x40;
// What a check-up that was never set up takes: every kind but browser data
// (logs and caches 0x02, languages 0x04, executables 0x08, leftovers 0x20).
inline constexpr int QxQuickScanDefault = 0x02 | 0x04 | 0x08 | 0x20 | QxQuickScanTrojans;

// The home page, as the coordinator tells it.
class QxHomeScanNotifyDelegate {
public:
    virtual ~QxHomeScanNotifyDelegate() = default;
    // A page began an operation of its own, and at least one runs.
    virtual void userStartScan() = 0;
    // The last such operation ended.
    virtual void userScanEnd() = 0;
    // item: null when the participant gave none.
    virtual void progress(float value, const QString& item) = 0;
    // A chosen participant's scan ended while the check-up runs.
    virtual void progressEnd(const QVariant& info, QObject* participant) = 0;
    // No participant's scan runs any more; stopped: the check-up was stopped.
    virtual void progressAllEnd(bool stopped) = 0;
    virtual void allCleanEnd() = 0;
    virtual void resetHomeViewDisplay() = 0;
};

class QxHomeScanNotify : public QObject {
    Q_OBJECT
public:
    static constexpr int kTrojanFlag = QxQuickScanTrojans;
    enum Oper : int { Idle = 0, Scanning = 1, Cleaning = 2 };

    // Observes the broker's notifications on `center`; reads the check-up
    // settings from `defaults`.
    QxHomeScanNotify(vb::UserDefaults& defaults, vb::NotificationCenter& center, QObject* parent = nullptr);
    ~QxHomeScanNotify() override;

    void startScanNotify();
    void stopScanNotify();
    void startCleanNotify();
    float getTotalProgress(QObject* participant, float value);

    QxHomeScanNotifyDelegate* homeScanDelegate() const { return delegate_; }
    // Not owned.
    void setHomeScanDelegate(QxHomeScanNotifyDelegate* delegate) { delegate_ = delegate; }

    int homeScanOper() const { return homeScanOper_; }
    QList<QObject*> notifyArray() const { return live(notifyArray_); }
    QList<QObject*> needOperArray() const { return live(needOperArray_); }
    QList<QObject*> scanArray() const { return live(scanArray_); }
    QList<QObject*> cleanArray() const { return live(cleanArray_); }
    // Operations of pages' own running now, one entry per start.
    int userOperCount() const { return int(userOperArray_.size()); }
    QStringList scanProgressInfoArray() const { return scanProgressInfoArray_; }

private:
    using Participants = QList<QPointer<QObject>>;
    static QList<QObject*> live(const Participants& list);
    static qsizetype indexOf(const Participants& list, const void* object);
    static bool isCleanerPage(const QObject* participant);

    void updateNotifyObjs(const vb::Notification& n);
    void scanEndNotify(const vb::Notification& n);
    void cleanEndNotify(const vb::Notification& n);
    void scanProgressNotify(const vb::Notification& n);
    void userScanNotify(const vb::Notification& n);
    void resetHomeDisplay();
    void post(const char* name, QObject* participant);

    vb::UserDefaults& defaults_;
    vb::NotificationCenter& center_;
    QxHomeScanNotifyDelegate* delegate_ = nullptr;
    Participants notifyArray_, needOperArray_, scanArray_, cleanArray_;
    QList<const void*> userOperArray_;
    QList<float> cleanProgressArray_;
    QStringList scanProgressInfoArray_;
    int homeScanOper_ = Idle;
};
