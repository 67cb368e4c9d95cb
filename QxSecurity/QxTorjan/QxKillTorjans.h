#pragma once
// The removal engine: removes the scan hits the user chose to remove, on a
// thread of its own per start.
//
//   killer.killTorjanItem(hits, &page);   // returns at once
//
// A signature hit whose record carries a clean-up list has that list carried
// out instead of removing the flagged file: "d", folder, name removes
// folder/name, but only a canonical path strictly inside the user's home or
// "/Applications", reached through no symbolic link; "k", process name ends
// every process of that name, but only processes of this user and never the
// suite's own programs ("VelbrinTarvonZd", "VelbrinMonitor", "QxDaemon", this
// process or its executable). Other entries are skipped. A signature hit
// without a clean-up list has its file removed. Family-check hits are removed
// by the family checks (QxAntiTrojan::remove(), which runs after every
// removal).
//
// Each hit is reported once, after the removal, with its share of the work
// (1 / number of hits) and whether everything it asked for was done: its file
// or every "d" path removed (or already gone), every "k" process it found
// ended; a family hit when its path was removed or its property list edited.
// When the process listing fails the "k" entries are skipped, and hits with
// such entries count as not done. The end report always follows. Every report
// is handed to the main queue and reaches the delegate only if it is still
// there: a page (a QObject) closed meanwhile is not called.

#include "qxsecurity_export.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/weak_delegate.h"

class QxAntiTrojan;

class QXSECURITY_EXPORT QxKillTorjansDelegate {
public:
    virtual ~QxKillTorjansDelegate() = default;
    // Once per hit, on the main thread; the answer is not looked at.
    virtual bool killTorjansProgress(const QxTorjanResultItemsRef& item, float progress, bool isSuccess) = 0;
    // Once per start, after everything, on the main queue.
    virtual void killTorjansEnd() = 0;
};

// One running process as the removal sees it.
struct QXSECURITY_EXPORT QxProcessEntry {
    pid_t pid = 0;
    QString name;        // short name: the executable's file name (else the kernel's name)
    uid_t uid = 0;       // owner
    QString executable;  // host path, "" when unreadable
};

// Lists the processes of the system; nullopt when the listing fails.
using QxProcessLister = std::function<std::optional<QList<QxProcessEntry>>()>;

class QXSECURITY_EXPORT QxKillTorjans {
public:
    // The process listing and family checks to use (the system's and the
    // process-wide ones when not given).
    explicit QxKillTorjans(QxProcessLister lister = {}, QxAntiTrojan* anti = nullptr);
    // Waits for every removal it started.
    ~QxKillTorjans();
    QxKillTorjans(const QxKillTorjans&) = delete;
    QxKillTorjans& operator=(const QxKillTorjans&) = delete;

    // Starts a removal of the hits; false (nothing done) without a delegate.
    // Main thread. A delegate that is no QObject must stay until killTorjansEnd().
    bool killTorjanItem(const QList<QxTorjanResultItemsRef>& items, QxKillTorjansDelegate* delegate);
    // Waits for every removal started so far.
    void waitForRemovals();

    // The processes of this machine from /proc.
    static std::optional<QList<QxProcessEntry>> systemProcesses();

private:
    void killTorjanByThread(const QList<QxTorjanResultItemsRef>& items,
                            const vb::WeakDelegate<QxKillTorjansDelegate>& delegate);

    QxProcessLister lister_;
    QxAntiTrojan* anti_;
    std::mutex mutex_;
    std::vector<vb::dispatch::Thread> threads_;
};
