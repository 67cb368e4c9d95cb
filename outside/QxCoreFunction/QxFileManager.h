#pragma once
// The default file manager as the suite sees it: the file manager's own deep
// comparison and the size measurement that this library adds to it.
//
//   quint64 bytes = QxFileManager::defaultManager().caluactionSize(path);
//
// Paths are file-system paths on this machine (host paths: vb::root::hostPath
// of a Mac path, or MetadataItem::hostPath()).

#include "qxcorefunction_export.h"

#include <QString>

#include <cstdint>

class QXCOREFUNCTION_EXPORT QxFileManager {
public:
    // The process-wide manager; usable from any thread.
    static QxFileManager& defaultManager();

    // Bytes of the file or of the whole folder tree at `path`, measured now:
    // logical sizes of files and of symbolic links themselves (links are never
    // followed; a folder adds nothing of its own), unreadable parts skipped.
    // 0 when nothing counts (missing path, empty or unreadable folder).
    std::uint64_t caluactionSize(const QString& path) const;

    // Same shape, same names, same bytes; symbolic links compared as links.
    bool contentsEqualAtPath(const QString& path, const QString& andPath) const;

private:
    QxFileManager() = default;
};
