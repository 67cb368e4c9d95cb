#pragma once
// What the rule-store and rule-manager tests share: a Mac root with two
// applications, conditions and rules made in one line, and the rows of a
// store file read straight from SQLite.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVariantList>

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "QxCommon/QxCrypt.h"
#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallDao.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"

namespace rulestore {

inline const QString kAppA = QStringLiteral("/Applications/A.app/Contents/MacOS/A");
inline const QString kAppB = QStringLiteral("/Applications/B.app/Contents/MacOS/B");
inline const QString kGone = QStringLiteral("/Volumes/Away/Gone.app/Contents/MacOS/Gone");
inline const QString kChild = QStringLiteral("/usr/bin/b");

// A switched-on condition for 10.0.0.<index>, numbered `index`.
inline QxConditionItemRef condition(int32_t index, int32_t connectType = QxConditionItem::kConnectDeny) {
    auto c = std::make_shared<QxConditionItem>();
    c->setServerType(QxConditionItem::kServerIp);
    c->setAddress(QStringLiteral("10.0.0.%1").arg(index));
    c->setPort(443);
    c->setProtocl(6);
    c->setConnectType(connectType);
    c->setIsOn(true);
    c->setIndex(index);
    return c;
}

inline QxFilterItemRef rule(const QString& app, const QString& child, std::initializer_list<int32_t> indexes) {
    auto r = QxFilterItem::initWithPath(app, child);
    for (int32_t i : indexes) r->addCondition(condition(i));
    return r;
}

inline QList<int32_t> indexesOf(const QList<QxConditionItemRef>& conditions) {
    QList<int32_t> out;
    for (const auto& c : conditions) out.append(c->index());
    std::sort(out.begin(), out.end());
    return out;
}

inline QByteArray conditionData(const QList<QxConditionItemRef>& conditions) {
    QVariantList list;
    for (const auto& c : conditions) list.append(vb::archivableValue(c));
    return vb::archivedData(QVariant(list));
}

// One row of a store file, its paths deciphered.
struct Row {
    QString app;
    QString child;  // null in a row of the earlier layout
    int spec = 0;
    QList<QxConditionItemRef> conditions;
};

inline QString plain(const unsigned char* text) {
    const QString stored = QString::fromUtf8(reinterpret_cast<const char*>(text));
    return stored.isEmpty() ? stored : qxDecryptString(stored);
}

// The rows of the file, in table order; `layoutOk` false when it cannot be read.
inline QList<Row> rowsIn(const QString& path, bool* layoutOk = nullptr) {
    QList<Row> rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    const bool ok =
        sqlite3_prepare_v2(db, "select path, condition, spec, child from firewall", -1, &s, nullptr) == SQLITE_OK;
    if (layoutOk) *layoutOk = ok;
    while (ok && sqlite3_step(s) == SQLITE_ROW) {
        Row row;
        row.app = plain(sqlite3_column_text(s, 0));
        const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
        for (const QVariant& v : vb::unarchiveValue(blob, {QStringLiteral("QxConditionItem")}).toList())
            row.conditions.append(vb::archivableFrom<QxConditionItem>(v));
        row.spec = sqlite3_column_int(s, 2);
        if (sqlite3_column_type(s, 3) != SQLITE_NULL) row.child = plain(sqlite3_column_text(s, 3));
        rows.append(row);
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return rows;
}

// Runs statements on the file outside the store.
inline void runSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close_v2(db);
}

// Inserts a row as a file of the earlier layout holds it: the whole key enciphered in "path".
inline void insertOldRow(const QString& path, const QString& key, const QList<QxConditionItemRef>& conditions,
                         int spec) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "insert into firewall values(?,?,?)", -1, &s, nullptr), SQLITE_OK);
    const QByteArray stored = qxEncryptString(key).toUtf8();
    const QByteArray blob = conditionData(conditions);
    sqlite3_bind_text(s, 1, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 3, spec);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
}

// A Mac root holding the applications A and B (not Gone), and a file path for a store.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        QxFilterItem::registerArchiveClass();
        root_.appBundle(QStringLiteral("/Applications/A.app"));
        root_.appBundle(QStringLiteral("/Applications/B.app"));
    }
    QString dbPath() const { return dir_.filePath(QStringLiteral("fwData.sql")); }

    vb::test::FixtureRoot root_;
    QTemporaryDir dir_;
};

}  // namespace rulestore
