// The record database against real files: creation, the statements, text
// encoding, NULLs, foreign locks and files that are not databases.
#include "store/CollectionWrite.h"
#include "store/ListQuery.h"
#include "store/RecordStore.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <sqlite3.h>

namespace {

// A second connection to the file, through the C API, kept open while a
// test runs (another process holding the file, as far as SQLite can tell).
class OtherConnection {
public:
    // Opens a raw SQLite connection on the file, naming it through QFile::encodeName, and keeps it
    // until destruction. A transaction begun through exec() therefore keeps its lock for the whole
    // scope the object lives in, and sqlite3_close at the end rolls back anything still
    // uncommitted.
    explicit OtherConnection(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    ~OtherConnection() { sqlite3_close(db_); }
    // Runs one or more statements with no row callback and drops any error message; the result is
    // true only for SQLITE_OK, so a statement refused for a lock shows up here as false.
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    // Stays null until the constructor's sqlite3_open sets it.
    sqlite3 *db_ = nullptr;
};

// Every field is non-empty, so a round trip can compare each one against a known value. The fixed
// regday lets updateKeepsRegday show that an update leaves the stored date alone.
Record sampleRecord(const QString &title)
{
    Record r;
    r.title = title;
    r.summary = QStringLiteral("summary");
    r.lang = QStringLiteral("C#");
    r.platform = QStringLiteral(".NET");
    r.regday = QStringLiteral("2009-01-13 03:07:39");
    r.URL = QStringLiteral("http://example.com/");
    r.note = QStringLiteral("note");
    return r;
}

// Selects all columns in rec order, so comparing the dump taken before a step with the one taken
// after shows any row that was added, changed or removed.
const char *const DumpSql = "SELECT * FROM info ORDER BY rec";

// Rows for the lists read in slices: every 13th title and every 17th
// summary holds "socket", every 11th note "소켓"; languages and platforms repeat.
const char *const ManyRows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                             "INSERT INTO info(lang, platform, title, summary, regday, URL, note) SELECT "
                             "CASE i % 3 WHEN 0 THEN 'C#' WHEN 1 THEN 'Java' ELSE 'Delphi' END, "
                             "CASE i % 4 WHEN 0 THEN 'Linux' WHEN 1 THEN 'DB' ELSE 'WEB' END, "
                             "'title ' || i || CASE WHEN i % 13 = 0 THEN ' socket' ELSE '' END, "
                             "CASE WHEN i % 17 = 0 THEN 'about a Socket' END, '2024-01-01 00:00:00', NULL, "
                             "CASE WHEN i % 11 = 0 THEN '소켓 ' || i ELSE 'note' END FROM n";

// The list read whole in one go, by a store of its own.
QStringList OneShotList(const QString &path, const ListQueryState &state)
{
    // Uses a store of its own, so nothing from the store under test (slice sizes, a load in
    // progress) affects the result. A failed run yields the single row "<failed>", so a comparison
    // against an empty expected list cannot pass by accident.
    RecordStore store(path);
    return store.RunList(BuildListSQL(state)) ? StoreListRows(store) : QStringList{QStringLiteral("<failed>")};
}

// Builds the search index of the collection at path to its end.
bool BuildIndex(const QString &path)
{
    // Opens the file read-only and calls BuildSlice with 20 until it stops returning More. The cap
    // of 100000 calls ends a build that never finishes, and the result is then false rather than a
    // hung test.
    SearchIndex index(path);
    SqliteDb db;
    if (!db.Open(path, SqliteDb::Mode::ReadOnly, 0))
        return false;
    SearchIndex::Step step = SearchIndex::Step::More;
    for (int i = 0; i < 100000 && step == SearchIndex::Step::More; ++i)
        step = index.BuildSlice(db, 20);
    return step == SearchIndex::Step::Done;
}

// Whether a search for state goes through the index.
bool UsesIndex(const QString &path, const ListQueryState &state)
{
    // Plans the statement inside an explicit BEGIN/COMMIT read transaction. plan starts as Plain,
    // so if Statement leaves it untouched, or if the open or the BEGIN fails, the answer is false.
    SearchIndex index(path);
    SqliteDb db;
    if (!db.Open(path, SqliteDb::Mode::ReadOnly, 0) || !db.Exec(QStringLiteral("BEGIN")))
        return false;
    SearchIndex::Plan plan = SearchIndex::Plan::Plain;
    index.Statement(db, state, &plan);
    db.Exec(QStringLiteral("COMMIT"));
    return plan == SearchIndex::Plan::Index;
}

} // namespace

// Registers the state type with Qt's meta-type system, which QTest::addColumn<ListQueryState> and
// QFETCH need for the data-driven slice tests.
Q_DECLARE_METATYPE(ListQueryState)

class TestRecordStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void freshFolder_data();
    void freshFolder();
    void notADatabase_data();
    void notADatabase();
    void roundTrip_data();
    void roundTrip();
    void emptyValuesAreNull();
    void updateKeepsRegday();
    void updateOfVanishedRecord();
    void deleteRecord();
    void writeLeftWithoutCommit_data();
    void writeLeftWithoutCommit();
    void wideRecordNumbers_data();
    void wideRecordNumbers();
    void listColumnsByName();
    void reopenKeepsStatement();
    void lockedByAnother_data();
    void lockedByAnother();
    void listHoldsNoLock();
    void listInSlices_data();
    void listInSlices();
    void newListCancelsTheLoad_data();
    void newListCancelsTheLoad();
    void writesBetweenSlices_data();
    void writesBetweenSlices();
    void sliceMeetsALockOrAnError_data();
    void sliceMeetsALockOrAnError();

private:
    // A collection of n generated rows in the test's folder.
    void makeManyRows(int n);
    // The name the default store resolves to inside the current temporary folder, as freshFolder
    // checks through AbsolutePath.
    QString path() const { return dir_->filePath(QStringLiteral("Scrivel.rdb")); }
    // A store over a fresh file with its list run once.
    void openStore();

    // Recreated in init() and released last in cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    // Set only by openStore(); tests that need special slice settings build local stores instead.
    std::unique_ptr<RecordStore> store_;
    // The working folder from before init(), put back in cleanup().
    QString oldCwd_;
};

void TestRecordStore::init()
{
    // Each test gets a fresh temporary folder and makes it the current one. A default-constructed
    // RecordStore resolves its relative file name against that folder, so path() and the store
    // refer to the same file.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    oldCwd_ = QDir::currentPath();
    // The folder that was current before is saved first, so cleanup() can go back to it before the
    // temporary folder is deleted.
    QVERIFY(QDir::setCurrent(dir_->path()));
}

void TestRecordStore::cleanup()
{
    // The store is released first so its file is closed, then the old folder is restored, and only
    // then is the folder removed; deleting it while it is still current or still has an open file
    // could fail.
    store_.reset();
    QDir::setCurrent(oldCwd_);
    dir_.reset();
}

void TestRecordStore::openStore()
{
    // Running the default list on a default store creates the file and its info table when they
    // are missing (freshFolder), so each test that calls this starts from an empty table. A failed
    // QVERIFY2 here returns only from this helper.
    store_ = std::make_unique<RecordStore>();
    QVERIFY2(store_->RunList(BuildListSQL({})), qPrintable(store_->LastError()));
}

void TestRecordStore::freshFolder_data()
{
    // A missing file and a zero-byte file must both end up as a new, empty database.
    QTest::addColumn<bool>("emptyFileFirst");
    QTest::newRow("no file") << false;
    QTest::newRow("empty file") << true;
}

void TestRecordStore::freshFolder()
{
    QFETCH(bool, emptyFileFirst);
    // A zero-byte file has no SQLite header yet, and SQLite treats it as an empty database, not as
    // a corrupt one.
    if (emptyFileFirst)
        WriteAll(path(), QByteArray());
    RecordStore store; // the relative default name, against the current folder
    QVERIFY2(store.RunList(BuildListSQL({})), qPrintable(store.LastError()));
    QVERIFY(store.ListOpen());
    QCOMPARE(store.ListRowCount(), 0);
    // QFileInfo equality compares the files rather than the spelling of the paths, so a relative
    // against an absolute form does not matter.
    QCOMPARE(QFileInfo(store.AbsolutePath()), QFileInfo(path()));
    QVERIFY(QFileInfo::exists(path()));
    QCOMPARE(SqliteRows(path(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='info'")),
             QStringList{QStringLiteral("info")});

    QVERIFY(store.InsertRecord(sampleRecord(QStringLiteral("first"))));
    QVERIFY(store.ReopenList());
    QCOMPARE(store.ListRowCount(), 1);
    // The first row inserted into the new table gets rec 1.
    QCOMPARE(store.ListRec(0), 1);
}

void TestRecordStore::notADatabase_data()
{
    // The bytes come from a fixed seed, so every run writes the same junk and a failure can be
    // reproduced.
    QByteArray junk(8192, Qt::Uninitialized);
    QRandomGenerator gen(20090113);
    for (char &c : junk)
        c = char(gen.bounded(256));
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("random bytes") << junk;
    // The 16 bytes include the terminating NUL, so the start matches the SQLite header string and
    // the file is rejected only for what follows.
    QTest::newRow("database header, random body") << QByteArray("SQLite format 3", 16) + junk;
    QTest::newRow("text") << QByteArray("[Control]\r\nAutoStart=1\r\n");
}

void TestRecordStore::notADatabase()
{
    QFETCH(QByteArray, content);
    WriteAll(path(), content);

    RecordStore store;
    // Every operation must fail cleanly on such a file, with no list left open and no row count.
    QVERIFY(!store.RunList(BuildListSQL({})));
    QVERIFY(!store.ListOpen());
    QCOMPARE(store.ListRowCount(), 0);
    QVERIFY(!store.ReopenList());
    QVERIFY(!store.InsertRecord(sampleRecord(QStringLiteral("x"))));
    QVERIFY(!store.UpdateRecord(1, sampleRecord(QStringLiteral("x"))));
    QVERIFY(!store.DeleteRecord(1));
    Record r;
    QVERIFY(!store.ReadRecord(1, r));
    // The file stays byte for byte as it was and no rollback journal is left behind, so nothing
    // tried to write to it.
    QCOMPARE(ReadAll(path()), content);
    QVERIFY(!QFileInfo::exists(path() + QStringLiteral("-journal")));
}

void TestRecordStore::roundTrip_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // Each value would break if it were pasted into SQL text or passed through QString::arg:
    // quotes, placeholders and comment markers, non-ASCII text, CR LF line ends, surrounding
    // blanks that trimming would lose, and a 100000-character note.
    QTest::newRow("apostrophes in title") << QStringLiteral("title") << QStringLiteral("it's 'quoted' ''");
    QTest::newRow("placeholders in summary") << QStringLiteral("summary") << QStringLiteral("? :title %1 ;--");
    QTest::newRow("korean title") << QStringLiteral("title") << QStringLiteral("한글 제목");
    QTest::newRow("emoji summary") << QStringLiteral("summary") << QStringLiteral(u"ok 😀");
    QTest::newRow("CR LF note") << QStringLiteral("note") << QStringLiteral("line 1\r\nline 2\r\n\tline 3");
    QTest::newRow("note with blanks around") << QStringLiteral("note") << QStringLiteral("\r\n  x  \r\n");
    QTest::newRow("long note") << QStringLiteral("note") << QString(100000, u'가');
    QTest::newRow("backslashes in URL") << QStringLiteral("URL") << QStringLiteral("C:\\a\\b c.txt");
    QTest::newRow("korean lang") << QStringLiteral("lang") << QStringLiteral("웹 및 SQL");
    QTest::newRow("korean platform") << QStringLiteral("platform") << QStringLiteral("UNIX 계열");
}

void TestRecordStore::roundTrip()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    openStore();
    Record r = sampleRecord(QStringLiteral("t"));
    // Points at the record field named by the data row; any name not listed falls through to
    // platform.
    QString *slot = field == u"title" ? &r.title
        : field == u"summary"         ? &r.summary
        : field == u"note"            ? &r.note
        : field == u"URL"             ? &r.URL
        : field == u"lang"            ? &r.lang
                                      : &r.platform;
    *slot = value;
    QVERIFY(store_->InsertRecord(r));

    // The file holds the value's exact UTF-8 bytes.
    const QStringList hex = SqliteRows(path(), QStringLiteral("SELECT hex(CAST(%1 AS BLOB)) FROM info").arg(field));
    QCOMPARE(hex, QStringList{QString::fromLatin1(value.toUtf8().toHex().toUpper())});

    Record back;
    QVERIFY(store_->ReadRecord(1, back));
    QCOMPARE(back.title, r.title);
    QCOMPARE(back.summary, r.summary);
    QCOMPARE(back.lang, r.lang);
    QCOMPARE(back.platform, r.platform);
    QCOMPARE(back.regday, r.regday);
    QCOMPARE(back.URL, r.URL);
    QCOMPARE(back.note, r.note);
}

// Empty strings are stored as SQL NULL, not as empty text, and read back as empty strings.
void TestRecordStore::emptyValuesAreNull()
{
    openStore();
    Record r;
    r.title = QStringLiteral("가");
    r.lang = QStringLiteral("VB");
    r.platform = QStringLiteral("DB");
    r.regday = QStringLiteral("2009-01-13 03:07:39");
    QVERIFY(store_->InsertRecord(r));
    // Only "가" is stored in title, and its UTF-8 form takes 3 bytes, so the length of 3 shows the
    // text went in as UTF-8.
    QCOMPARE(
        SqliteRows(path(), QStringLiteral("SELECT rec, summary, URL, note, length(CAST(title AS BLOB)) FROM info")),
        QStringList{QStringLiteral("1|<NULL>|<NULL>|<NULL>|3")});

    Record back;
    // The stale value must be overwritten, which shows that ReadRecord clears a field when it
    // reads NULL instead of leaving the old contents.
    back.summary = QStringLiteral("stale");
    QVERIFY(store_->ReadRecord(1, back));
    QCOMPARE(back.rec, 1);
    QCOMPARE(back.title, QStringLiteral("가"));
    QVERIFY(back.summary.isEmpty());
    QVERIFY(back.URL.isEmpty());
    QVERIFY(back.note.isEmpty());

    // An update to empty values writes NULL as well.
    Record full = sampleRecord(QStringLiteral("full"));
    QVERIFY(store_->InsertRecord(full));
    full.summary.clear();
    full.URL.clear();
    full.note.clear();
    QVERIFY(store_->UpdateRecord(2, full));
    QCOMPARE(SqliteRows(path(), QStringLiteral("SELECT summary, URL, note FROM info WHERE rec=2")),
             QStringList{QStringLiteral("<NULL>|<NULL>|<NULL>")});
}

// The update gives a different regday, yet the dump shows the original date for rec 1, so
// UpdateRecord writes every column except regday. Row 2 stays untouched.
void TestRecordStore::updateKeepsRegday()
{
    openStore();
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("one"))));
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("two"))));
    Record r;
    r.title = QStringLiteral("바뀐 제목");
    r.summary = QStringLiteral("new 'summary'");
    r.lang = QStringLiteral("Java");
    r.platform = QStringLiteral("Linux");
    r.regday = QStringLiteral("2030-12-31 23:59:59");
    r.URL = QStringLiteral("u");
    r.note = QStringLiteral("a\r\nb");
    QVERIFY(store_->UpdateRecord(1, r));
    QCOMPARE(SqliteRows(path(), QString::fromLatin1(DumpSql)),
             (QStringList{QStringLiteral("1|Java|Linux|바뀐 제목|new 'summary'|2009-01-13 03:07:39|u|a\r\nb"),
                          QStringLiteral("2|C#|.NET|two|summary|2009-01-13 03:07:39|http://example.com/|note")}));
}

// Updating a rec that does not exist still returns true, but reports matched as false and leaves
// the table unchanged.
void TestRecordStore::updateOfVanishedRecord()
{
    openStore();
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("one"))));
    const QStringList before = SqliteRows(path(), QString::fromLatin1(DumpSql));
    // matched starts true, so reading false afterwards proves UpdateRecord wrote the flag.
    bool matched = true;
    QVERIFY(store_->UpdateRecord(7, sampleRecord(QStringLiteral("ghost")), &matched));
    QVERIFY(!matched);
    QCOMPARE(SqliteRows(path(), QString::fromLatin1(DumpSql)), before);
    // The row that is there is matched, also when nothing in it changes.
    QVERIFY(store_->UpdateRecord(1, sampleRecord(QStringLiteral("one")), &matched));
    QVERIFY(matched);
    QVERIFY(store_->UpdateRecord(1, sampleRecord(QStringLiteral("one")), &matched));
    QVERIFY(matched);
}

void TestRecordStore::deleteRecord()
{
    openStore();
    for (const char *t : {"one", "two", "three"})
        QVERIFY(store_->InsertRecord(sampleRecord(QString::fromLatin1(t))));
    QVERIFY(store_->DeleteRecord(2));
    QCOMPARE(SqliteRows(path(), QStringLiteral("SELECT rec, title FROM info ORDER BY rec")),
             (QStringList{QStringLiteral("1|one"), QStringLiteral("3|three")}));
    // Deleting a missing rec is not treated as an error.
    QVERIFY(store_->DeleteRecord(2)); // already gone: nothing changes
    QCOMPARE(SqliteRows(path(), QStringLiteral("SELECT count(*) FROM info")), QStringList{QStringLiteral("2")});

    // A later insertion gets a larger key than every row present.
    QVERIFY(store_->DeleteRecord(3));
    // With rec 3 gone, only "one" (rec 1) and the new row remain; the default list puts the new
    // row first, and its rec must exceed 1.
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("four"))));
    QVERIFY(store_->ReopenList());
    QCOMPARE(store_->ListText(0, ListColumn::Title), QStringLiteral("four"));
    QVERIFY(store_->ListRec(0) > 1);
}

// A write transaction left without Commit() (a failed step, an early
// return) leaves the file and its search index as they were, and the next
// write keeps the index current.
void TestRecordStore::writeLeftWithoutCommit_data()
{
    // One data row for each write CollectionWrite offers, in both its Record and its StoredRow
    // form.
    QTest::addColumn<QString>("change");
    for (const char *c : {"insert", "insert values", "update", "update values", "delete"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TestRecordStore::writeLeftWithoutCommit()
{
    QFETCH(QString, change);
    const QString date = QStringLiteral("2024-01-01 00:00:00");
    // Two rows whose titles contain "socket", with the search index built over them, so the index
    // is current before the write begins.
    QVERIFY(CreateInfoDb(path(),
                         {{QStringLiteral("C#"), {}, QStringLiteral("socket one"), {}, date, {}, {}},
                          {QStringLiteral("Java"), {}, QStringLiteral("socket two"), {}, date, {}, {}}}));
    QVERIFY(BuildSearchIndex(path()));
    const QStringList before = SqliteRows(path(), QString::fromLatin1(DumpSql));
    const ListQueryState socket = SearchState(QStringLiteral("socket"), QStringLiteral("t"), 0, 0);

    SqliteDb db;
    QVERIFY(OpenCollection(db, path(), SqliteDb::Mode::ReadWrite, DbCaller::CommandLine));
    SearchIndex index(path());
    {
        // The write is begun but never committed, and leaving the block destroys it.
        CollectionWrite write(db, &index);
        QVERIFY(write.Began());
        StoredRow row = StoredRow::FromRecord(sampleRecord(QStringLiteral("socket three")));
        // The summary is given as an integer value instead of text, for the two StoredRow forms.
        row.summary = StoredValue::Integer(3);
        bool matched = false;
        const bool done = change == QLatin1String("insert") ? write.Insert(sampleRecord(QStringLiteral("socket 3")))
            : change == QLatin1String("insert values")      ? write.InsertValues(row)
            : change == QLatin1String("update")        ? write.Update(1, sampleRecord(QStringLiteral("x")), &matched)
            : change == QLatin1String("update values") ? write.UpdateValues(1, row, &matched)
                                                       : write.Delete(1, &matched);
        QVERIFY(done);
        // The two insert forms take no matched flag, so only update and delete are required to
        // report one.
        QVERIFY(matched || change.startsWith(QLatin1String("insert")));
    }
    // After the uncommitted write the table and the index must be exactly as before.
    QCOMPARE(SqliteRows(path(), QString::fromLatin1(DumpSql)), before);
    QVERIFY(SearchIndexCurrent(path()));

    {
        CollectionWrite write(db, &index);
        QVERIFY(write.Began());
        // A committed insert through the same connection and the same index object must update the
        // index.
        QVERIFY(write.Insert(sampleRecord(QStringLiteral("socket four"))));
        QVERIFY(write.Commit());
    }
    QVERIFY(SearchIndexCurrent(path()));
    // The two original rows plus "socket four"; "socket 3" and "socket three" were rolled back and
    // must not be counted.
    QCOMPARE(OneShotList(path(), socket).size(), 3);
    RecordStore store(path());
    // The store's search must return the same rows as the plain one-shot list, so the index agrees
    // with the table.
    QVERIFY(store.RunSearch(socket));
    QCOMPARE(StoreListRows(store), OneShotList(path(), socket));
}

void TestRecordStore::wideRecordNumbers_data()
{
    QTest::addColumn<qint64>("rec");
    // 2^31 is just past the signed 32-bit range. 2^32 + 1 has the low 32 bits 1, the same as the
    // "low" row, so truncating to 32 bits would hit the wrong row.
    QTest::newRow("2^31") << (qint64(1) << 31);
    QTest::newRow("2^32 + 1") << (qint64(1) << 32) + 1;
}

// Every single-record statement reaches the row with exactly that number,
// never one that shares its low 32 bits (rec 1, 0).
void TestRecordStore::wideRecordNumbers()
{
    QFETCH(qint64, rec);
    QVERIFY(CreateInfoDb(path(),
                         {InfoRow{{}, {}, QStringLiteral("low"), {}, {}, {}, {}},
                          InfoRow{{}, {}, QStringLiteral("wide"), {}, {}, {}, {}}}));
    // Moves the second row's rec directly to the wide value, bypassing the store.
    QVERIFY(SqliteExec(path(), QStringLiteral("UPDATE info SET rec=%1 WHERE title='wide'").arg(rec)));
    openStore();
    QCOMPARE(store_->ListRowCount(), 2);
    // The wide rec is the larger one, so the default order puts it first; its number and its text
    // must both come back in full.
    QCOMPARE(store_->ListRec(0), rec);
    QCOMPARE(store_->ListText(0, ListColumn::Rec), QString::number(rec));
    Record r;
    QVERIFY(store_->ReadRecord(rec, r));
    QCOMPARE(r.rec, rec);
    QCOMPARE(r.title, QStringLiteral("wide"));
    QVERIFY(store_->UpdateRecord(rec, sampleRecord(QStringLiteral("changed"))));
    const QString low = QStringLiteral("1|low");
    // The update reached the wide row alone; the "low" row with rec 1 is left as it was.
    QCOMPARE(SqliteRows(path(), QStringLiteral("SELECT rec, title FROM info ORDER BY rec")),
             (QStringList{low, QStringLiteral("%1|changed").arg(rec)}));
    QVERIFY(store_->DeleteRecord(rec));
    QCOMPARE(SqliteRows(path(), QStringLiteral("SELECT rec, title FROM info ORDER BY rec")), QStringList{low});
}

void TestRecordStore::listColumnsByName()
{
    openStore();
    Record r = sampleRecord(QStringLiteral("제목"));
    r.summary.clear();
    QVERIFY(store_->InsertRecord(r));
    QVERIFY(store_->ReopenList());
    QCOMPARE(store_->ListRowCount(), 1);
    // Each named column is the statement's column of that name.
    const RecordListModel *m = store_->ListModel();
    // The model has exactly ListColumnCount columns, and each column name looked up below gives
    // the index ListIndex assigns.
    QCOMPARE(m->columnCount(), ListColumnCount);
    const struct {
        ListColumn column;
        const char *name;
        QString value;
    } columns[] = {
        {ListColumn::Title, "Title", QStringLiteral("제목")},
        {ListColumn::Language, "Language", QStringLiteral("C#")},
        {ListColumn::Platform, "Platform", QStringLiteral(".NET")},
        {ListColumn::RegDay, "RegDay", QStringLiteral("2009-01-13 03:07:39")},
        {ListColumn::Rec, "rec", QStringLiteral("1")},
    };
    for (const auto &c : columns) {
        QCOMPARE(m->ColumnIndex(QString::fromLatin1(c.name)), ListIndex(c.column));
        QCOMPARE(store_->ListText(0, c.column), c.value);
    }
    QCOMPARE(store_->ListRec(0), 1);
    // A row past the end gives empty text and rec 0 instead of failing.
    QCOMPARE(store_->ListText(1, ListColumn::Title), QString());
    QCOMPARE(store_->ListRec(1), 0);
}

void TestRecordStore::reopenKeepsStatement()
{
    openStore();
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("alpha"))));
    ListQueryState s;
    // A word filter in oldest-first order; ReopenList must rerun this statement and not the
    // default list.
    s.word = QStringLiteral("alp");
    s.newestFirst = false;
    QVERIFY(store_->RunList(BuildListSQL(s)));
    QCOMPARE(store_->ListRowCount(), 1);
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("alpine"))));
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("beta"))));
    // "alpine" matches the word and "beta" does not, so two rows come back in insertion order.
    QVERIFY(store_->ReopenList());
    QCOMPARE(store_->ListRowCount(), 2);
    QCOMPARE(store_->ListText(0, ListColumn::Title), QStringLiteral("alpha"));
    QCOMPARE(store_->ListText(1, ListColumn::Title), QStringLiteral("alpine"));
}

void TestRecordStore::lockedByAnother_data()
{
    QTest::addColumn<QByteArray>("begin");
    QTest::addColumn<bool>("listReadable");
    // BEGIN IMMEDIATE takes a reserved lock, which still lets readers in; BEGIN EXCLUSIVE shuts
    // them out.
    QTest::newRow("immediate") << QByteArray("BEGIN IMMEDIATE") << true;
    QTest::newRow("exclusive") << QByteArray("BEGIN EXCLUSIVE") << false;
}

void TestRecordStore::lockedByAnother()
{
    QFETCH(QByteArray, begin);
    QFETCH(bool, listReadable);
    openStore();
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("mine"))));
    const QStringList before = SqliteRows(path(), QString::fromLatin1(DumpSql));

    {
        OtherConnection other(path());
        QVERIFY(other.exec(begin.constData()));
        // The other connection holds an uncommitted row, so its lock is really in use while the
        // store tries to write.
        QVERIFY(other.exec("INSERT INTO info(title) VALUES('theirs')"));

        QElapsedTimer t;
        t.start();
        // The insert must fail, and fail within two seconds, so the store does not wait long for a
        // held lock.
        const bool inserted = store_->InsertRecord(sampleRecord(QStringLiteral("blocked")));
        const qint64 ms = t.elapsed();
        qDebug("insert against a held lock returned after %lld ms", ms);
        QVERIFY(!inserted);
        QVERIFY2(ms < 2000, "the insert waited for the lock");
        QVERIFY(!store_->UpdateRecord(1, sampleRecord(QStringLiteral("blocked"))));
        QVERIFY(!store_->DeleteRecord(1));

        // Readers still get through a reserved lock, and see no foreign
        // uncommitted row; an exclusive lock keeps them out.
        QCOMPARE(store_->ReopenList(), listReadable);
        QCOMPARE(store_->ListRowCount(), listReadable ? 1 : 0);
        // Rolling back drops "theirs", so the dump afterwards must equal the one from before the
        // lock.
        QVERIFY(other.exec("ROLLBACK"));
    }
    QCOMPARE(SqliteRows(path(), QString::fromLatin1(DumpSql)), before);

    // Once the other connection is gone, writing works again.
    QVERIFY(store_->InsertRecord(sampleRecord(QStringLiteral("after"))));
    QVERIFY(store_->ReopenList());
    QCOMPARE(store_->ListRowCount(), 2);
}

void TestRecordStore::listHoldsNoLock()
{
    openStore();
    // More rows than one fetch batch of the list model.
    QVERIFY(SqliteExec(path(),
                       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
                                      "INSERT INTO info(title) SELECT 'row ' || i FROM n")));
    QVERIFY(store_->ReopenList());
    QCOMPARE(store_->ListRowCount(), 600);
    // A write from another connection succeeds only if the store holds no read lock once the list
    // has been read.
    QVERIFY2(SqliteExec(path(), QStringLiteral("INSERT INTO info(title) VALUES('written by another')")),
             "the list kept a read lock on the file");

    Record r;
    QVERIFY(store_->ReadRecord(3, r));
    QCOMPARE(r.title, QStringLiteral("row 3"));
    // Reading one record must also leave no lock behind.
    QVERIFY2(SqliteExec(path(), QStringLiteral("DELETE FROM info WHERE rec=1")),
             "reading a record kept a read lock on the file");

    // Nor does a list that finds no rows.
    ListQueryState s;
    s.langIndex = 3;
    // This filter matches none of the generated rows, whose lang is left unset.
    QVERIFY(store_->RunList(BuildListSQL(s)));
    QCOMPARE(store_->ListRowCount(), 0);
    // The write succeeds after a list that found nothing, and a reopen then picks up the one row
    // changed to match.
    QVERIFY(SqliteExec(path(), QStringLiteral("UPDATE info SET lang='Delphi' WHERE rec=2")));
    QVERIFY(store_->ReopenList());
    QCOMPARE(store_->ListRowCount(), 1);
    QVERIFY(SqliteExec(path(), QStringLiteral("DELETE FROM info WHERE rec=2")));
}

void TestRecordStore::makeManyRows(int n)
{
    // openStore() creates the file and its table first; the rows are then added by another
    // connection through ManyRows.
    openStore();
    QVERIFY(SqliteExec(path(), QString::fromUtf8(ManyRows).arg(n)));
}

// The first screen is there when RunSearch returns, the rest follows in
// slices from the event loop, and the list at the end is exactly the one
// the statement gives when read whole.
void TestRecordStore::listInSlices_data()
{
    QTest::addColumn<ListQueryState>("state");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<bool>("indexed");
    const struct {
        const char *name;
        ListQueryState state;
        bool sparse;
    } cases[] = {
        {"all, newest first", SearchState(QString(), QStringLiteral("ts"), 0, 0), false},
        {"all, oldest first", SearchState(QString(), QStringLiteral("ts"), 0, 0, false), false},
        {"word in title or summary", SearchState(QStringLiteral("socket"), QStringLiteral("ts"), 0, 0), false},
        {"Hangul word in the note, oldest first", SearchState(QStringLiteral("소켓"), QStringLiteral("n"), 0, 0, false),
         false},
        {"filters", SearchState(QString(), QStringLiteral("ts"), 4, 5), false},
        {"word and filter", SearchState(QStringLiteral("socket"), QStringLiteral("tsnu"), 6, 0, false), false},
        // Wide gaps between recs, some of them negative.
        {"sparse recs, newest first", SearchState(QString(), QStringLiteral("ts"), 0, 0), true},
        {"sparse recs, word, oldest first", SearchState(QStringLiteral("socket"), QStringLiteral("ts"), 0, 0, false),
         true},
    };
    // Each case runs twice, once on a plain table and once with the search index built and
    // current.
    for (const auto &c : cases) {
        for (const bool indexed : {false, true})
            QTest::addRow("%s%s", c.name, indexed ? ", index current" : "") << c.state << c.sparse << indexed;
    }
}

void TestRecordStore::listInSlices()
{
    QFETCH(ListQueryState, state);
    QFETCH(bool, sparse);
    QFETCH(bool, indexed);
    makeManyRows(3000);
    if (sparse)
        QVERIFY(SqliteExec(path(), QStringLiteral("UPDATE info SET rec = rec * 1000003 - 5000000 WHERE rec % 2 = 0")));
    if (indexed)
        QVERIFY(BuildIndex(path()));
    // Only a search with a word can use the index; the plan must follow the indexed flag.
    if (!state.word.isEmpty())
        QCOMPARE(UsesIndex(path(), state), indexed);
    const QStringList whole = OneShotList(path(), state);
    // The whole list must exceed 100 rows, so loading it takes many 37-row slices.
    QVERIFY2(whole.size() > 100, "too few rows for several slices");

    RecordStore store(path());
    // The first slice holds 10 rows and each later slice 37, as the checks below rely on.
    store.SetListSlices(10, 37);
    QSignalSpy inserted(store.ListModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(store.ListModel(), &RecordListModel::LoadingFinished);
    QVERIFY(store.RunSearch(state));
    QVERIFY(store.ListOpen());
    QVERIFY(store.ListLoading());
    // When RunSearch returns, the first 10 rows are in place and the load is still running.
    QCOMPARE(StoreListRows(store), whole.mid(0, 10));

    // The event loop is spun until the load ends; the final rows must match the one-shot list
    // exactly, in the same order.
    QTRY_VERIFY_WITH_TIMEOUT(!store.ListLoading(), 20000);
    QCOMPARE(StoreListRows(store), whole);
    QVERIFY(store.ListOpen());
    QCOMPARE(finished.size(), 1);
    // Exactly one LoadingFinished, carrying true for a load that completed.
    QCOMPARE(finished.front().front().toBool(), true);
    // At least one rowsInserted per later slice: with 3000 rows that is (3000 − 10) / 37 = 80
    // signals.
    QVERIFY(inserted.size() >= (whole.size() - 10) / 37);
}

// A new search, a reopen or a cancel ends a load under way: no row of the
// old load comes after it, and only the new list's own load reports its end.
void TestRecordStore::newListCancelsTheLoad_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("new search") << QStringLiteral("search");
    QTest::newRow("reopen") << QStringLiteral("reopen");
    QTest::newRow("cancel") << QStringLiteral("cancel");
}

void TestRecordStore::newListCancelsTheLoad()
{
    QFETCH(QString, how);
    makeManyRows(2000);
    const ListQueryState all = SearchState(QString(), QStringLiteral("ts"), 0, 0);
    const ListQueryState word = SearchState(QStringLiteral("socket"), QStringLiteral("ts"), 0, 0, false);

    RecordStore store(path());
    store.SetListSlices(10, 50);
    QSignalSpy finished(store.ListModel(), &RecordListModel::LoadingFinished);
    QVERIFY(store.RunSearch(all));
    // The load is still partial here, with the first 10 rows shown and more slices to come.
    QVERIFY(WaitForListRows(store, 10));
    QVERIFY(store.ListLoading());
    // Another program adds a row in between: a reopen shows it.
    QVERIFY(SqliteExec(path(), QStringLiteral("INSERT INTO info(title) VALUES('a socket, later')")));

    QStringList expected;
    if (how == QLatin1String("search")) {
        QVERIFY(store.RunSearch(word));
        expected = OneShotList(path(), word);
    } else if (how == QLatin1String("reopen")) {
        QVERIFY(store.ReopenList());
        expected = OneShotList(path(), all);
        // In the newest-first all list the new row comes first, so the reopen read the table
        // afresh.
        QCOMPARE(expected.front().section(u'|', 0, 0), QStringLiteral("a socket, later"));
    } else {
        // After a cancel the rows shown stay as they were; after 100 ms no further rows have
        // arrived and no LoadingFinished has been sent.
        store.CancelListLoad();
        QVERIFY(!store.ListLoading());
        expected = StoreListRows(store);
        QTest::qWait(100);
        QCOMPARE(StoreListRows(store), expected);
        QCOMPARE(finished.size(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!store.ListLoading(), 20000);
    QCOMPARE(StoreListRows(store), expected);
    // Only the new list's load reports its end; the replaced load sends nothing.
    QCOMPARE(finished.size(), 1);
}

// Writes between two slices, by another program or by this store: each
// slice reads on from the last rec loaded, so no row that was there before
// and after is lost or shown twice, and nothing waits for a lock.
void TestRecordStore::writesBetweenSlices_data()
{
    QTest::addColumn<bool>("newestFirst");
    QTest::addColumn<bool>("own");
    // Both orders, with the writes made either through this store or through another connection.
    for (const bool newestFirst : {true, false}) {
        for (const bool own : {false, true}) {
            QTest::addRow("%s, %s", newestFirst ? "newest first" : "oldest first", own ? "own" : "another program")
                << newestFirst << own;
        }
    }
}

void TestRecordStore::writesBetweenSlices()
{
    QFETCH(bool, newestFirst);
    QFETCH(bool, own);
    makeManyRows(2000);
    const ListQueryState state = SearchState(QStringLiteral("title"), QStringLiteral("ts"), 0, 0, newestFirst);
    const QStringList before = OneShotList(path(), state);

    RecordStore store(path());
    store.SetListSlices(10, 60);
    QVERIFY(store.RunSearch(state));
    // 100 of the 2000 matching rows are in the list and the load is still running.
    QVERIFY(WaitForListRows(store, 100));
    QVERIFY(store.ListLoading());
    // A rec already shown, at row 50.
    const qint64 loaded = store.ListRec(50);
    // A rec 500 past the last one loaded, in the list's direction, so it has not been read yet.
    // For example, oldest first with last loaded rec 100, ahead is 600.
    const qint64 ahead = store.ListRec(store.ListRowCount() - 1) + (newestFirst ? -500 : 500);
    // Added at the end of the table, changed and removed ahead of the load
    // and among the rows loaded already.
    const QString change = QStringLiteral("UPDATE info SET title = title || ' changed' WHERE rec IN (%1, %2)")
                               .arg(loaded)
                               .arg(ahead + (newestFirst ? -1 : 1));
    const QString remove = QStringLiteral("DELETE FROM info WHERE rec IN (%1, %2)").arg(loaded + 1).arg(ahead);
    // Writes through the store itself: adding a row must not end the load in progress, and the two
    // deletes hit a loaded rec and one ahead.
    if (own) {
        Record r;
        r.title = QStringLiteral("title added");
        QVERIFY(store.InsertRecord(r));
        QVERIFY(store.ListLoading());
        QVERIFY(store.DeleteRecord(loaded + 1));
        QVERIFY(store.DeleteRecord(ahead));
    } else {
        // Each write by another connection succeeds only if the loading list holds no read lock
        // between slices.
        QVERIFY2(SqliteExec(path(), QStringLiteral("INSERT INTO info(title) VALUES('title added')")),
                 "the list kept a read lock on the file");
        QVERIFY(SqliteExec(path(), remove));
    }
    // The title changes always come from another connection, to a loaded rec and one just past
    // ahead.
    QVERIFY(SqliteExec(path(), change));
    QTRY_VERIFY_WITH_TIMEOUT(!store.ListLoading(), 20000);
    const QStringList after = OneShotList(path(), state);
    const QStringList shown = StoreListRows(store);

    // No rec twice, in the list's order; every row there at both ends, with
    // its value at one of them; nothing that was never there.
    QList<qint64> recs;
    for (int r = 0; r < store.ListRowCount(); ++r)
        recs << store.ListRec(r);
    QList<qint64> sorted = recs;
    std::sort(sorted.begin(), sorted.end());
    if (newestFirst)
        std::reverse(sorted.begin(), sorted.end());
    QCOMPARE(recs, sorted);
    QVERIFY(std::adjacent_find(recs.begin(), recs.end()) == recs.end());
    // Each row string ends with its rec after the last '|'.
    auto recsOf = [](const QStringList &rows) {
        QSet<qint64> out;
        for (const QString &row : rows)
            out.insert(row.section(u'|', -1).toLongLong());
        return out;
    };
    const QSet<qint64> shownRecs(recs.begin(), recs.end());
    // Every rec present both before and after the writes must be in the list.
    QVERIFY((recsOf(before) & recsOf(after)).subtract(shownRecs).isEmpty());
    const QSet<QString> either =
        QSet<QString>(before.begin(), before.end()) + QSet<QString>(after.begin(), after.end());
    // Each row shown matches its before or its after version exactly, so no mixed or invented row
    // appears.
    for (const QString &row : shown)
        QVERIFY2(either.contains(row), qPrintable(row));
    // The row at ahead was deleted before the load reached it, so it is never shown.
    QVERIFY(!shownRecs.contains(ahead));
}

// A slice that finds the file locked by another program tries again once
// the lock is gone; one that fails otherwise closes the list, as a search
// that fails at once does, and says so.
void TestRecordStore::sliceMeetsALockOrAnError_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("held");
    // An exclusive lock held with an uncommitted insert blocks the slices until the rollback.
    // Renaming the table makes the next slice fail outright.
    QTest::newRow("exclusive lock") << QStringLiteral("BEGIN EXCLUSIVE; INSERT INTO info(title) VALUES('theirs')")
                                    << true;
    QTest::newRow("table gone") << QStringLiteral("ALTER TABLE info RENAME TO gone") << false;
}

void TestRecordStore::sliceMeetsALockOrAnError()
{
    QFETCH(QString, sql);
    QFETCH(bool, held);
    makeManyRows(500);
    const ListQueryState state = SearchState(QString(), QStringLiteral("ts"), 0, 0);
    const QStringList whole = OneShotList(path(), state);
    RecordStore store(path());
    store.SetListSlices(10, 40);
    QSignalSpy finished(store.ListModel(), &RecordListModel::LoadingFinished);
    QVERIFY(store.RunSearch(state));
    QVERIFY(store.ListLoading());
    {
        HeldConnection other(path());
        QVERIFY(other.Exec(sql));
        // Leaves the loader time to meet the lock or the error.
        QTest::qWait(200);
        if (held) {
            // While the lock is held, the list still shows only its first screen and keeps
            // loading.
            QVERIFY(store.ListLoading());
            QCOMPARE(StoreListRows(store), whole.mid(0, 10));
            QVERIFY(other.Exec(QStringLiteral("ROLLBACK")));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!store.ListLoading(), 20000);
    QCOMPARE(finished.size(), 1);
    // LoadingFinished carries true after a lock that was released and false after an error; an
    // error also closes the list and empties it.
    QCOMPARE(finished.front().front().toBool(), held);
    QCOMPARE(store.ListOpen(), held);
    QCOMPARE(StoreListRows(store), held ? whole : QStringList());
    if (!held)
        QVERIFY(store.LastError().contains(QStringLiteral("info")));
}

// Runs the tests with a non-GUI application object, whose event loop drives the list slices that
// QTRY_VERIFY_WITH_TIMEOUT and qWait wait for.
QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
