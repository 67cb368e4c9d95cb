// Signature databases: which files are databases, the tables made when missing,
// the description row, records written and read back (stored form, clean-up
// lists), the writers' answers and damaged files.
#include "QxCommon/QxCrypt.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Plain SQLite access for setting up and inspecting files behind the manager.
class RawDb {
public:
    // sqlite3_open creates a database that is absent, which the tests with empty and bare files
    // rely on.
    explicit RawDb(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    // A temporary RawDb closes at the end of its statement, so its connection is gone before the
    // manager touches the file again.
    ~RawDb() { sqlite3_close(db_); }
    // A copy would close the same handle twice.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // ASSERT_EQ returns from this method alone; the calling test carries on with the failure
    // recorded.
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // The first column of every row, as text ("NULL" for NULL), with the column's type in front.
    QStringList column(const char* sql) {
        QStringList out;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), SQLITE_OK) << sql;
        // After a failed prepare the statement is null, the loop is skipped and the list comes
        // back empty.
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            // The type has to be read before the text: sqlite3_column_text may convert the value,
            // after which SQLite no longer defines the reported type.
            const int type = sqlite3_column_type(s, 0);
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            const QString value = type == SQLITE_NULL ? QStringLiteral("NULL") : QString::fromUtf8(text);
            // Integers and NULL get no prefix. A stored text A gives "text:A", a BLOB with the
            // same bytes "blob:A", and the integer 42 plain "42".
            out << (type == SQLITE_BLOB ? "blob:" : type == SQLITE_TEXT ? "text:" : "") + value;
        }
        // Statements must be finalized before the connection closes; finalizing a null one does
        // nothing.
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// Builds a record in readable form; callers encipher a copy when they want the stored form. Its
// values are chosen to strain the round trip: a non-ASCII detail, a negative level and a version
// ending in zero.
QxTorjanItemRef plainRecord(const QString& name, std::optional<QxKillList> kill) {
    auto r = std::make_shared<QxTorjanItem>();
    r->setName(name);
    r->setDetail(QString::fromUtf8("D\xc3\xa9tail of ") + name);
    r->setLevel(-7);
    r->setVersion("2.10");
    // Above 4294967295, so a size squeezed into 32 bits anywhere on the way would come back
    // changed.
    r->setFileSize(5'000'000'000ull);
    r->setHeadeCode("0123456789abcdef0123456789abcdef");
    r->setTorjanCode("fedcba9876543210fedcba9876543210");
    r->setKillArray(std::move(kill));
    return r;
}

// Each test gets its own temporary folder, removed with the fixture, so the file names used in one
// cannot meet those of another.
class SignatureDatabase : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(SignatureDatabase, OnlySqlFilesDirectlyInTheFolderAreDatabases) {
    vb::test::FixtureRoot root;
    // The files are laid out under the Mac path, while the manager answers with host paths; hence
    // the two different folders in this test.
    const QString product = vb::root::macProductFolder();
    // The suffix must be .sql in lower case and at the end, with a name in front of it: UPPER.SQL,
    // mixed.Sql, notes.sql.bak and the bare name sql all drop out. Files in sub and temp do not
    // count for the product folder itself.
    for (const char* name : {"/main.sql", "/second.sql", "/UPPER.SQL", "/mixed.Sql", "/notes.sql.bak", "/sql",
                             "/sub/deep.sql", "/temp/staged.sql", "/temp/other.txt"})
        root.file(product + name, 0);

    QStringList active = QxSqliteManager::dataBasePaths();
    // Sorted so that the test does not depend on the order in which the folder is listed.
    active.sort();
    const QString host = vb::root::productFolder();
    EXPECT_EQ(active, QStringList({host + "/main.sql", host + "/second.sql"}));
    EXPECT_EQ(QxSqliteManager::dataBaseTempPaths(), QStringList({host + "/temp/staged.sql"}));
    EXPECT_TRUE(QxSqliteManager::contentFilesOfPath(host + "/missing").isEmpty());
    // A trailing slash on the folder must not end up doubled in the paths returned.
    EXPECT_EQ(QxSqliteManager::contentFilesOfPath(host + "/temp/"), QStringList({host + "/temp/staged.sql"}));
}

TEST_F(SignatureDatabase, MissingTablesAreMadeWithTheirExactStatements) {
    const QString file = path("new.sql");
    QxSqliteManager db;
    // Opening a path that does not exist creates the database together with its two tables, both
    // still empty.
    ASSERT_TRUE(db.openDataBase(file));
    EXPECT_TRUE(db.TorjanItemArray().isEmpty());
    EXPECT_FALSE(db.currentDataBaseInfo());
    db.closeDataBase();
    // SQLite keeps the statement as given but for the upper-cased leading keywords.
    RawDb raw(file);
    // The query yields one row, so joining gives the bare statement. The "text:" that column()
    // puts in front is why the expected strings carry it too.
    auto schema = [&](const char* sql) { return raw.column(sql).join("").replace("CREATE TABLE", "create table"); };
    EXPECT_EQ(schema("select sql from sqlite_master where name = 'description'"),
              QString("text:") + QxSqliteManager::kCreateDescriptionTable);
    EXPECT_EQ(schema("select sql from sqlite_master where name = 'test'"),
              QString("text:") + QxSqliteManager::kCreateTestTable);
    // The comparisons above would follow a change to the constants; these literals pin the
    // statements themselves, odd spellings included.
    EXPECT_EQ(QString(QxSqliteManager::kCreateDescriptionTable),
              "create table description(name varchar[50], version varchar[10])");
    // SQLite gives a column declared blod NUMERIC affinity, under which text that looks like a
    // number is converted while a BLOB is kept as it is. That is why the digests have to be bound
    // as BLOBs.
    EXPECT_EQ(QString(QxSqliteManager::kCreateTestTable),
              "create table test(name varchar[50], detail varchar[50], level int, version varchar[100], "
              "filesize int, headecode blod, code blod, kill blod)");
}

TEST_F(SignatureDatabase, DescriptionTheLastRowWinsAndProbingCreatesNothing) {
    const QString file = path("two.sql");
    {
        // The block closes this connection before the manager opens the file.
        RawDb raw(file);
        raw.exec(QxSqliteManager::kCreateDescriptionTable);
        raw.exec("insert into description values('first', '1.0')");
        // The row inserted last must win, both when the file is probed and when it is opened.
        raw.exec("insert into description values('second', '2.10')");
    }
    const auto probed = QxSqliteManager::dataBaseForPath(file);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->name(), "second");
    EXPECT_EQ(probed->version(), "2.10");
    // Probing never makes the test table.
    EXPECT_TRUE(RawDb(file).column("select name from sqlite_master where name = 'test'").isEmpty());

    QxSqliteManager db;
    ASSERT_TRUE(db.openDataBase(file));
    ASSERT_TRUE(db.currentDataBaseInfo());
    EXPECT_EQ(db.currentDataBaseInfo()->name(), "second");

    // A path that does not exist is no database and stays absent.
    EXPECT_FALSE(QxSqliteManager::dataBaseForPath(path("absent.sql")));
    // A plain sqlite3_open would have created the file, so the probe has to avoid that.
    EXPECT_FALSE(QFileInfo::exists(path("absent.sql")));
    // No table, or no row: no description.
    const QString empty = path("empty.sql");
    RawDb(empty).exec(QxSqliteManager::kCreateDescriptionTable);
    // The table exists but has no row, a different case from the bare file below, which has no
    // description table.
    EXPECT_FALSE(QxSqliteManager::dataBaseForPath(empty));
    RawDb(path("bare.sql")).exec("create table other(x)");
    EXPECT_FALSE(QxSqliteManager::dataBaseForPath(path("bare.sql")));
}

TEST_F(SignatureDatabase, RecordsSurviveAWriteAndReadInTheirStoredForm) {
    const QString file = path("records.sql");
    const QxKillList kill{{"d", "/Library/LaunchAgents", "com.bad.plist"}, {"k", "BadAgent"}};
    const auto withKill = plainRecord("OSX/Bad.A", kill);
    // The literal is split because a hex escape takes in as many hex digits as follow it: the b of
    // the next piece would otherwise become part of \x9c.
    const auto withoutKill = plainRecord(QString::fromUtf8("OSX/\xc3\x9c"
                                                           "bel.B"),
                                         std::nullopt);
    // Three cases must stay apart: a list with entries, no list, and a list without entries. The
    // last two turn into each other easily.
    const auto emptyKill = plainRecord("OSX/Empty.C", QxKillList{});
    {
        QxSqliteManager db;
        ASSERT_TRUE(db.openDataBase(file));
        for (const auto& r : {withKill, withoutKill, emptyKill}) {
            // Enciphering changes the record in place, so a copy is stored and the readable
            // original is kept for the comparisons below.
            auto stored = std::make_shared<QxTorjanItem>(*r);
            stored->enCodeTrojanInfo();
            ASSERT_TRUE(db.addItemToDataBase(stored));
        }
        // Adding a record also extends the list in memory, without reopening the file.
        EXPECT_EQ(db.TorjanItemArray().size(), 3);
    }
    // In the file: enciphered texts, digests as BLOBs, NULL for no clean-up list.
    RawDb raw(file);
    EXPECT_EQ(raw.column("select name from test"),
              QStringList({"text:" + qxEncryptString("OSX/Bad.A"), "text:" + qxEncryptString(withoutKill->name()),
                           "text:" + qxEncryptString("OSX/Empty.C")}));
    // The BLOB holds the enciphered digest text, not the sixteen raw bytes of the digest.
    EXPECT_EQ(raw.column("select code from test limit 1"),
              QStringList({"blob:" + qxEncryptString("fedcba9876543210fedcba9876543210")}));
    // typeof() answers with a text, hence the "text:" in front of blob and null. The record with
    // an empty list stores a BLOB, the one without a list NULL.
    EXPECT_EQ(raw.column("select typeof(kill) from test"), QStringList({"text:blob", "text:null", "text:blob"}));
    EXPECT_EQ(raw.column("select filesize from test limit 1"), QStringList({"5000000000"}));

    QxSqliteManager db;
    ASSERT_TRUE(db.openDataBase(file));
    const auto& loaded = db.TorjanItemArray();
    ASSERT_EQ(loaded.size(), 3);
    const QxTorjanItemRef expected[] = {withKill, withoutKill, emptyKill};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& r = loaded[i];
        // Loading leaves the fields enciphered; deCodeTrojanInfo must be called on a record before
        // its name can be used.
        EXPECT_EQ(r->name(), qxEncryptString(expected[i]->name()));  // as stored until deciphered
        r->deCodeTrojanInfo();
        EXPECT_EQ(r->name(), expected[i]->name());
        EXPECT_EQ(r->detail(), expected[i]->detail());
        EXPECT_EQ(r->level(), -7);
        EXPECT_EQ(r->version(), "2.10");
        EXPECT_EQ(r->fileSize(), 5'000'000'000ull);
        EXPECT_EQ(r->headeCode(), expected[i]->headeCode());
        EXPECT_EQ(r->TorjanCode(), expected[i]->TorjanCode());
        // Comparing the optionals tells "no list" from "empty list", which a comparison of entry
        // counts would miss.
        EXPECT_EQ(r->killArray(), expected[i]->killArray());
        // The test table has no column for this value, so a loaded record has to show 0.
        EXPECT_EQ(r->hashValueType(), 0);
    }
}

TEST_F(SignatureDatabase, FieldsThatDoNotDecipherStayAsStored) {
    const QString file = path("mixed.sql");
    {
        // Opening and closing through the manager makes the tables, so the raw insert below fits
        // the real column order.
        QxSqliteManager db;
        ASSERT_TRUE(db.openDataBase(file));
    }
    // The texts are stored without enciphering. QUJD consists of characters that Base64 permits,
    // so the right alphabet alone must not make a field count as enciphered.
    RawDb(file).exec(
        "insert into test values('PlainName', 'QUJD', 3, NULL, 10, cast('not base64!' as blob), NULL, NULL)");
    QxSqliteManager db;
    ASSERT_TRUE(db.openDataBase(file));
    ASSERT_EQ(db.TorjanItemArray().size(), 1);
    const auto r = db.TorjanItemArray().first();
    r->deCodeTrojanInfo();
    EXPECT_EQ(r->name(), "PlainName");
    EXPECT_EQ(r->detail(), "QUJD");
    // isNull() is stricter than comparing with "": Qt treats a null and an empty string as equal,
    // so a NULL column needs this check.
    EXPECT_TRUE(r->version().isNull());  // NULL stays absent
    EXPECT_EQ(r->headeCode(), "not base64!");
    EXPECT_TRUE(r->TorjanCode().isNull());
    EXPECT_FALSE(r->killArray());

    EXPECT_TRUE(QxTorjanItem::deCodeString(QString()).isNull());
    EXPECT_EQ(QxTorjanItem::enCodeString(""), "");
}

TEST_F(SignatureDatabase, CleanUpListsHoldArraysOfStringsOnly) {
    // Entries may differ in length: here one has three strings and the other a single one.
    const QxKillList list{{"d", "/tmp", "x"}, {"k"}};
    EXPECT_EQ(QxTorjanItem::killArrayFromData(QxTorjanItem::killArrayData(list)), list);
    // The result must be an optional that holds an empty list; an empty optional would mean the
    // bytes were refused.
    EXPECT_EQ(QxTorjanItem::killArrayFromData(QxTorjanItem::killArrayData({})), QxKillList{});

    // Each of these archives reads well but has the wrong shape: numbers inside an entry, strings
    // where entries belong, a dictionary as the root and, in the array below, an entry with a list
    // inside it.
    const QVariantList numbers{QVariantList{1, 2}};
    const QVariantList flat{"d", "/tmp", "x"};
    const QVariantMap dictionary{{"d", "/tmp"}};
    const QByteArray notLists[] = {
        vb::archivedData(QVariant(numbers)),
        vb::archivedData(QVariant(flat)),
        vb::archivedData(QVariant(dictionary)),
        vb::archivedData(QVariant(QVariantList{QVariantList{"k", QVariantList{"nested"}}})),
        QByteArray("not an archive"),
        QByteArray(),
    };
    // On failure the first 40 hex digits, that is 20 bytes, show which input was accepted.
    for (const QByteArray& bytes : notLists)
        EXPECT_FALSE(QxTorjanItem::killArrayFromData(bytes)) << bytes.toHex().left(40).constData();
}

TEST_F(SignatureDatabase, WritersAnswerWhatTheStatementsDid) {
    const QString file = path("writers.sql");
    QxSqliteManager db;
    auto record = plainRecord("A", std::nullopt);
    auto info = std::make_shared<QxDataBaseInfo>();
    info->setName("db");
    info->setVersion("1");
    // Nothing open.
    EXPECT_FALSE(db.addItemToDataBase(record));
    EXPECT_FALSE(db.updateItem(*record, "A"));
    EXPECT_FALSE(db.addDataBaseInfo(info));

    ASSERT_TRUE(db.openDataBase(file));
    EXPECT_TRUE(db.addDataBaseInfo(info));
    // A copy with equal values is refused as well: what counts is that a description is loaded,
    // not whether the new one differs.
    auto other = std::make_shared<QxDataBaseInfo>(*info);
    EXPECT_FALSE(db.addDataBaseInfo(other));  // one is loaded
    // The same object renamed twice: each update finds the row the last one wrote.
    info->setName("renamed");
    // The object already carries its new name when it is passed in, so the row has to be found by
    // the values last written, not by those in the object.
    EXPECT_TRUE(db.updateDataBaseInfo(info));
    info->setName("again");
    info->setVersion("2");
    EXPECT_TRUE(db.updateDataBaseInfo(info));
    // A single row in the answer shows that both updates changed the row instead of adding others.
    EXPECT_EQ(RawDb(file).column("select name || ' ' || version from description"), QStringList({"text:again 2"}));

    ASSERT_TRUE(db.addItemToDataBase(record));
    auto changed = std::make_shared<QxTorjanItem>(*record);
    changed->setName("B");
    changed->setFileSize(42);
    // The second argument is the name the row has now. The record itself already says B, so it
    // could not lead to the row stored as A.
    EXPECT_TRUE(db.updateItem(*changed, "A"));
    EXPECT_EQ(RawDb(file).column("select name || ' ' || filesize from test"), QStringList({"text:B 42"}));
    // The record was added as A and its row now reads B; deleting it through the same pointer
    // still has to clear both the row and the list.
    EXPECT_TRUE(db.deleteItem(record));
    EXPECT_TRUE(db.TorjanItemArray().isEmpty());
    EXPECT_TRUE(RawDb(file).column("select * from test").isEmpty());

    // A statement that cannot run answers false and is logged, not printed.
    RawDb(file).exec("drop table test");
    // Capturing starts after the drop, so the message looked for below comes from the two writers
    // that follow.
    vb::LogCapture log;
    EXPECT_FALSE(db.updateItem(*changed, "B"));
    EXPECT_FALSE(db.addItemToDataBase(record));
    EXPECT_TRUE(log.contains("no such table: test")) << log.lines().join('\n').toStdString();

    // Deleting with nothing open only takes the record off the list.
    ASSERT_TRUE(db.openDataBase(file));
    // Reopening made the dropped table again, which is why this add works where the last one
    // failed.
    ASSERT_TRUE(db.addItemToDataBase(record));
    db.closeDataBase();
    // The answer is false because no row was deleted, even though the list in memory did change.
    EXPECT_FALSE(db.deleteItem(record));
    EXPECT_TRUE(db.TorjanItemArray().isEmpty());
    ASSERT_TRUE(db.openDataBase(file));
    // The row outlived the delete on the closed database and is read back on reopening.
    EXPECT_EQ(db.TorjanItemArray().size(), 1);
}

TEST_F(SignatureDatabase, OnlySqlPathsAreOpened) {
    QxSqliteManager db;
    ASSERT_TRUE(db.openDataBase(path("first.sql")));
    ASSERT_TRUE(db.addItemToDataBase(plainRecord("kept", std::nullopt)));
    for (const char* name : {"upper.SQL", "plain", "db.sqlite"}) {
        // A refused path must be turned down before SQLite sees it, since opening would create the
        // file.
        EXPECT_FALSE(db.openDataBase(path(name)));
        EXPECT_FALSE(QFileInfo::exists(path(name)));
    }
    // The refusal must also come before the current database is closed: first.sql stays open with
    // its one record.
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.TorjanItemArray().size(), 1);
}

TEST_F(SignatureDatabase, DamagedFilesAreErrors) {
    // A proper database with enough rows to span many pages.
    const QString good = path("good.sql");
    {
        QxSqliteManager db;
        ASSERT_TRUE(db.openDataBase(good));
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(db.addItemToDataBase(plainRecord(QString("OSX/Record.%1").arg(i), QxKillList{{"k", "x"}})));
    }
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // The damage below starts at byte 12288, so a file that turned out too small would make the
    // scribbled case pass for no reason.
    ASSERT_GT(bytes.size(), 8 * 4096);

    // Writes a damaged copy beside the good one and returns its path; the file is closed once the
    // lambda returns.
    auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path(name);
    };
    QByteArray scribbled = bytes;
    // The first 12288 bytes stay whole, so the header and the schema still read and the error
    // shows up only while the records are read. From there on every 97th byte is overwritten.
    for (qsizetype i = 3 * 4096; i < scribbled.size(); i += 97) scribbled[i] = char(0xa5);
    QByteArray badSchema = bytes;
    // A SQLite header takes 100 bytes. It is spared here so that the file still passes for a
    // database and the fault lies in the schema stored behind it.
    for (qsizetype i = 100; i < 4096; i += 7) badSchema[i] = char(0xff);
    const QString damaged[] = {
        write("truncated.sql", bytes.left(bytes.size() / 2)),
        write("scribbled.sql", scribbled),
        write("schema.sql", badSchema),
        write("noise.sql", QByteArray(5000, 'x')),
        write("header.sql", bytes.left(100)),
    };
    for (const QString& file : damaged) {
        SCOPED_TRACE(file.toStdString());
        vb::LogCapture log;
        QxSqliteManager db;
        const auto opened = db.openDataBase(file);
        EXPECT_FALSE(opened);
        // Some rows may have been read before the damage was met; a failed open must not leave
        // them in the list.
        EXPECT_TRUE(db.TorjanItemArray().isEmpty());
        EXPECT_FALSE(log.lines().isEmpty());
        (void)QxSqliteManager::dataBaseForPath(file);
    }
}

TEST_F(SignatureDatabase, AFailedTableCreationIsLogged) {
    // "description" names an index: it cannot be read as a table, nor made as one.
    const QString file = path("clash.sql");
    {
        RawDb raw(file);
        raw.exec("create table t(x)");
        // SQLite keeps tables and indexes in one set of names, so this index blocks a table called
        // description.
        raw.exec("create index description on t(x)");
    }
    vb::LogCapture log;
    QxSqliteManager db;
    // The records do not depend on the description: the open stands.
    EXPECT_TRUE(db.openDataBase(file));
    EXPECT_FALSE(db.currentDataBaseInfo());
    // Either wording of the SQLite message is accepted, so the test does not hang on one of them.
    EXPECT_TRUE(log.contains("errorMsg index description already exists") ||
                log.contains("errorMsg there is already an index named description"))
        << log.lines().join('\n').toStdString();
    // The other table is still made.
    EXPECT_EQ(RawDb(file).column("select count(*) from sqlite_master where name = 'test'"), QStringList({"1"}));
}

}  // namespace
