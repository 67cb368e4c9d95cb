#include "platform/workspace/icons.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSet>
#include <QStandardPaths>

#include <mutex>
#include <vector>

#include "platform/bundles/bundle.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"

namespace vb::workspace {

namespace {

// Qt's icon loader and pixmaps are not safe to use from several threads at
// once: every lookup and drawing through QIcon here takes this lock, for
// callers off the main thread. Work on other threads should rather use
// iconImageForFile, which reads image files itself and takes no lock of Qt's.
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

// What an item's icon is drawn from: an image file of its own (an
// application's icon) and, when that fails, the theme's names in order.
struct IconSource {
    QString file;
    QStringList names;
};

QString applicationIconFile(const Bundle& app) {
    QString file = app.objectForInfoDictionaryKey(QStringLiteral("CFBundleIconFile")).toString();
    if (file.isEmpty()) return {};
    const QString base = QFileInfo(file).completeBaseName().isEmpty() ? file : QFileInfo(file).completeBaseName();
    for (const char* type : {"svg", "png"}) {
        const QString path = app.pathForResource(base, QLatin1String(type));
        if (!path.isEmpty()) return app.toHost(path);
    }
    return {};
}

QStringList mimeNames(const QMimeType& mime) {
    if (!mime.isValid()) return {};
    return {mime.iconName(), mime.genericIconName()};
}

// The theme's names for a file type (iconForFileType's argument), in order.
QStringList typeNames(const QString& type) {
    if (type == QLatin1String("public.folder")) return {QStringLiteral("folder")};
    if (type == QLatin1String("com.apple.application-bundle") ||
        type.compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("application-x-executable")};
    static const QMimeDatabase db;  // safe for several threads
    if (type.contains(u'/')) return mimeNames(db.mimeTypeForName(type));
    if (isPackageExtension(type)) return {QStringLiteral("package-x-generic")};
    return mimeNames(db.mimeTypeForFile(QStringLiteral("file.") + type, QMimeDatabase::MatchExtension));
}

IconSource sourceFor(const QString& macPath) {
    static const QMimeDatabase db;  // safe for several threads
    if (hasRawBytes(macPath)) {
        // A name that is not valid UTF-8: its text would reach another file
        // (or none), so the kind is read by its bytes and the type by its name.
        struct stat st;
        const bool dir = ::stat(encodeHostName(root::hostPath(macPath)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        if (dir)
            return {{},
                    {hasPackageExtension(macPath) ? QStringLiteral("package-x-generic") : QStringLiteral("folder")}};
        return {{},
                mimeNames(db.mimeTypeForFile(showHostName(macPath.section(u'/', -1)), QMimeDatabase::MatchExtension))};
    }
    const QFileInfo info(root::hostPath(macPath));
    if (info.isDir()) {
        if (info.suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
            return {applicationIconFile(Bundle::fromMacPath(macPath)), {QStringLiteral("application-x-executable")}};
        if (hasPackageExtension(macPath)) return {{}, {QStringLiteral("package-x-generic")}};
        return {{}, {QStringLiteral("folder")}};
    }
    if (info.isFile()) return {{}, mimeNames(db.mimeTypeForFile(info))};
    return {{}, mimeNames(db.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension))};
}

// An image file drawn into size x size as the icon engines draw it: a larger
// or scalable image fitted keeping its shape, a smaller one at its own size.
// A larger picture is shrunk as a pixmap is, from its premultiplied pixels (the
// reader's own scaling works on the straight ones and gives other edges).
QImage loadFitted(const QString& file, int size) {
    QImageReader reader(file);
    const QSize own = reader.size();
    const bool scalable = file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
                          file.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
    if (scalable) {
        reader.setScaledSize(own.isValid() ? own.scaled(size, size, Qt::KeepAspectRatio) : QSize(size, size));
        const QImage image = reader.read();
        return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A larger bitmap is shrunk as the icon engines shrink it, once it is
    // premultiplied (shrunk before, its nearly clear edge pixels come out in
    // other colours).
    if (image.width() > size || image.height() > size)
        image = image.scaled(image.size().scaled(size, size, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

// The theme folders' files, found without Qt's icon loader: the suite's
// theme (Adwaita) and its fallback (hicolor) in every data folder's "icons".
class ThemeFiles {
public:
    // Never destroyed: workers (previews, scanners) may still draw while the
    // process's statics go.
    static ThemeFiles& shared() {
        static ThemeFiles* const files = new ThemeFiles;
        return *files;
    }

    QImage image(const QStringList& names, int size) {
        const QString key = names.join(u'|') + u'@' + QString::number(size);
        {
            std::lock_guard lock(mutex_);
            const auto it = images_.constFind(key);
            if (it != images_.constEnd()) return *it;
        }
        QImage found;
        for (const QString& name : names) {
            if (name.isEmpty()) continue;
            found = draw(name, size);
            if (!found.isNull()) break;
        }
        if (found.isNull()) found = draw(QStringLiteral("text-x-generic"), size);
        std::lock_guard lock(mutex_);
        images_.insert(key, found);
        return found;
    }

private:
    struct Folder {
        QString path;
        int size;             // 0: scalable
        QSet<QString> names;  // the folder's entries, read once
        // The file's path when the folder holds it (a name listed that is no
        // longer there, or a dangling link, does not count).
        QString find(const QString& file) const {
            if (!names.contains(file)) return {};
            const QString found = path + u'/' + file;
            return QFileInfo::exists(found) ? found : QString();
        }
    };

    // The entries' names, without a look at each (a theme folder holds
    // hundreds): a name is then found without a file-system look per folder.
    static QSet<QString> listNames(const QString& folder) {
        QSet<QString> names;
        DIR* dir = ::opendir(vb::encodeHostName(folder).constData());
        if (!dir) return names;
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String("..")) names.insert(name);
        }
        ::closedir(dir);
        return names;
    }

    ThemeFiles() {
        QStringList bases = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                      QStandardPaths::LocateDirectory);
        if (!bases.contains(QLatin1String("/usr/share/icons"))) bases << QStringLiteral("/usr/share/icons");
        for (const char* theme : {"Adwaita", "hicolor"}) {
            std::vector<Folder> folders;
            for (const QString& base : bases) {
                const QDir root(base + u'/' + QLatin1String(theme));
                for (const QString& sizeDir : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    int size = 0;
                    if (sizeDir != QLatin1String("scalable")) {
                        const QStringList sides = sizeDir.split(u'x');
                        bool ok = false;
                        size = sides.size() == 2 && sides[0] == sides[1] ? sides[0].toInt(&ok) : 0;
                        if (!ok || size <= 0) continue;
                    }
                    const QDir sized(root.filePath(sizeDir));
                    for (const QString& context : sized.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                        const QString folder = sized.filePath(context);
                        folders.push_back({folder, size, listNames(folder)});
                    }
                }
            }
            themes_.push_back(std::move(folders));
        }
    }

    // The theme's best file for the name: the exact size, else the nearest
    // larger, else a scalable one, else the nearest smaller.
    QImage draw(const QString& name, int size) const {
        const QString png = name + QStringLiteral(".png");
        const QString svg = name + QStringLiteral(".svg");
        for (const std::vector<Folder>& folders : themes_) {
            QString best;
            int bestSize = 0;
            QString scalable;
            const auto better = [size](int candidate, int current) {
                if (current == 0) return true;
                if (current == size) return false;
                if (candidate == size) return true;
                if (candidate > size) return current < size || candidate < current;
                return current < size && candidate > current;
            };
            for (const Folder& folder : folders) {
                if (folder.size == 0) {
                    if (scalable.isEmpty()) scalable = folder.find(svg);
                    continue;
                }
                if (!better(folder.size, bestSize)) continue;
                const QString path = folder.find(png);
                if (!path.isEmpty()) best = path, bestSize = folder.size;
            }
            QString file = best;
            if (!scalable.isEmpty() && (best.isEmpty() || bestSize < size)) file = scalable;
            if (!file.isEmpty()) {
                QImage image = loadFitted(file, size);
                if (!image.isNull()) return image;
            }
        }
        return {};
    }

    std::vector<std::vector<Folder>> themes_;
    std::mutex mutex_;
    QHash<QString, QImage> images_;
};

}  // namespace

QIcon iconForFile(const QString& macPath) {
    QMutexLocker locked(&iconLock());
    const IconSource source = sourceFor(macPath);
    if (!source.file.isEmpty()) {
        QIcon icon(source.file);
        if (!icon.isNull()) return icon;
    }
    return themed(source.names);
}

QIcon iconForFileType(const QString& type) {
    QMutexLocker locked(&iconLock());
    return themed(typeNames(type));
}

QImage iconImage(const QIcon& icon, int size) {
    QMutexLocker locked(&iconLock());
    if (icon.isNull() || size <= 0) return {};
    return icon.pixmap(size, size).toImage();
}

QImage iconImageForFile(const QString& macPath, int size) {
    if (size <= 0) return {};
    const IconSource source = sourceFor(macPath);
    // An own icon that cannot be read draws nothing, as through QIcon.
    if (!source.file.isEmpty()) return loadFitted(source.file, size);
    return ThemeFiles::shared().image(source.names, size);
}

QImage iconImageForFileType(const QString& type, int size) {
    if (size <= 0) return {};
    return ThemeFiles::shared().image(typeNames(type), size);
}

QImage iconImageForThemeNames(const QStringList& names, int size) {
    if (size <= 0) return {};
    return ThemeFiles::shared().image(names, size);
}

QImage bundleIconImage(const Bundle& bundle, int size) {
    if (size <= 0) return {};
    const QString file = applicationIconFile(bundle);
    return file.isEmpty() ? QImage() : loadFitted(file, size);
}

}  // namespace vb::workspace
