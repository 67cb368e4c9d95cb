#pragma once
// The FlashBack family check: a library injected through
// DYLD_INSERT_LIBRARIES (in a browser's Info.plist "LSEnvironment", in the
// user's "~/.MacOSX/environment.plist" or in "/etc/launchd.conf"), and hidden
// programs (a file name beginning with ".") started by launch items.
//
// Removal unsets the variable for the session, unloads the launch items found,
// takes the key out of the property lists that carry it (a browser's
// Info.plist only inside a verified application bundle and after a backup copy
// is written beside it), deletes the Launch Services caches under
// "/var/folders", and removes the launch items, "/etc/launchd.conf" and the
// libraries and programs that may be removed: a path named by one of these
// files is removed only when its canonical path lies inside the user's home
// and is no symbolic link; anything else is shown but never removed.
//
// The found lists are emptied at the start of each scan; remove() acts on the
// findings of the last scan. Not thread-safe: QxAntiTrojan serialises scans
// and removals.

#include "qxsecurity_export.h"

#include <QString>
#include <QStringList>

#include "QxSecurity/QxTorjan/AntiTrojan/QxFamilyCheck.h"
#include "outside/QxCoreFunction/QxCleanDelegate.h"

class QXSECURITY_EXPORT QxFlashBack {
public:
    static constexpr const char* kFamily = "OSX/Flashback";

    // The block gets ("OSX/Flashback", 0) first and ("OSX/Flashback", 1.0)
    // last; its answer is not looked at.
    QxFamilyFindings scan(const QxProgressBlock& block);
    QxCleanReport remove();

    // Property lists carrying the variable, libraries, hidden programs and the
    // launch configuration file, and launch items of hidden programs.
    const QStringList& plistFiles() const { return plistFiles_; }
    const QStringList& binFiles() const { return binFiles_; }
    const QStringList& serviceFiles() const { return serviceFiles_; }
    // The entries of binFiles() that are never removed.
    const QStringList& refusedFiles() const { return refused_; }
    // The property lists whose key the last removal took out.
    const QStringList& editedFiles() const { return edited_; }
    void addToBinFiles(const QString& path);

private:
    void addNamed(const QString& named);

    QStringList plistFiles_;
    QStringList binFiles_;
    QStringList serviceFiles_;
    QStringList refused_;
    QStringList edited_;
};
