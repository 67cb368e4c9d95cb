#pragma once
// The process-wide object through which the options page and its sites read
// and change system settings: the preference domains of the Dock, the Finder,
// Safari and screen capture (written with the defaults tool, then the owning
// program is ended so that it reads them again), the login window's
// preferences file, and the login window's background picture inside the
// system artwork file "SArtFile.bin".
//
//   QxPrefenceManager* prefs = QxPrefenceManager::shareManger();
//   QVariantMap dock = prefs->loadSiteWithOptionType(QxOptionDock);
//   prefs->modifyProcessWithOptionType(QxOptionDock, "autohide -bool yes");
//   prefs->restoreOptionDefaults(QxOptionDock);   // the keys the Dock site manages
//
// A setting text is the key, the type flag (-bool, -int, -float, -string) and
// the value, separated by single blanks; the value is everything after the
// second blank, blanks and all, and reaches the tool as one argument.
//
// The owning program is found by its bundle identifier among the running
// applications of this system root, asked to quit, and ended by force when it
// still runs 2 s later (on the dispatch clock, from the main queue).
//
// Login background: one change at a time (the preview's reading waits for a
// change too). Before the first change the system's artwork file is kept as
// "SArtFile.orig.bin" in the product folder. A change builds the new file,
// reads it back, replaces the system file (a rename beside it, else the core
// library's privileged copy) and reads it back there; on any failure the
// system file is as it was and the answer is false.
//
// The settings calls run on the caller's (main) thread; changeLoginBackImage()
// runs on a background queue.

#include "qxoptimizer_export.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

// The option sites.
enum QxOptionType : int {
    QxOptionDock = 0,
    QxOptionFinder = 1,
    QxOptionSafari = 2,
    QxOptionScreenCapture = 3,
    QxOptionLoginWindow = 4,
};

class QXOPTIMIZER_EXPORT QxPrefenceManager {
public:
    // The process's manager, created on the first call (thread-safe).
    static QxPrefenceManager* shareManger();

    // A manager of its own over the current system root; reads the system
    // version now.
    QxPrefenceManager();

    // "ProductVersion" of "/System/Library/CoreServices/SystemVersion.plist"
    // ("10.8.5"); the configured system version when the file has none.
    const QString& curSysVersion() const { return curSysVersion_; }

    // Per site: the preference domain ("" for the login window), the Mac path
    // of its preferences file, the bundle identifier of the program ended
    // after a change ("" for the login window) and the keys its site manages
    // (what a reset deletes).
    static QString domainForType(int type);
    static QString preferencesFileForType(int type);
    static QString programForType(int type);
    static QStringList managedKeysForType(int type);
    static QString loginWindowPreferencesFile();  // "/Library/Preferences/com.apple.loginwindow.plist"

    // The contents of the site's preferences file; empty when it cannot be read
    // or the type is not 0-4.
    QVariantMap loadSiteWithOptionType(int type) const;
    // Types 0-3: writes the setting (or each setting, in order) with the
    // defaults tool, then ends the site's program once (also for an empty
    // list). Other types: nothing.
    void modifyProcessWithOptionType(int type, const QString& setting);
    void modifyProcessWithOptionType(int type, const QStringList& settings);
    // Types 0-3: deletes each key the site manages ("defaults delete <domain>
    // <key>"), then ends the site's program once. Other types: nothing.
    void restoreOptionDefaults(int type);
    // Runs a command text or each of a list of them, then ends the site's
    // program; nothing at all for any other value.
    void killProcessWithOptionType(int type, const QVariant& commands);
    // Runs one command text: "defaults write <domain> <key> <flag> <value...>"
    // or "defaults delete <domain> [<key>]", as an argument vector (the value
    // one argument), and waits for it. False when the text is not such a
    // command or the tool could not run; the tool's own answer is not read.
    bool runCommand(const QString& command);
    // Asks the site's program to quit; ends it by force 2 s later when it
    // still runs.
    void endProgramOfType(int type);

    // Writes the dictionary as the login window's preferences file (XML), the
    // only file it accepts: through a temporary file beside it and a rename,
    // else through the core library's privileged copy from a private
    // temporary file (removed afterwards). The old file is never removed
    // first. False when refused or not written.
    [[nodiscard]] bool savePrefence(const QVariantMap& dictionary, const QString& path);
    // Copies the file at `source` over `destination` (Mac paths): a plain copy
    // when nothing is there, else a replacement through a temporary file and a
    // rename, else the core library's privileged copy (which takes only the
    // system files it replaces).
    bool coypFilePath(const QString& source, const QString& destination);

    // The current login background: on 10.6 the picture "DesktopPicture" of
    // the login window's preferences names, before 10.7.4 the system's
    // textured background, each delivered before this returns; from 10.7.4 on
    // the picture of the system artwork file, delivered later on the main
    // queue. A null image when there is none.
    void getLoginBackImage(std::function<void(const QImage&)> completion);
    // Starts decoding the picture that getLoginBackImage() delivers at once
    // (10.6 and before 10.7.4) on a worker, so that the call finds it decoded
    // (or waits for the decoding under way) instead of decoding it on the
    // caller's thread (itself when the decoding has not started yet). Used
    // once: a call whose file has changed since (path, size or time) decodes
    // it again. Nothing from 10.7.4 on, whose reading runs on a worker anyway.
    void prefetchLoginBackImage();
    // Replaces the login background in the system artwork file with the
    // picture at the Mac path `path` (fitted to the screen when larger), or
    // with the default pictures when `isReset`. From 10.7.4 on.
    bool changeLoginBackImage(const QString& path, bool isReset);
    // A copy stretched to the screen when the picture is larger than the
    // screen in either direction; a null image when no reduction is needed
    // (or there is no screen).
    QImage reduceImageSize(const QImage& image) const;

    // The screen size in points; by default the primary screen's (0 × 0
    // without one). Tests put in a fake screen.
    static void setScreenSizeProvider(std::function<QSize()> provider);
    static QSize screenSize();
    // The default pictures of a reset (first and second size); by default the
    // library's own resources. Tests may name other files.
    void setDefaultPictures(const QString& first, const QString& second);
    const QString& firstDefaultPicture() const { return firstDefault_; }
    const QString& secondDefaultPicture() const { return secondDefault_; }

    // Compares two version texts by their numeric groups ("10.10" > "10.8",
    // "10.7" < "10.7.4"); negative, zero or positive.
    static int compareVersions(const QString& a, const QString& b);
    // The names of the login background pair inside a decoded artwork folder
    // for a version: "267-1.png"/"267-2.png" before 10.8, else "272-…".
    static QStringList loginPictureNames(const QString& version);

private:
    struct PictureReading;
    // The file getLoginBackImage() decodes at once: "" from 10.7.4 on or when
    // 10.6's preferences name none.
    QString immediateLoginPicture() const;

    QString curSysVersion_;
    std::shared_ptr<PictureReading> pictureReading_;  // the prefetch, until used
    QString firstDefault_;
    QString secondDefault_;
};
