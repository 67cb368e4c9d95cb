#pragma once
// The file-monitor log: one entry per download the file monitor checked, kept
// in memory, pruned by age ("LogsKeepDay" days; 0 keeps every entry), written
// to "qxFileMon.logs" in the product folder's "Logs" (an XML property list:
// an array of dictionaries, oldest first) and pushed whole to one remote
// delegate (the main application's security library) as a keyed archive of
// "QxFileMonLogsItem" objects. A delegate that does not answer
// "refreshFileMonLogsData:" is passed over; one whose call fails otherwise
// (its process is gone) is dropped.
//
// A change is saved at most 60 s later: at once when the last save is 60 s
// old or more, else when those 60 s are over; saveIfChanged() at termination
// writes what is left, so nothing added is lost. Files are written
// atomically. Calls come on the main thread (the save timer runs there); the
// store also guards itself with a lock.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

#include "platform/distobj/distobj.h"
#include "platform/values/archive.h"
#include "platform/values/plist.h"

class QxFileMonItem;

class QXMONITOR_EXPORT QxFileMonLogsItem : public vb::Archivable {
public:
    static constexpr const char* kClassName = "QxFileMonLogsItem";

    // An entry of the log file; missing keys stay null.
    static std::shared_ptr<QxFileMonLogsItem> initWithDict(const QVariantMap& dict);
    // A new entry for a checked download, made now, without a trojan name.
    static std::shared_ptr<QxFileMonLogsItem> initWithFileMonItem(const QxFileMonItem& item);
    // The log file's dictionary: a key only for a value that is set.
    QVariantMap convertToDict() const;

    QString archiveClassName() const override { return QLatin1String(kClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;

    QString filePath;
    QString processName;
    QString processPath;
    QString trojanName;  // null when clean
    QDateTime downLoadTime;
    QDateTime logTime;
};
using QxFileMonLogsItemRef = std::shared_ptr<QxFileMonLogsItem>;

class QXMONITOR_EXPORT QxFileMonLogsOper {
public:
    static constexpr int kSaveDelaySeconds = 60;

    // The process-wide log store over the user's log file, loaded when it is
    // made: the monitor's server makes it at start.
    static QxFileMonLogsOper* sharedOper();
    // A store over another file (a host path), loaded at once.
    explicit QxFileMonLogsOper(QString logFile);
    ~QxFileMonLogsOper();
    QxFileMonLogsOper(const QxFileMonLogsOper&) = delete;
    QxFileMonLogsOper& operator=(const QxFileMonLogsOper&) = delete;

    // The host path of the user's "qxFileMon.logs".
    static QString logFilePath();

    void setDelegate(const vb::DistantObjectRef& delegate);
    vb::DistantObjectRef delegate() const;

    // Appends an entry for the item (with the hit's name, or null when clean)
    // and schedules the save.
    void addFileLogsMonItem(const QxFileMonItem& item, const QString& trojanName);
    // Prunes, tells the delegate and writes the file.
    void saveFileMonToDisk();
    // Saves when something changed since the last save (termination).
    void saveIfChanged();
    // Empties the log and saves.
    void removeAllLogs();
    // Takes that entry (the same object) out of the list; the file follows
    // at the next save.
    void removeFileLogsMonItem(const QxFileMonLogsItemRef& entry);

    int logsFileCount() const;
    QList<QxFileMonLogsItemRef> fileMonLogsArray() const;
    // Keyed archive of the entries; empty when there is none.
    QByteArray archivedLogs() const;

private:
    void load();
    void scheduleSave();
    void senderDataToDelegate(const QList<QxFileMonLogsItemRef>& entries);

    const QString logFile_;
    mutable std::mutex mutex_;
    QList<QxFileMonLogsItemRef> items_;
    vb::PlistWriteBack writeBack_;  // the log file's bound
    vb::DistantObjectRef delegate_;
    bool changed_ = false;
    bool saveScheduled_ = false;
    QDateTime lastSave_;                                     // invalid before the first save
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the save timer's check
};
