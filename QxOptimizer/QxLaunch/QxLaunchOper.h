#pragma once
// Finds the machine's startup items and switches one off or on.
//
// Five sources: the session's login items (type 1), the user's
// "Library/LaunchAgents" and "Library/LaunchDaemons" (2), the system agents
// of "/System/Library/LaunchAgents" (16), "/Library/LaunchAgents" and
// "/Library/LaunchDaemons" (4), and the kernel extensions of
// "/System/Library/Extensions" that load at boot (8). A launch property list
// is listed while its "KeepAlive" is there and not false, and an extension
// while its "OSBundleRequired" is "Root" or "Safe Boot"; switching off removes
// that key through the core library and switching on writes the removed value
// back, so a switched-off item leaves the system's lists and is shown from the
// store (QxLaunchItemStore.h). An agent that also runs at load
// ("RunAtLoad") still starts once per session while switched off: only its
// keeping alive is switched. Login items are switched in the session's list.
//
// The enumeration runs on a background queue, the switching on the main
// thread; the object keeps no state between calls.

#include "QxOptimizer/QxLaunch/QxLaunchItem.h"
#include "qxoptimizer_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QxCoreFunction;

class QXOPTIMIZER_EXPORT QxLaunchOper {
public:
    QxLaunchOper();

    QList<QxLaunchItemRef> baseLoginItems();
    // The user's items, the system agents and the global items, in this order.
    QList<QxLaunchItemRef> sysLoginItems();
    QList<QxLaunchItemRef> kernelLoginItems();

    void currentLoginItems(QList<QxLaunchItemRef>& items);
    void currentLoginBackItems(QList<QxLaunchItemRef>& items);
    void systemLoginItems(QList<QxLaunchItemRef>& items);
    void rootLoginBackItems(QList<QxLaunchItemRef>& items);
    void kernelLaunchItems(QList<QxLaunchItemRef>& items);

    // One item per listed "*.plist" plain file of the folder (name order), no type set.
    QList<QxLaunchItemRef> launchItemsWithPList(const QString& folder);
    // The Mac paths of the folder's "*.plist" plain files (links followed), by
    // name, each name with its bytes.
    static QStringList launchListsIn(const QString& folder);
    // The item of one launch property list, or nullptr when it is not listed:
    // unreadable, no "KeepAlive" or a false one, no program or a missing one,
    // or one of the product's own labels ("com.velbrin.tarvon...").
    QxLaunchItemRef launchPathWithPList(const QString& plistPath);

    // Switches as the item's isLaunch() says. Each answers whether the
    // change took: the login-item list or the file, read back, is as asked.
    bool updateUserLoginItem(const QxLaunchItem& item);
    bool updatePListLoginItem(const QxLaunchItem& item, const QVariant& param);
    bool updateKernelLoginItem(const QxLaunchItem& item, const QVariant& param);
    // Removes (off) or sets to `param` (on) the key of the file; only for a
    // dictionary, number or string `param`. True when the file, read back,
    // holds what was asked.
    bool fixPlistFileInfo(const QString& path, const QString& key, const QVariant& param, bool isLaunch);

    // The canonical Mac path of the file a switch of the item edits, when it
    // may be edited: a plain "*.plist" directly in one of the five launch
    // folders (agents and daemons), or the "Contents/Info.plist" of a ".kext"
    // directly in "/System/Library/Extensions" (kernel extensions), reached
    // through no link. Nothing for login items and any other place.
    static std::optional<QString> editableSettingFile(const QxLaunchItem& item);
    // The five launch folders (Mac paths).
    static QStringList launchFolders();
    // The launch folders whose items get `type` (2, 4 or 16); none for others.
    static QStringList launchFoldersOfType(std::int32_t type);
    // The program a launch property list starts: the first of a non-empty
    // "ProgramArguments", else "Program"; empty when there is none.
    static QString programOf(const QVariantMap& plist);
    static QString extensionsFolder();

private:
    QxCoreFunction* coreFunction;
};
