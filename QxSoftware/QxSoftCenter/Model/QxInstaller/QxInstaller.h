#pragma once
// Puts a downloaded file in place: an application, an archive, a disk image,
// an installer package, a widget, a preference pane, or a folder of such
// things. One installer per installation; it runs on the installation worker.
//
//   QxInstaller installer;
//   installer.setInstallFilePath(soft->bundlePath());   // where the copy in use lies
//   installer.setBundleIdentifier(soft->bundleID());
//   bool ok = installer.installWithPath(soft->downFilePath());
//
// Only an application whose bundle identifier is the record's is installed
// (at `installFilePath` when something is there, else in "/Applications");
// other applications are skipped and logged, and when applications were found
// but none is the record's, the installation fails and nothing is replaced.
// A replacement is a swap: the new copy is written beside the destination
// under a temporary name, the old one moved aside, the new one moved in, the
// old one removed; a failure on the way puts the old one back. Copies keep
// links as links. Archives are unpacked into "<name without extension>_"
// (more "_" while taken) and that folder is deleted afterwards; images are
// ejected after the installation whatever its outcome. Every path is a Mac
// path. Downloaded software is not checked against a digest or a signature:
// the update service offers none.

#include "qxsoftware_export.h"

#include <QString>
#include <optional>

class QXSOFTWARE_EXPORT QxInstaller {
public:
    enum FileType {
        Nothing = 0,
        Folder = 1,
        Application = 2,
        Archive = 3,
        DiskImage = 4,
        Package = 5,
        Widget = 6,
        PreferencePane = 7
    };

    void setInstallFilePath(const QString& path) { installFilePath_ = path; }
    QString installFilePath() const { return installFilePath_; }
    void setBundleIdentifier(const QString& identifier) { bundleIdentifier_ = identifier; }

    // The whole installation of a downloaded file or folder.
    [[nodiscard]] bool installWithPath(const QString& path);
    static int fileType(const QString& path);

    [[nodiscard]] bool installAppFile(const QString& source);
    [[nodiscard]] bool installWidgets(const QString& source);
    [[nodiscard]] bool installPreferencePanes(const QString& source);
    [[nodiscard]] bool installPkgFile(const QString& package);
    // The folder the archive was unpacked into; nothing on failure (and nothing left).
    std::optional<QString> uncompressZipFile(const QString& archive);
    std::optional<QString> mountDmgFile(const QString& image);
    // Force-terminates the running instances of the application at the path.
    static void killApplicationWithPath(const QString& path);
    [[nodiscard]] static bool removeFile(const QString& path, QString* error = nullptr);
    static bool copyAtPath(const QString& source, const QString& destination, QString* error = nullptr);

    // The installation as the installable record runs it: (identifier, installed path, file).
    [[nodiscard]] static bool installSoft(const QString& bundleIdentifier, const QString& bundlePath,
                                          const QString& filePath);

private:
    [[nodiscard]] bool install(const QString& path);
    bool replace(const QString& source, const QString& destination, bool application);

    QString installFilePath_;
    QString bundleIdentifier_;
    int applicationsSeen_ = 0;
    int applicationsTaken_ = 0;
};
