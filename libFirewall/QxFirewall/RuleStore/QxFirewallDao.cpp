/*
 * Keeps firewall rules in a dictionary and mirrors them to one SQLite table with enciphered paths.
 * Loading turns each row into a rule or sets the row aside, and later whole saves write both
 * groups back. A change goes to the dictionary first; when the file is wanted too, a transaction
 * deletes, inserts or updates the row. Writes pass through begin(), which refuses them until a
 * load has read the file to its end or created its table, so a damaged file leaves the rules
 * usable in memory only.
 */
#include "libFirewall/QxFirewall/RuleStore/QxFirewallDao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVariantList>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "QxCommon/QxCrypt.h"
#include "QxCommon/QxSqliteCells.h"
#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "libFirewall/QxFirewall/FWTool/QxProcessName.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/archive.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/workspace.h"

namespace {

constexpr const char* kCategory = "firewall";
// The star matters: a file of the earlier layout has no child column, and a select naming it would
// fail to prepare, which readRows() takes for a missing table.
constexpr const char* kSelectAll = "select * from firewall";
constexpr const char* kDeleteAll = "delete from firewall";
constexpr const char* kAddChildColumn = "alter table firewall add column child text";
// The parameters count from 1 in this column order; insertRule() and insertStoredRow() both bind
// by these numbers.
constexpr const char* kInsertRow = "insert into firewall (path, condition, spec, child) values (?, ?, ?, ?)";
constexpr const char* kDeleteRule = "delete from firewall where path = ? and child = ? and spec = ?";
// Unlike the delete, this does not match on spec, because spec is one of the values being
// replaced.
constexpr const char* kUpdateRule = "update firewall set condition = ?, spec = ? where path = ? and child = ?";

using qxsql::bindBlob;
using qxsql::bindText;
using qxsql::columnBlob;
using qxsql::columnText;
using qxsql::prepare;
using qxsql::Statement;

void logSqlError(sqlite3* db, const char* what) {
    vb::logAt(vb::LogLevel::Error, kCategory, "rule store: %s: %s", what, db ? sqlite3_errmsg(db) : "no database");
}

// One step is enough for an insert, update or delete, since SQLite then runs it to its end.
// SQLITE_DONE says nothing about how many rows matched: a delete that finds no row also succeeds.
bool runToEnd(sqlite3* db, sqlite3_stmt* s, const char* what) {
    if (sqlite3_step(s) == SQLITE_DONE) return true;
    logSqlError(db, what);
    return false;
}

// A path as stored: the empty text for none, else enciphered (null when the
// cipher fails).
QString storedPath(const QString& path) {
    // The empty literal is empty but not null. Callers rely on that difference: isNull() means the
    // cipher failed, while isEmpty() alone means there is no path.
    return path.isEmpty() ? QStringLiteral("") : QxPathUtils::encipherPath(path);
}

// A stored path back: the empty text for none, null when it does not decipher.
QString plainPath(const QString& stored) {
    if (stored.isNull()) return {};
    return stored.isEmpty() ? QStringLiteral("") : QxPathUtils::decipherPath(stored);
}

// Whether a file is at the escaped host path (its bytes exactly).
bool existsAt(const QString& hostPath) {
    struct stat info {};
    return ::stat(vb::encodeHostName(hostPath).constData(), &info) == 0;
}

// The text must be the same as the rule's own key(), because kept rows are compared with the
// dictionary by it. For example "/A" with child "/B" gives "/A,/B", and "/A" without a child stays
// "/A".
QString ruleKey(const QString& app, const QString& child) {
    return child.isEmpty() ? app : app + QLatin1Char(',') + child;
}

// Callers take an empty result as failure and write no row, so a rule never loses its conditions
// to a failed archive.
QByteArray conditionListData(const QxFilterItem& rule) {
    QVariantList list;
    for (const auto& c : rule.filterCondition()) list.append(vb::archivableValue(c));
    QString error;
    const QByteArray data = vb::archivedData(QVariant(list), vb::PlistFormat::Binary, &error);
    if (data.isEmpty())
        vb::logAt(vb::LogLevel::Error, kCategory, "rule store: cannot archive conditions: %s", qPrintable(error));
    return data;
}

// The condition list of a row; false when the cell holds anything else.
bool conditionListFrom(const QByteArray& data, QList<QxConditionItemRef>* out) {
    // An empty or NULL cell counts as unreadable, not as a rule without conditions, so its row is
    // kept rather than loaded.
    if (data.isEmpty()) return false;
    const QVariant value = vb::unarchiveValue(data, {QString::fromLatin1(QxConditionItem::kArchiveClassName)}, nullptr);
    if (!vb::read::isArray(value)) return false;
    // The list is built apart and handed over only when every entry decodes. One bad entry fails
    // the whole row, since a rule with some of its conditions missing would filter differently.
    QList<QxConditionItemRef> conditions;
    for (const QVariant& v : value.toList()) {
        auto c = vb::archivableFrom<QxConditionItem>(v);
        if (!c) return false;
        conditions.append(std::move(c));
    }
    *out = std::move(conditions);
    return true;
}

// Positions differ between the layouts, so columns are found by name, ignoring ASCII case. The
// answer is -1 when there is no such column.
int columnNamed(sqlite3_stmt* s, const char* name) {
    const int count = sqlite3_column_count(s);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(s, i);
        // SQLite may return a null name when it runs out of memory.
        if (column && sqlite3_stricmp(column, name) == 0) return i;
    }
    return -1;
}

}  // namespace

QxFirewallDao::QxFirewallDao() : path_(fireWallDataPath()) {
    // The archive classes are registered before loading, which unarchives conditions. The folder
    // has to exist before loading as well, since SQLite creates a missing file but not its
    // directory.
    QxFilterItem::registerArchiveClass();
    creatFireWallDataPath();
    loadFilterRule();
}

QxFirewallDao::QxFirewallDao(const QString& databasePath) : path_(databasePath) {
    QxFilterItem::registerArchiveClass();
    loadFilterRule();
}

QxFirewallDao::~QxFirewallDao() {
    // The v2 close accepts a null handle and puts off the real close while a statement is still
    // unfinalized.
    if (db_) sqlite3_close_v2(db_);
}

QString QxFirewallDao::fireWallDataFolder() { return vb::root::productFolder() + QStringLiteral("/FireWall"); }

QString QxFirewallDao::fireWallDataPath() { return fireWallDataFolder() + QStringLiteral("/fwData.sql"); }

void QxFirewallDao::creatFireWallDataPath() {
    const QString folder = fireWallDataFolder();
    const QFileInfo info(folder);
    if (info.isDir()) return;
    // The link test is needed besides exists(), which follows links and answers false for one
    // whose target is gone; such a link would still make mkdir fail.
    if (info.exists() || info.isSymLink()) {
        // Only what was looked at, through the removal pinned to the root.
        const QByteArray host = vb::encodeHostName(folder);
        if (const auto found = vb::removal::identityOf(host)) vb::removal::remove(host, found);
    }
    const QString product = vb::root::productFolder();
    if (!QFileInfo(product).isDir() && !QDir().mkdir(product)) return;
    QDir().mkdir(folder);
}

bool QxFirewallDao::checkPathExist(const QString& macPath) {
    // A relative or empty path is refused, as it would otherwise be looked up from the current
    // directory.
    if (!macPath.startsWith(QLatin1Char('/'))) return false;
    // A program of the host itself (outside the root) is named by its host
    // path, as the process facts give it.
    return existsAt(vb::root::hostPath(macPath)) || existsAt(macPath);
}

bool QxFirewallDao::open() {
    int rc = SQLITE_OK;
    qxsql::Connection db =
        qxsql::openUntrusted(vb::encodeHostName(path_), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    // SQLite can hand back a connection even when opening fails, and the fuller message is then
    // read from it. The member db_ is set only on success, so a non-null db_ means an open file.
    if (rc != SQLITE_OK) {
        vb::logAt(vb::LogLevel::Error, kCategory, "rule store: cannot open %s: %s", qPrintable(path_),
                  db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
        return false;
    }
    db_ = db.release();
    return true;
}

bool QxFirewallDao::execute(const char* sql, const char* what) {
    if (!db_) return false;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    logSqlError(db_, what);
    return false;
}

// The one gate for writing: the methods that change rows call this first, so clearing writable_ is
// enough to stop them.
bool QxFirewallDao::begin() { return writable_ && execute("begin", "cannot begin a transaction"); }

// The result is dropped on purpose: with no transaction open, as after a failed begin, SQLite only
// reports an error.
void QxFirewallDao::rollback() { sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr); }

bool QxFirewallDao::commit() {
    // A commit can fail, for instance on a busy file, and leave the transaction open. Without the
    // rollback the next begin would fail too.
    if (execute("commit", "cannot commit")) return true;
    rollback();
    return false;
}

void QxFirewallDao::loadFilterRule() {
    // All state is reset first, so a second load starts afresh and a failed one leaves an empty
    // dictionary that refuses writes.
    rules_.clear();
    unloaded_.clear();
    unloadedMaxIndex_ = INT32_MIN;
    writable_ = false;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;

    // Asked before open(), which creates a missing file and would make the answer useless.
    const bool existed = QFileInfo::exists(path_);
    if (!open()) return;
    if (!existed) {
        // begin() needs this flag, so it is set before the table exists and taken back if creation
        // fails.
        writable_ = true;
        if (!begin() || !execute(kCreateTable, "cannot create the table")) {
            rollback();
            sqlite3_close_v2(db_);
            db_ = nullptr;
            writable_ = false;
            // The half-made file is removed after its connection is closed, so the next load again
            // finds none and starts over.
            QFile::remove(path_);
            return;
        }
        // The default rules not written come again from the next start.
        if (commit() && !saveData())
            vb::logAt(vb::LogLevel::Error, kCategory, "rule store: the default rules were not written to %s",
                      qPrintable(path_));
        return;
    }
    readRows();
}

void QxFirewallDao::readRows() {
    int rc = SQLITE_OK;
    // A missing table gives SQLITE_ERROR (1), while damage gives other codes. The test below looks
    // at the low byte, which holds the primary code: an extended code such as 257 (256 + 1) still
    // counts as 1.
    Statement s = prepare(db_, kSelectAll, &rc);
    if (!s) {
        // An empty file (or one without the table) gets the table; a damaged
        // file is never written to.
        if ((rc & 0xff) == SQLITE_ERROR) {
            // Opened for this one attempt; if any of the three steps fails, the flag is cleared
            // again below.
            writable_ = true;
            if (begin() && execute(kCreateTable, "cannot create the table") && commit()) return;
            rollback();
        } else {
            logSqlError(db_, "cannot read the rules");
        }
        writable_ = false;
        return;
    }
    const int pathColumn = columnNamed(s.get(), "path");
    const int conditionColumn = columnNamed(s.get(), "condition");
    const int specColumn = columnNamed(s.get(), "spec");
    const int childColumn = columnNamed(s.get(), "child");
    // The child column may be missing, which marks the earlier layout. Without one of the other
    // three the method returns with writable_ still false, so a foreign table is left alone.
    if (pathColumn < 0 || conditionColumn < 0 || specColumn < 0) {
        vb::logAt(vb::LogLevel::Error, kCategory, "rule store: %s has a firewall table of another form",
                  qPrintable(path_));
        return;
    }

    QList<vb::RunningApplication> apps;
    // The running applications are listed at most once per load, and only when a rule for a
    // present application turns up.
    bool appsListed = false;
    RuleDictionary loaded;
    QList<StoredRow> kept;
    // Starts at the lowest value so that any index raises it: kept rows with indexes 3 and 7 give
    // 7. Rows whose conditions cannot be read add nothing.
    int32_t keptMaxIndex = INT32_MIN;
    for (;;) {
        rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            // A file that breaks off part-way is used in memory only, so that
            // no save drops the rows behind the damage.
            logSqlError(db_, "cannot read the rules");
            break;
        }
        StoredRow row;
        row.path = columnText(s.get(), pathColumn);
        row.child = childColumn >= 0 ? columnText(s.get(), childColumn) : QString();
        row.condition = columnBlob(s.get(), conditionColumn);
        row.spec = sqlite3_column_int(s.get(), specColumn);

        // The paths: separate cells, or one "<application>,<child>" key in the
        // earlier layout (a path with a comma of its own cannot be told apart there).
        QString app, child;
        // A null child means the earlier layout, an empty one means no child. In the earlier
        // layout "/A,/B" gives app "/A" and child "/B", and "/A" alone gives an empty child.
        if (!row.child.isNull()) {
            app = plainPath(row.path);
            child = plainPath(row.child);
        } else {
            const QString key = plainPath(row.path);
            if (!key.isNull()) {
                const QStringList parts = key.split(QLatin1Char(','));
                app = parts.value(0);
                child = parts.size() >= 2 ? parts.value(1) : QStringLiteral("");
            }
        }
        QList<QxConditionItemRef> conditions;
        if (app.isNull() || child.isNull() || !conditionListFrom(row.condition, &conditions)) {
            // The key lets a rule of the same paths replace this row later. The app field stays
            // null, which tells insertStoredRow() to write the stored texts back unchanged.
            if (!app.isNull() && !child.isNull()) row.key = ruleKey(app, child);
            vb::logAt(vb::LogLevel::Warning, kCategory, "rule store: a row cannot be read; it is kept as it is");
            kept.append(row);
            continue;
        }
        // Filling in the plain paths marks the row as understood, so that if it is kept, it is
        // written back in the current layout.
        row.app = app;
        row.childPath = child;
        row.key = ruleKey(app, child);

        QxFilterItemRef rule;
        if (row.spec == QxFilterItem::kSpecAllApplications) {
            // The rule for every application: it names no executable (a key of
            // the earlier layout was its shown name).
            if (!app.startsWith(QLatin1Char('/'))) app.clear();
            if (app.isEmpty() || checkPathExist(app)) rule = QxFilterItem::initWithInfo(app, row.spec);
        } else if (checkPathExist(app)) {
            rule = QxFilterItem::initWithPath(app, child);
            if (!appsListed) {
                apps = vb::workspace::runningApplications();
                appsListed = true;
            }
            // Zero stands for not running. The child's process affects the name only when the
            // application itself runs; otherwise the rule keeps the name it was created with.
            int32_t appPid = 0, childPid = 0;
            for (const auto& running : apps) {
                if (running.bundlePath() == app) appPid = running.pid;
                if (!child.isEmpty() && running.bundlePath() == child) childPid = running.pid;
            }
            if (appPid > 0) {
                const QString name = stringWithRunningProcess(appPid, childPid);
                if (!name.isNull()) rule->setDisplayName(name);
            }
        }
        if (!rule) {
            // The application is not there now (an unmounted volume): its row
            // waits for it.
            for (const auto& c : conditions) keptMaxIndex = std::max(keptMaxIndex, c->index());
            kept.append(row);
            continue;
        }
        rule->setFilterCondition(conditions);
        // When two rows yield the same key, the later one replaces the earlier, and the next whole
        // save writes only that one.
        loaded.insert(rule->key(), rule);
    }
    // Handed over before the check of rc, so the rules read ahead of a damaged spot still work in
    // memory.
    rules_ = std::move(loaded);
    unloaded_ = std::move(kept);
    unloadedMaxIndex_ = keptMaxIndex;
    if (rc != SQLITE_DONE) return;
    // Reached only when every row was stepped through; a whole save now cannot drop rows that were
    // never seen.
    writable_ = true;
    if (childColumn < 0) {
        // The earlier layout: add the child column and rewrite every row in
        // the new form, all or nothing.
        if (!begin()) return;
        // The column comes first because the insert statement names it. SQLite runs alter table
        // inside the transaction, so a failed rewrite also takes the new column back.
        if (!execute(kAddChildColumn, "cannot add the child column") || !writeAllRows()) {
            rollback();
            writable_ = false;
            return;
        }
        // Without the child column the insert, update and delete statements cannot be prepared, so
        // the file stays closed to writes until a later load succeeds.
        if (!commit()) writable_ = false;
    }
}

bool QxFirewallDao::insertRule(const QxFilterItem& rule) {
    const QString path = storedPath(rule.realPath());
    const QString child = storedPath(rule.childPath());
    const QByteArray conditions = conditionListData(rule);
    // Checked before anything is prepared, so a failed cipher or archive never reaches the table
    // as an empty value.
    if (path.isNull() || child.isNull() || conditions.isEmpty()) return false;
    Statement s = prepare(db_, kInsertRow);
    if (!s) {
        logSqlError(db_, "cannot prepare the insert");
        return false;
    }
    bindText(s.get(), 1, path);
    bindBlob(s.get(), 2, conditions);
    sqlite3_bind_int(s.get(), 3, rule.spec());
    bindText(s.get(), 4, child);
    return runToEnd(db_, s.get(), "cannot insert a rule");
}

bool QxFirewallDao::insertStoredRow(const StoredRow& row) {
    QString path = row.path;
    QString child = row.child;
    // Rows with known plain paths are enciphered again as two separate cells, which is how a kept
    // row moves out of the earlier layout. Other rows keep their original texts.
    if (!row.app.isNull()) {
        path = storedPath(row.app);
        child = storedPath(row.childPath);
        if (path.isNull() || child.isNull()) return false;
    }
    Statement s = prepare(db_, kInsertRow);
    if (!s) {
        logSqlError(db_, "cannot prepare the insert");
        return false;
    }
    bindText(s.get(), 1, path);
    bindBlob(s.get(), 2, row.condition);
    sqlite3_bind_int(s.get(), 3, row.spec);
    bindText(s.get(), 4, child);
    return runToEnd(db_, s.get(), "cannot insert a kept row");
}

// Rows are found by comparing enciphered texts, so this works only as long as the cipher gives the
// same text for the same path each time.
bool QxFirewallDao::deleteRule(const QxFilterItem& rule) {
    const QString path = storedPath(rule.realPath());
    const QString child = storedPath(rule.childPath());
    if (path.isNull() || child.isNull()) return false;
    Statement s = prepare(db_, kDeleteRule);
    if (!s) {
        logSqlError(db_, "cannot prepare the delete");
        return false;
    }
    bindText(s.get(), 1, path);
    bindText(s.get(), 2, child);
    sqlite3_bind_int(s.get(), 3, rule.spec());
    return runToEnd(db_, s.get(), "cannot delete a rule");
}

// Call this only inside a transaction: it empties the table first, and the caller's rollback is
// what restores the rows after a failure. Kept rows without a key cannot be matched to a rule and
// are always written back.
bool QxFirewallDao::writeAllRows() {
    if (!execute(kDeleteAll, "cannot empty the table")) return false;
    for (const auto& rule : std::as_const(rules_))
        if (!rule->filterCondition().isEmpty() && !insertRule(*rule)) return false;
    for (const auto& row : std::as_const(unloaded_))
        if ((row.key.isNull() || !rules_.contains(row.key)) && !insertStoredRow(row)) return false;
    return true;
}

// Leaves unloadedMaxIndex_ alone; it may then be higher than needed, which only skips some
// numbers.
void QxFirewallDao::forgetUnloaded(const QString& key) {
    unloaded_.removeIf([&](const StoredRow& row) { return !row.key.isNull() && row.key == key; });
}

bool QxFirewallDao::addFilterRule(const QxFilterItemRef& rule, bool updateDataBase) {
    if (!rule || rules_.contains(rule->key())) return false;
    rules_.insert(rule->key(), rule);
    // The dictionary already has the rule here, so false can also mean that only the file refused
    // it.
    return !updateDataBase || saveItemToDataBase(rule);
}

bool QxFirewallDao::updateFilterRule(const QxFilterItemRef& rule, bool updateDataBase) {
    if (!rule) return false;
    rules_.insert(rule->key(), rule);
    return !updateDataBase || updateItemToDataBase(rule);
}

bool QxFirewallDao::removeFilterRule(const QxFilterItemRef& rule, bool updateDataBase) {
    if (!rule) return false;
    rules_.remove(rule->key());
    return !updateDataBase || removeItemFromDataBase(rule);
}

void QxFirewallDao::removeAllRules() {
    rules_.clear();
    // Every rule goes, also those whose applications are away now.
    unloaded_.clear();
    // The kept rows are gone, so their condition numbers are free again. The file follows with the
    // next saveData(), which empties the table.
    unloadedMaxIndex_ = INT32_MIN;
}

bool QxFirewallDao::saveData() {
    if (!begin()) return false;
    if (!writeAllRows()) {
        rollback();
        return false;
    }
    // Kept rows are dropped only after the commit; until then the file still holds them.
    if (!commit()) return false;
    // The kept rows that a rule has replaced are gone from the file now.
    unloaded_.removeIf([&](const StoredRow& row) { return !row.key.isNull() && rules_.contains(row.key); });
    return true;
}

bool QxFirewallDao::saveItemToDataBase(const QxFilterItemRef& rule) {
    if (!rule) return false;
    forgetUnloaded(rule->key());
    if (!begin()) return false;
    // Deleting first makes this serve new and existing rules alike and clears duplicate rows. A
    // rule without conditions ends up with no row.
    if (!deleteRule(*rule) || (!rule->filterCondition().isEmpty() && !insertRule(*rule))) {
        rollback();
        return false;
    }
    return commit();
}

bool QxFirewallDao::removeItemFromDataBase(const QxFilterItemRef& rule) {
    if (!rule) return false;
    forgetUnloaded(rule->key());
    if (!begin()) return false;
    if (!deleteRule(*rule)) {
        rollback();
        return false;
    }
    return commit();
}

bool QxFirewallDao::updateItemToDataBase(const QxFilterItemRef& rule) {
    if (!rule) return false;
    forgetUnloaded(rule->key());
    const QString path = storedPath(rule->realPath());
    const QString child = storedPath(rule->childPath());
    // Only rules with conditions have rows.
    if (rule->filterCondition().isEmpty()) return removeItemFromDataBase(rule);
    const QByteArray conditions = conditionListData(*rule);
    // begin() stands last in this chain, so an earlier failure returns without leaving a
    // transaction open.
    if (path.isNull() || child.isNull() || conditions.isEmpty() || !begin()) return false;
    Statement s = prepare(db_, kUpdateRule);
    if (!s) {
        logSqlError(db_, "cannot prepare the update");
        rollback();
        return false;
    }
    bindBlob(s.get(), 1, conditions);
    sqlite3_bind_int(s.get(), 2, rule->spec());
    bindText(s.get(), 3, path);
    bindText(s.get(), 4, child);
    if (!runToEnd(db_, s.get(), "cannot update a rule")) {
        rollback();
        return false;
    }
    return commit();
}

bool QxFirewallDao::existFilterRule(const QxFilterItemRef& rule) const {
    return rule && rules_.contains(rule->displayName());
}
