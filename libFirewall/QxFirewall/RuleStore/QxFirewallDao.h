#pragma once
// QxFirewallDao: the user's firewall rules, a dictionary from rule key to rule
// backed by one SQLite file, "~/Library/Application Support/Velbrin/FireWall/fwData.sql".
//
//   QxFirewallDao store;                      // opens (or creates) the file and loads it
//   store.addFilterRule(rule, true);          // a new key: kept and written
//   store.updateFilterRule(rule, true);       // replaces the rule and rewrites its row
//   store.saveData();                         // the whole dictionary, in one transaction
//
// The file holds one table:
//   firewall(path varchar[200], condition blob, spec int, child text)
// one row per rule that has conditions: the application path and the child
// path enciphered (qxEncryptString; the empty text for none), the archive of
// the condition list, and the rule's kind (0 an application, 1 all
// applications). Files of the earlier layout have no "child" column and keep
// the whole rule key ("<application>,<child>") in "path"; they are read and
// rewritten in this layout when loaded. A row whose "child" is NULL is read in
// that layout too.
//
// Rows that are not loaded (the application is not on disk now, as on an
// unmounted volume, or the row cannot be read) are kept as they are and
// written back by every whole save, unless a rule of the same key has taken
// their place.
//
// Every statement is fixed text with bound values, and the file is opened
// with the settings for files of unknown origin (defensive mode, untrusted
// schema, cell-size checks): it lies in the user's folder and anything may
// have written it. A failed statement rolls back its transaction and is
// logged under "firewall"; the dictionary keeps the change. A file that cannot
// be opened leaves every write failing while the dictionary works in memory.
//
// One thread uses a store (the monitor's main thread); it has no lock.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>

#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"
#include "qxfirewallrules_export.h"

struct sqlite3;

class QXFIREWALLRULES_EXPORT QxFirewallDao {
public:
    // Rule key -> rule, in key order.
    using RuleDictionary = QMap<QString, QxFilterItemRef>;

    static constexpr const char* kCreateTable =
        "create table firewall (path varchar[200],condition blob,spec int,child text)";

    // The store of the user's file (host path from vb::root::productFolder()).
    QxFirewallDao();
    // The store of the file at a host path (its folder is not created).
    explicit QxFirewallDao(const QString& databasePath);
    ~QxFirewallDao();
    QxFirewallDao(const QxFirewallDao&) = delete;
    QxFirewallDao& operator=(const QxFirewallDao&) = delete;

    // Host paths of the store folder ("<product folder>/FireWall") and its file.
    static QString fireWallDataFolder();
    static QString fireWallDataPath();
    // Makes sure the store folder exists: a plain file of its name is removed,
    // a missing product folder is made (not its parents), then the folder.
    static void creatFireWallDataPath();

    // Opens the file (creating it with an empty table when new) and fills the
    // dictionary; called by the constructor.
    void loadFilterRule();

    // The dictionary itself; the store's writers change it in place.
    const RuleDictionary& getAllFilterItem() const { return rules_; }

    // Keeps a rule whose key is new (and, with `updateDataBase`, writes its
    // row); a rule whose key is present is ignored, also in the file. Each of
    // these three answers false when nothing was kept or the file refused the
    // change (the kept rules have it then, the file not).
    bool addFilterRule(const QxFilterItemRef& rule, bool updateDataBase);
    // Keeps the rule under its key, replacing any rule there; with
    // `updateDataBase` its row is rewritten.
    bool updateFilterRule(const QxFilterItemRef& rule, bool updateDataBase);
    // Removes the rule's key; with `updateDataBase` its rows are deleted,
    // whether or not the key was present.
    [[nodiscard]] bool removeFilterRule(const QxFilterItemRef& rule, bool updateDataBase);
    // Empties the dictionary; the file is not touched.
    void removeAllRules();

    // Replaces the table's rows with one row per rule that has conditions
    // (plus the kept rows that were not loaded), in one transaction: on
    // failure the table keeps its rows and the answer is false.
    [[nodiscard]] bool saveData();
    // Replaces the rows of one rule: deletes them and, when the rule has
    // conditions, inserts its row; one transaction.
    [[nodiscard]] bool saveItemToDataBase(const QxFilterItemRef& rule);
    // Deletes the rows of one rule.
    [[nodiscard]] bool removeItemFromDataBase(const QxFilterItemRef& rule);
    // Rewrites the condition list and kind of the rule's rows; a rule without
    // a row gains none.
    bool updateItemToDataBase(const QxFilterItemRef& rule);

    // True when a rule is kept under the rule's display name (not its key).
    bool existFilterRule(const QxFilterItemRef& rule) const;
    // True when something exists at the Mac path under the root, or at the
    // path on the host (a host program outside the root).
    static bool checkPathExist(const QString& macPath);

    // The highest condition index among the kept rows that were not loaded
    // (their rules come back once their applications do, so new conditions
    // must not reuse their numbers); INT32_MIN when there is none.
    int32_t highestUnloadedIndex() const { return unloadedMaxIndex_; }
    // Number of kept rows that were not loaded.
    int unloadedRowCount() const { return int(unloaded_.size()); }

private:
    // A row as the file holds it, kept when it was not loaded.
    struct StoredRow {
        QString key;        // the rule key, or null when the paths could not be read
        QString app;        // the plain paths when the row's conditions could be read too,
        QString childPath;  // else null (the row is written back as it was)
        QString path;       // the "path" text as stored
        QString child;      // the "child" text as stored; null in the earlier layout
        QByteArray condition;
        int32_t spec = 0;
    };

    bool open();
    bool execute(const char* sql, const char* what);
    bool begin();
    void rollback();
    bool commit();
    bool hasChildColumn();
    void readRows();
    [[nodiscard]] bool writeAllRows();
    bool insertRule(const QxFilterItem& rule);
    bool insertStoredRow(const StoredRow& row);
    [[nodiscard]] bool deleteRule(const QxFilterItem& rule);
    void forgetUnloaded(const QString& key);

    QString path_;
    sqlite3* db_ = nullptr;
    // False while the file is missing, damaged or of another form: nothing is
    // written to it then.
    bool writable_ = false;
    RuleDictionary rules_;
    QList<StoredRow> unloaded_;
    int32_t unloadedMaxIndex_ = INT32_MIN;
};
