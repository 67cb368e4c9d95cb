#pragma once
// The main application's copy of the monitor's file-monitor log (browser
// downloads and the verdict on each). The monitor keeps the log; this reader
// registers with the monitor's server as the receiver of its updates, fetches
// the whole log once at start and replaces its list with every update. The
// log crosses as a keyed archive whose root is the array of entries, each of
// class "QxFileMonLogsItem" with the keys "filePath", "processName",
// "processPath", "trojanName", "downLoadTime" and "logTime".
//
// The classes live in a namespace of their own: the monitor library has
// classes of the same names that write the log.
//
// Updates arrive on whatever thread serves the link; they are decoded there
// and handed to the main thread before the list or any delegate is touched.
// Everything else is main thread only. The reader outlives the pages: a
// delegate that is a QObject is held weakly and never called once deleted.

#include "qxsecurity_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/weak_delegate.h"
#include "platform/distobj/distobj.h"
#include "platform/values/archive.h"

namespace qxsecurity {

class QXSECURITY_EXPORT QxFileMonLogsItem : public vb::Archivable {
public:
    static constexpr const char* kClassName = "QxFileMonLogsItem";

    QString archiveClassName() const override { return QLatin1String(kClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxFileMonLogsItem> initWithCoder(vb::ArchiveDecoder& coder);

    QString filePath;
    QString processName;
    QString processPath;
    QString trojanName;  // empty for a clean file
    QDateTime downLoadTime;
    QDateTime logTime;
};
using QxFileMonLogsItemRef = std::shared_ptr<QxFileMonLogsItem>;

class QXSECURITY_EXPORT QxFileMonLogsOperDelegate {
public:
    virtual ~QxFileMonLogsOperDelegate() = default;
    virtual void refreshFileMonLogsData() = 0;
};

class QXSECURITY_EXPORT QxFileMonLogsOper {
public:
    // Calls a member of the monitor's server by selector.
    using ServerCall = std::function<vb::CallResult(const QString& selector, const QVariantList& args)>;

    // The reader over the program's link to the monitor (made once,
    // thread-safely, on first use).
    static QxFileMonLogsOper& sharedOper();
    // A reader over another link (tests). Registers with the server, fetches
    // the log and re-registers on "RegisterNetClientDidEnd".
    explicit QxFileMonLogsOper(ServerCall server);
    ~QxFileMonLogsOper();
    QxFileMonLogsOper(const QxFileMonLogsOper&) = delete;
    QxFileMonLogsOper& operator=(const QxFileMonLogsOper&) = delete;

    // The entries of an archive; nothing when the bytes are no archive of an
    // array of entries.
    static std::optional<QList<QxFileMonLogsItemRef>> entriesFromArchive(const QByteArray& data);

    // An update from the monitor, from any thread: a valid archive replaces
    // the list (on the main thread) and every delegate is told; anything else
    // is ignored.
    void refreshFileMonLogsData(const QByteArray& data);
    // Adds a local receiver (not owned; held once). When the list holds
    // entries every delegate is told.
    void setFileMonLogsDelegate(QxFileMonLogsOperDelegate* delegate);
    // A receiver that is going away (one that is no QObject must call it).
    void removeFileMonLogsDelegate(QxFileMonLogsOperDelegate* delegate);
    // Empties the list here and in the monitor and tells every delegate.
    void removeAllLogs();
    // Registers with the monitor's server again.
    void registerNetClientDidEnd();

    qsizetype logsFileCount() const { return entries_.size(); }
    const QList<QxFileMonLogsItemRef>& fileMonLogsArray() const { return entries_; }
    // The object the monitor calls ("refreshFileMonLogsData:").
    vb::DistantObjectRef receiver() const { return receiver_; }

private:
    void replaceEntries(QList<QxFileMonLogsItemRef> entries);
    void tellDelegates();

    ServerCall server_;
    vb::DistantObjectRef receiver_;
    std::shared_ptr<bool> alive_;
    QList<QxFileMonLogsItemRef> entries_;
    QList<vb::WeakDelegate<QxFileMonLogsOperDelegate>> delegates_;
};

}  // namespace qxsecurity
