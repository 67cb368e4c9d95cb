#pragma once
// An installed bundle as the inventory lists it and the uninstaller removes it.
//
// scanSoftFile() looks for the application's leftovers outside the bundle
// (downloads, logs, support, cache, preference, saved-state and container
// folders, internet plug-ins, the user's own folders and the programs of
// launch items): sure matches come ticked, possible ones unticked. uninstall()
// removes the ticked items through the core library's removal, tells the
// delegate how far it got and when it ended, posts
// QxUninstallSoftFinishNotification, then deletes the application's entry from
// the Dock's database and restarts the Dock.
//
//   auto soft = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath(path));
//   const auto items = soft->scanSoftFile();   // any thread
//   soft->setUninsallDelegate(window);
//   soft->uninstall();                         // the caller's thread; returns when done
//
// Names alone never tick what may be the user's own: a folder named like the
// application in Downloads, Desktop or Documents is offered unticked, a folder
// that holds an application bundle is never listed, and the identifier's last
// component matches on its own only when it is four characters or more and no
// common word ("App", "Helper", "Support", ...).
//
// Every path is a Mac path under the system root. Before the removal each
// ticked path is checked again: it must still be there, no folder above it may
// have become a link, and it must not be part of the system; one that fails is
// left alone, logged and kept (keptItems()). A link is removed as the link
// itself, never what it leads to.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxSoftUninstallDelegate.h"
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUnInstallItem.h"

#include "outside/QxCoreFunction/QxCleanDelegate.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

class QXSOFTWARE_EXPORT QxUninstallSoft : public QxSoft, public QxCleanDelegate {
public:
    ~QxUninstallSoft() override;
    // A record of this class read from the bundle (see QxSoft::softWithBundle).
    static std::shared_ptr<QxUninstallSoft> softWithBundle(const vb::Bundle& bundle);

    // The leftover search: the bundle and the sure matches ticked, then the
    // possible ones unticked; kept as uninstallItems(). Without a name: an
    // empty list, and the kept one stays.
    QList<QxUnInstallItemRef> scanSoftFile();
    // Removes the ticked items (searching first when there is no list), then
    // the Dock's entry. Returns when everything is done.
    void uninstall();
    // The ticked items the last uninstall() left in place, each with why
    // (state Failed): refused by the check before the removal, or not removed
    // by it (whole or in part). Ready when the delegate hears of the end.
    QList<QxCleanPathResult> keptItems() const;

    // The removal's calls: each step's share, and the end.
    bool cleanProgressRate(float increment) override;
    void cleanEnd(const QxCleanReport& report) override;

    // Whether `path` is one of `array`'s paths or lies below one, by whole
    // path components.
    static bool checkContaintPath(const QString& path, const QStringList& array);
    // Whether the path belongs to the system: the application bundle it is
    // (or whose main executable it is) has an identifier beginning "com.apple".
    static bool systemDefaultApp(const QString& path);

    double uninstallProgress() const { return uninstallProgress_; }
    void setUninstallProgress(double progress) { uninstallProgress_ = progress; }
    // None before the first search and after uninstall().
    std::optional<QList<QxUnInstallItemRef>> uninstallItems() const;
    void setUninstallItems(const std::optional<QList<QxUnInstallItemRef>>& items);
    // Not owned.
    QxSoftUninstallDelegate* uninsallDelegate() const { return uninsallDelegate_; }
    void setUninsallDelegate(QxSoftUninstallDelegate* delegate) { uninsallDelegate_ = delegate; }

    // Sends the generic usage action after a removal; the shared account
    // client's sendUserAction() when none is set.
    void setUserActionSender(std::function<void()> send) { sendUserAction_ = std::move(send); }

    // Applications whose internet plug-ins carry identifiers of their own:
    // application identifier -> the plug-ins' identifiers.
    static const QHash<QString, QStringList>& relatedPlugins();
    // Identifiers whose launch items are named after the identifier without
    // its last component.
    static const QStringList& launchPrefixCutList();

private:
    bool removeDockEntry() const;

    double uninstallProgress_ = 0;
    mutable std::mutex itemsLock_;
    std::optional<QList<QxUnInstallItemRef>> uninstallItems_;
    QList<QxCleanPathResult> keptItems_;
    QxSoftUninstallDelegate* uninsallDelegate_ = nullptr;
    std::function<void()> sendUserAction_;
};

using QxUninstallSoftRef = std::shared_ptr<QxUninstallSoft>;
