#pragma once
// The store of startup items switched off through the suite: "launch.plist" in
// the folder "LaunchStore" of the product folder, an array with one row
// (dictionary) per item. A row keeps the setting the switch-off removed
// ("LaunchParem") so that switching on can put it back.
//
// Rows are keyed by the file a switch edits: an agent's or daemon's property
// list ("PreferencePath"), so that two lists starting one program are two
// rows; a login item and a kernel extension, which have none, by their
// program path ("LaunchPath"). keyOf() gives the key of a row and of an item.
//
//   QxLaunchItemStore store;                 // loads the file
//   if (!store.rowFor(item)) store.addRow(item.convertToDict());
//   store.saveResult();
//
// A store written when rows were matched by program path alone is converted
// once, on loading. A row naming its list ("PreferencePath") stays as it is;
// a row without one is tied to the one list of its kind's folders that starts
// its program, carries its label ("BundleID") and lacks "KeepAlive". Nothing
// else ties a list to a row: other lists of the program, which may never have
// had the key (an agent run once), get no row, and a row that ties to no list
// stays one item by its program, with no list to write. The file "keyed"
// beside the store marks it as converted.
//
// Rows whose "LaunchPath" names nothing on disk stay in memory for the
// process but are left out of every write. Main thread only.

#include "QxOptimizer/QxLaunch/QxLaunchItem.h"
#include "platform/values/plist.h"
#include "qxoptimizer_export.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QXOPTIMIZER_EXPORT QxLaunchItemStore {
public:
    // Prepares the folder and loads the file; a missing or unreadable file
    // gives an empty store.
    QxLaunchItemStore();

    // Mac path of the store file.
    static QString storeFilePath();

    // Makes sure that "LaunchStore" is a folder: an entry of that name that is
    // not one (a file, a link) is removed; the product folder is made when
    // missing (its parents are not). Failures leave it as it is.
    void creatLogsFilePath();

    // The row for an item whose switch state has just been set: switched on,
    // its row is taken out and returned (nullopt when there was none);
    // switched off, the first row of its path is returned, or a new one
    // (convertToDict()) is appended and returned. The file is not written.
    std::optional<QVariantMap> updateLaunchItem(const QxLaunchItem& item);

    // What a row and an item are matched by: "PreferencePath" (the item's
    // preferencePath()) when there is one, else "LaunchPath" (launchPath());
    // always the program path for login items and kernel extensions.
    static QString keyOf(const QVariantMap& row);
    static QString keyOf(const QxLaunchItem& item);

    // The first row of the item's key.
    std::optional<QVariantMap> rowFor(const QxLaunchItem& item) const;
    void addRow(const QVariantMap& row);
    // Removes the first row of the item's key; false when there was none.
    bool removeRow(const QxLaunchItem& item);

    // One switched-off item per row, in row order.
    QList<QxLaunchItemRef> storeItems() const;
    const QVariantList& itemStoreArray() const { return rows_; }

    // Writes the rows whose "LaunchPath" names an existing file, atomically;
    // an empty store writes an empty array. False when the file cannot be written.
    [[nodiscard]] bool saveResult();

private:
    // The conversion of a store keyed by program path (see above); true when
    // it changed rows.
    bool convertProgramKeyedRows();

    QVariantList rows_;
    vb::PlistWriteBack writeBack_;  // the store file's bound
};
