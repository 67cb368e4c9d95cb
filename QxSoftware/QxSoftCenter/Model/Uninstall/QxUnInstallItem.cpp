/*
 * Builds one entry of the uninstaller's list from a path. The constructor derives the title, loads
 * an icon and then calls caluactionSize, which measures folders with QxSoft's folder walk and
 * files by their own size.
 */
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUnInstallItem.h"

#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"

#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/metadata_query.h"
#include "platform/files/rootpath.h"
#include "platform/workspace/icons.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <exception>

#include <sys/stat.h>

QxUnInstallItem::QxUnInstallItem(const QString& macPath, bool isCheck)
    : filePath_(macPath),
      fileTitle_(vb::markHostName(macPath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty))),
      isCheck_(isCheck) {
    // Without a GUI application the icon stays empty.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        try {
            iconImage_ = vb::workspace::iconImageForFile(macPath, 32);
        } catch (const std::exception&) {
            // An icon that cannot be read does not stop the item from being built.
            iconImage_ = {};
        }
    }
    caluactionSize(macPath);
}

void QxUnInstallItem::caluactionSize(const QString& macPath) {
    // Reset first, so each early return below leaves 0.
    fileSize_ = 0;
    if (vb::hasRawBytes(macPath)) {
        // A name that is not valid UTF-8: measured by its bytes.
        const QString host = vb::root::hostPath(macPath);
        struct stat st {};
        // lstat does not follow a symbolic link, so a link counts with its own size.
        if (::lstat(vb::encodeHostName(host).constData(), &st) != 0) return;
        fileSize_ = S_ISDIR(st.st_mode) ? fastFolderSizeAtFSRef(host, 0) : std::uint64_t(st.st_size);
        return;
    }
    const auto real = vb::root::canonicalPath(macPath);
    if (!real || !real->exists) return;
    const QFileInfo info(real->hostPath);
    // A link to a folder is not walked, so its target's contents are not counted.
    if (!real->isSymLink && info.isDir()) {
        fileSize_ = fastFolderSizeAtFSRef(real->hostPath, 0);
        return;
    }
    const vb::MetadataItem item = vb::MetadataItem::forPath(real->macPath);
    if (item.isValid()) fileSize_ = item.size().value_or(0);
}

std::uint64_t QxUnInstallItem::fastFolderSizeAtFSRef(const QString& hostPath, int layer) {
    return QxSoft::fastFolderSizeAtFSRef(hostPath, layer);
}

bool QxUnInstallItem::isInside(const QxUnInstallItem& other) const {
    return vb::root::liesInside(filePath_, other.filePath_);
}
