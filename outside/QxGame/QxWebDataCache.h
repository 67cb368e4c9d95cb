#pragma once
// Data kept by key across runs: one file per key in a cache folder.
//
//   QxWebDataCache cache;                       // the default folder
//   cache.storeData(page, "/game/");
//   std::optional<QByteArray> copy = cache.dataFromKey("/game/");
//
// The default folder is "~/Library/Caches/Velbrin/WebData" under the system
// root; a sub-folder cache lies beside it, "~/Library/Caches/Velbrin/<name>":
//
//   std::optional<QxWebDataCache> icons = QxWebDataCache::withSubDirectory("SoftIcons");
//
// An entry's file is named by the SHA-256 of its key, so a key never
// names a path, and holds a mark, the key, the data and a SHA-256 of all that
// before it. What is read back is checked whole: a file that is truncated,
// grown, altered, written for another key or larger than kMaxData reads as no
// data. Entries are written atomically (a temporary file, then a rename).

#include "qxgame_export.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

class QXGAME_EXPORT QxWebDataCache {
public:
    // Largest data an entry holds.
    static constexpr qint64 kMaxData = qint64(64) << 20;

    // The default cache.
    QxWebDataCache();
    // The cache in the sub-folder `name` beside the default one; nothing when
    // `name` is not one plain folder name (empty, ".", "..", holding "/" or "\\",
    // starting with ".").
    static std::optional<QxWebDataCache> withSubDirectory(const QString& name);
    // A cache in the host folder `folder`.
    explicit QxWebDataCache(QString folder);

    QString folder() const { return folder_; }

    // Keeps `data` under `key`, replacing what was there; false when it could
    // not be written (or is larger than kMaxData).
    [[nodiscard]] bool storeData(const QByteArray& data, const QString& key);
    // The data kept under `key`; nothing when there is none or it does not read back whole.
    std::optional<QByteArray> dataFromKey(const QString& key) const;

    // The name of the file that holds the entry of `key`, and the names of the
    // entry files in the folder now (read from the folder: any thread).
    QString entryName(const QString& key) const;
    QSet<QString> entryNames() const;

    // The file bytes of an entry, and back (nothing when `bytes` is not a
    // whole entry for `key`).
    static QByteArray encodeEntry(const QByteArray& data, const QString& key);
    static std::optional<QByteArray> decodeEntry(const QByteArray& bytes, const QString& key);

private:
    QString entryPath(const QString& key) const;

    QString folder_;
};
