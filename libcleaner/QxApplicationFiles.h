#pragma once
// The junk that belongs to applications: language folders the user does not
// want, executables that carry more than one architecture, and what absent
// applications left in the Preferences and Application Support folders.
// It removes nothing; it only finds.
//
// Every path is a Mac path, read through the system root. The application walk
// and the per-application examinations keep no state and may run on several
// threads at once; the leftover scan uses the progress and delegate fields and
// runs on one thread at a time.

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include "libcleaner_export.h"

// Receiver of the leftover scan's findings. Every call answers true to stop the
// scan.
class LIBCLEANER_EXPORT QxApplicationFilesDelegate {
public:
    virtual ~QxApplicationFilesDelegate() = default;
    // A broken preference file (a left-behind copy of one).
    virtual bool brokePreferences(const QString& path, float progress) = 0;
    // A preference file of an application that is not installed (increment always 0).
    virtual bool unExistAppPreferences(const QString& path, float progress) = 0;
    // The Application Support folders matching one absent application's name:
    // {name: folders}. The map is only valid during the call.
    virtual bool unExistApp(const QMap<QString, QStringList>& apps, float progress) = 0;
};

class LIBCLEANER_EXPORT QxApplicationFiles {
public:
    QxApplicationFiles();

    // Application bundles under "/Applications", down to four folder levels
    // below it, less those whose identifier holds a fragment of flagsApps().
    QStringList scanAppLanguagePaths() const;
    // The walk behind it: appends what `path` holds at depth `layer`.
    void scanAppPathList(QStringList& result, const QString& path, int layer) const;

    // Fills `result` (emptied first) with language identifier -> lproj folder of
    // the application's removable languages, given the identifiers to remove.
    // An application with one lproj folder or none offers nothing.
    void appLanguage(const QString& appPath, QMap<QString, QString>& result, const QStringList& removeLanguage) const;

    // Executables of the application (main, then those of the bundles in its
    // frameworks and plug-ins folders) that thinning would shrink, with the bytes
    // it would free. Without a bundle both lists are left untouched; otherwise
    // they are replaced.
    void scanAppBinaries(const QString& appPath, QStringList* machFiles, QList<std::uint64_t>* cutSizes) const;
    // Adds the sub-bundles of one folder of the application `appPath`.
    void scanSubFrameworks(const QString& folder, QStringList& filesArray, QList<std::uint64_t>& sizesArray,
                           const QString& appPath) const;

    // Classifies one preference file name; the caller clears both flags first.
    void checkFileName(const QString& name, bool* broke, bool* unExist) const;
    // Classifies one Preferences folder; true when the delegate asked to stop.
    bool findPreferencesPath(const QString& folder, QStringList& unExistApps);
    // The whole leftover scan; true when the delegate asked to stop.
    bool scanPreferencesInfo();

    void setApplicationDelegate(QxApplicationFilesDelegate* delegate) { applicationDelegate_.store(delegate); }
    QxApplicationFilesDelegate* applicationDelegate() const { return applicationDelegate_.load(); }
    float currenProgress() const { return currenProgress_; }
    const QStringList& flagsApps() const { return flagsApps_; }
    const QStringList& existApps() const { return existApps_; }

    // How executables are measured (the core library's testFileArch by default,
    // given a host path); tests count or fake the calls.
    using ArchTester = std::function<std::uint64_t(const QString& hostPath)>;
    void setArchTester(ArchTester tester);

    // The installed applications as the leftover scan sees them, read once per
    // scan (and on each call outside a scan).
    struct Installed {
        QSet<QString> identifiers;  // case-folded bundle identifiers
        QSet<QString> names;        // case-folded names without blanks: bundle names, last identifier parts
    };
    // The applications the leftover scan counts as installed: those in
    // "/Applications" and in the user's "~/Applications", each with its plain
    // sub-folders down to four levels (bundles are not entered).
    static Installed readInstalled();

private:
    bool knowsIdentifier(const QString& identifier) const;
    // The executable path to report for a sub-bundle's executable, or "" when
    // it leads out of the application.
    static QString executableInside(const QString& executable, const QString& appPath);

    std::atomic<QxApplicationFilesDelegate*> applicationDelegate_{nullptr};
    float currenProgress_ = 0;
    QStringList flagsApps_;
    QStringList existApps_;
    ArchTester archTester_;
    std::optional<Installed> installed_;  // during a leftover scan
};
