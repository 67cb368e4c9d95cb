#include "platform/workspace/icons.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QStandardPaths>

#include "platform/bundles/bundle.h"
#include "platform/files/rootpath.h"

namespace vb::workspace {

namespace {

// Qt's icon loader and pixmaps are not safe to use from several threads at
// once, and the software centre's scanners and leftover search look icons up
// on threads of their own: every lookup and drawing here takes this lock.
QRecursiveMutex& iconLock() {
    static QRecursiveMutex lock;
    return lock;
}

// Without a desktop session (the offscreen platform, a bare X server) Qt knows
// neither the theme folders nor a theme; the suite's theme is Adwaita.
void ensureTheme() {
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList xdg = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                          QStandardPaths::LocateDirectory);
        for (const QString& dir : xdg)
            if (!paths.contains(dir)) paths << dir;
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        return true;
    }();
    (void)done;
}

QIcon themed(const QStringList& names) {
    ensureTheme();
    for (const QString& n : names)
        if (!n.isEmpty() && QIcon::hasThemeIcon(n)) return QIcon::fromTheme(n);
    return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}

QIcon forMime(const QMimeType& mime) {
    if (!mime.isValid()) return themed({});
    return themed({mime.iconName(), mime.genericIconName()});
}

QIcon applicationIcon(const Bundle& app) {
    QString file = app.objectForInfoDictionaryKey(QStringLiteral("CFBundleIconFile")).toString();
    if (!file.isEmpty()) {
        const QString base = QFileInfo(file).completeBaseName().isEmpty() ? file : QFileInfo(file).completeBaseName();
        for (const char* type : {"svg", "png"}) {
            const QString path = app.pathForResource(base, QLatin1String(type));
            if (!path.isEmpty()) {
                QIcon icon(app.toHost(path));
                if (!icon.isNull()) return icon;
            }
        }
    }
    return themed({QStringLiteral("application-x-executable")});
}

}  // namespace

QIcon iconForFile(const QString& macPath) {
    QMutexLocker locked(&iconLock());
    const QFileInfo info(root::hostPath(macPath));
    if (info.isDir()) {
        if (info.suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
            return applicationIcon(Bundle::fromMacPath(macPath));
        if (hasPackageExtension(macPath)) return themed({QStringLiteral("package-x-generic")});
        return themed({QStringLiteral("folder")});
    }
    static const QMimeDatabase db;
    if (info.isFile()) return forMime(db.mimeTypeForFile(info));
    return forMime(db.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension));
}

QIcon iconForFileType(const QString& type) {
    QMutexLocker locked(&iconLock());
    if (type == QLatin1String("public.folder")) return themed({QStringLiteral("folder")});
    if (type == QLatin1String("com.apple.application-bundle") ||
        type.compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
        return themed({QStringLiteral("application-x-executable")});
    static const QMimeDatabase db;
    if (type.contains(u'/')) return forMime(db.mimeTypeForName(type));
    if (isPackageExtension(type)) return themed({QStringLiteral("package-x-generic")});
    return forMime(db.mimeTypeForFile(QStringLiteral("file.") + type, QMimeDatabase::MatchExtension));
}

QImage iconImage(const QIcon& icon, int size) {
    QMutexLocker locked(&iconLock());
    if (icon.isNull() || size <= 0) return {};
    return icon.pixmap(size, size).toImage();
}

}  // namespace vb::workspace
