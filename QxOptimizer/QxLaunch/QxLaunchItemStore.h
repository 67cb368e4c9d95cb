#pragma once
// The store of startup items switched off through the suite: "launch.plist" in
// the folder "LaunchStore" of the product folder, an array with one row
// (dictionary) per item, matched to items by "LaunchPath" alone. A row keeps
// the setting the switch-off removed ("LaunchParem") so that switching on can
// put it back.
//
//   QxLaunchItemStore store;                 // loads the file
//   if (!store.rowForLaunchPath(item.launchPath())) store.addRow(item.convertToDict());
//   store.saveResult();
//
// Rows whose "LaunchPath" names nothing on disk stay in memory for the
// process but are left out of every write. Main thread only.

#include "QxOptimizer/QxLaunch/QxLaunchItem.h"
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

    // The first row for a program path.
    std::optional<QVariantMap> rowForLaunchPath(const QString& launchPath) const;
    void addRow(const QVariantMap& row);
    // Removes the first row for the path; false when there was none.
    bool removeRow(const QString& launchPath);

    // One switched-off item per row, in row order.
    QList<QxLaunchItemRef> storeItems() const;
    const QVariantList& itemStoreArray() const { return rows_; }

    // Writes the rows whose "LaunchPath" names an existing file, atomically;
    // an empty store writes an empty array. False when the file cannot be written.
    bool saveResult();

private:
    QVariantList rows_;
};
