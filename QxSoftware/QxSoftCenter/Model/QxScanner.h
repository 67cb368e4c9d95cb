#pragma once
// The walks that find installed bundles of one software kind. A scanner walks
// its folders on a global queue of low priority and hands what it found to
// the main thread: each hand-off carries every find made so far (a busy main
// thread sees fewer, larger steps), and the last one says the walk is over.
//
//   auto scanner = std::make_shared<QxApplicationScanner>();
//   scanner->scanWithHandler([](const QList<QxUninstallSoftRef>& found, bool finished) { ... });  // main thread
//
// In each folder bundles are found directly and up to two plain folder levels
// below it; bundles are never entered, links never followed, names over 512
// characters and names beginning with "." or "__MACOSX" skipped. Records whose
// identifier contains "com.apple" or "com.velbrin", or repeats one found
// before, are left out.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QXSOFTWARE_EXPORT QxScanner : public std::enable_shared_from_this<QxScanner> {
public:
    // The records found so far (newest first) and whether the walk is over.
    using Handler = std::function<void(const QList<QxUninstallSoftRef>& results, bool finished)>;

    QxScanner();
    virtual ~QxScanner();
    QxScanner(const QxScanner&) = delete;
    QxScanner& operator=(const QxScanner&) = delete;

    // The Mac folders walked, in order.
    virtual QStringList scanPaths() const { return {}; }
    // Whether the bundle at the Mac path is one of this scanner's kind (the
    // base test: it exists).
    virtual bool fileVaild(const QString& macPath) const;

    // Starts the walk; `handler` runs on the main thread. While a walk of
    // this scanner runs, the handler is called at once with the results so
    // far and finished YES.
    void scanWithHandler(Handler handler);
    // Walks one Mac folder, giving each find to `handler` (finished NO), then
    // nothing with finished YES.
    void enumAppWithPath(const QString& macPath, const Handler& handler);
    // Ends a running walk before its next folder entry.
    void stopScan();

    bool isStop() const { return isStop_.load(); }
    QList<QxUninstallSoftRef> results() const;
    void setResults(const QList<QxUninstallSoftRef>& results);

private:
    void addResults(const QList<QxUninstallSoftRef>& found, const Handler& handler);
    bool knows(const QString& identifier) const;

    std::atomic<bool> isStop_{true};
    std::atomic<bool> handOffQueued_{false};
    // The main thread reads the results while the scan's worker, which runs
    // at a low priority, adds to them: the lock is only held to swap the list,
    // never while a whole list is copied.
    mutable std::mutex lock_;
    QList<QxUninstallSoftRef> results_;
    mutable std::mutex identifiersLock_;
    QSet<QString> identifiers_;
};

// Kind 2: "/Applications".
class QXSOFTWARE_EXPORT QxApplicationScanner : public QxScanner {
public:
    QStringList scanPaths() const override;
    bool fileVaild(const QString& macPath) const override;
};
// Kind 4: the system's, then the user's "Library/Internet Plug-Ins".
class QXSOFTWARE_EXPORT QxPluginScanner : public QxScanner {
public:
    QStringList scanPaths() const override;
    bool fileVaild(const QString& macPath) const override;
};
// Kind 8: "Library/Widgets".
class QXSOFTWARE_EXPORT QxWidgetScanner : public QxScanner {
public:
    QStringList scanPaths() const override;
    bool fileVaild(const QString& macPath) const override;
};
// Kind 16: "Library/Screen Savers"; any bundle there.
class QXSOFTWARE_EXPORT QxScreensaverScanner : public QxScanner {
public:
    QStringList scanPaths() const override;
};
// Kind 32: "Library/PreferencePanes".
class QXSOFTWARE_EXPORT QxPreferencePaneScanner : public QxScanner {
public:
    QStringList scanPaths() const override;
    bool fileVaild(const QString& macPath) const override;
};

// The scanner of a kind flag; nullptr for a value that is no kind.
QXSOFTWARE_EXPORT std::shared_ptr<QxScanner> qxScannerForKind(int kind);
