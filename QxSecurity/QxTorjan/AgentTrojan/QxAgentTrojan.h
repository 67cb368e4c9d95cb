#pragma once
// The launch-agent family check: trojans that register a launch property list
// starting a known program. Nine families, each known by the path of its launch
// item and the path of its program (equal, or for two families a prefix).
//
// A finding records the launch item and, when a file is there, the program.
// The launch item is removed; the program only when its canonical path passes
// the family's test and lies inside the folder of the family's program path,
// and is no symbolic link. Anything else is shown but never removed.
//
// The found lists are emptied at the start of each scan; remove() acts on the
// findings of the last scan. Not thread-safe: QxAntiTrojan serialises scans
// and removals.

#include "qxsecurity_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "QxSecurity/QxTorjan/AntiTrojan/QxFamilyCheck.h"
#include "outside/QxCoreFunction/QxCleanDelegate.h"

class QXSECURITY_EXPORT QxAgentTrojan {
public:
    struct Definition {
        QString family;
        QString launchItem;  // Mac path, "~" for the user's home
        QString program;     // Mac path, "~" for the user's home
        bool prefix = false;
    };

    QxAgentTrojan();

    // The family table, in its order.
    const QList<Definition>& agentTrojanDefs() const { return defs_; }

    // Checks every family: the block gets (family, i / n) before the family at
    // position i and (last family, 1.0) at the end; its answer is not looked at.
    QxFamilyFindings scan(const QxProgressBlock& block);
    // Removes what the last scan found: "launchctl unsetenv
    // DYLD_INSERT_LIBRARIES", then the launch items and the removable
    // programs (mode 3). Nothing when nothing was found.
    QxCleanReport remove();

    // Launch items and programs found by the last scan (Mac paths as shown).
    const QStringList& serviceFiles() const { return serviceFiles_; }
    const QStringList& binFiles() const { return binFiles_; }
    // The programs found that are never removed.
    const QStringList& refusedFiles() const { return refused_; }
    // Appends a path to binFiles() unless it is there already.
    void addToBinFiles(const QString& path);

private:
    QList<Definition> defs_;
    QStringList serviceFiles_;
    QStringList binFiles_;
    QStringList refused_;
};
