// The record list model against a real database file: the rows, columns and
// order the statement gives when read directly with the C API.
#include "store/ListModel.h"
#include "store/ListQuery.h"
#include "store/RecordStore.h"
#include "store/Sqlite.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>

// Registers ListQueryState with the meta-type system, which QTest::addColumn and QFETCH need for a
// data column of this type.
Q_DECLARE_METATYPE(ListQueryState)

namespace {

// The statement's result read with the C API: column names first, then
// every row; NULL reads as an empty text.
QList<QStringList> DirectRead(const QString &dbPath, const ListStatement &st)
{
    QList<QStringList> out;
    sqlite3 *db = nullptr;
    // The result is read through a second, read-only connection, so it does not depend on the
    // model's connection. sqlite3_open_v2 can hand back a handle even when it fails, so the handle
    // is closed before the marker row is returned.
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {{QStringLiteral("<open failed>")}};
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = st.sql.toUtf8();
    // A failure returns a one-cell marker list. The caller's comparisons then fail with a readable
    // value instead of indexing an empty list.
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {{QStringLiteral("<prepare failed>")}};
    }
    for (int i = 0; i < st.binds.size(); ++i) {
        const QByteArray v = st.binds[i].toUtf8();
        // Bind positions count from 1. SQLITE_TRANSIENT makes SQLite copy v, which goes away at
        // the end of each pass.
        sqlite3_bind_text(stmt, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    QStringList names;
    // Column names are known once the statement is prepared, so the header row is there even when
    // no row matches, as in the "no match" case.
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        names << QString::fromUtf8(sqlite3_column_name(stmt, c));
    out << names;
    // The loop ends at SQLITE_DONE or at any other result code.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // sqlite3_column_text gives a null pointer for NULL, and fromUtf8 of a null pointer
            // with 0 bytes is an empty string; this is how NULL reads as empty text. The byte
            // count is taken after the text call, in the order SQLite needs for its length to
            // match that text.
            row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                     sqlite3_column_bytes(stmt, c));
        }
        out << row;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// The same from the model, through the view's interface.
QList<QStringList> ModelRead(const QAbstractItemModel &m)
{
    // The same shape as DirectRead: header texts first, then each row's display texts, so the two
    // lists can be compared whole.
    QList<QStringList> out;
    QStringList names;
    for (int c = 0; c < m.columnCount(); ++c)
        names << m.headerData(c, Qt::Horizontal).toString();
    out << names;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m.columnCount(); ++c)
            row << m.data(m.index(r, c)).toString();
        out << row;
    }
    return out;
}

// Text outside CP949: accented Latin, Thai, a supplementary-plane Han
// character, an emoji, a combining sequence.
const QString Foreign = QString::fromUtf8("ąęł ไทย \xF0\xA0\x80\x80 \xF0\x9F\x98\x80 e\xCC\x81");

} // namespace

// The database file is written once in initTestCase and shared by every test; each test gets its
// own connection from init and loses it in cleanup.
class TestListModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sameAsEngine_data();
    void sameAsEngine();
    void cellsAndNulls();
    void failureLeavesEmpty_data();
    void failureLeavesEmpty();
    void noCursorLeftOpen();
    void storeListFailure();
    // Appending in pieces is checked on the same query shapes as sameAsEngine.
    void appendInPieces_data() { sameAsEngine_data(); }
    void appendInPieces();
    void appendFailureKeepsRows_data();
    void appendFailureKeepsRows();

private:
    QString path() const { return dir_.filePath(QStringLiteral("Scrivel.rdb")); }
    QTemporaryDir dir_;
    SqliteDb db_;
};

void TestListModel::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Records are inserted in this order, so with oldest-first order row r holds the (r+1)th
    // record: the all-NULL record is row 1, with rec 2, and the last is row 5, with rec 6.
    QList<InfoRow> rows;
    // lang, platform, title, summary, regday, URL, note; a null QString is NULL.
    rows << InfoRow{QStringLiteral("VC++"),
                    QStringLiteral("Win32"),
                    QStringLiteral("socket server"),
                    QStringLiteral("a thread per client"),
                    QStringLiteral("2009-01-13 03:07:39"),
                    QStringLiteral("http://example.com/socket"),
                    QStringLiteral("int main() { return 0; }")};
    // Every field is a null QString, so every column is stored as NULL.
    rows << InfoRow{QString(), QString(), QString(), QString(), QString(), QString(), QString()};
    rows << InfoRow{QStringLiteral("Java"),
                    QStringLiteral("Linux"),
                    QStringLiteral("한글 제목: 소켓 통신"),
                    QStringLiteral("스레드 요약"),
                    QStringLiteral("2010-05-01 12:00:00"),
                    QString(),
                    QStringLiteral("소켓 socket\r\n내용")};
    // Empty literals are stored as empty texts, not as NULL.
    rows << InfoRow{QStringLiteral("C#"), QStringLiteral(".NET"), Foreign, Foreign,
                    QStringLiteral(""),   QStringLiteral(""),     Foreign};
    rows << InfoRow{QStringLiteral(""),
                    QStringLiteral("WEB"),
                    QStringLiteral(""),
                    QString(),
                    QStringLiteral("2011-02-03 04:05:06"),
                    QString(),
                    QString()};
    // A 200-character title checks long text read back whole.
    rows << InfoRow{QStringLiteral("Java"),
                    QStringLiteral("Linux"),
                    QString(200, u'가'),
                    QString(),
                    QStringLiteral("2012-02-03 04:05:06"),
                    QString(),
                    QStringLiteral("socket")};
    QVERIFY(CreateInfoDb(path(), rows));
}

void TestListModel::init()
{
    QVERIFY(OpenCollection(db_, path(), SqliteDb::Mode::ReadWrite, DbCaller::Window));
}

void TestListModel::cleanup()
{
    db_.Close();
}

void TestListModel::sameAsEngine_data()
{
    QTest::addColumn<ListQueryState>("state");
    const struct {
        const char *name;
        ListQueryState state;
    } shapes[] = {
        {"full list, newest first", SearchState(QString(), QStringLiteral("ts"), 0, 0)},
        {"full list, oldest first", SearchState(QString(), QStringLiteral("ts"), 0, 0, false)},
        {"title+summary", SearchState(QStringLiteral("socket"), QStringLiteral("ts"), 0, 0)},
        {"four targets", SearchState(QStringLiteral("socket"), QStringLiteral("tsnu"), 0, 0)},
        {"four targets, both filters", SearchState(QStringLiteral("socket"), QStringLiteral("tsnu"), 6, 5)},
        {"Korean word", SearchState(QStringLiteral("소켓"), QStringLiteral("tsnu"), 0, 0)},
        {"word outside CP949", SearchState(QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("n"), 0, 0)},
        {"no match", SearchState(QStringLiteral("zq-none-qz"), QStringLiteral("tsnu"), 0, 0)},
    };
    for (const auto &s : shapes)
        QTest::addRow("%s", s.name) << s.state;
}

void TestListModel::sameAsEngine()
{
    QFETCH(ListQueryState, state);
    // A single statement, with its SQL and binds, feeds both the model and the direct read, so any
    // difference between them comes from the model.
    const ListStatement st = BuildListSQL(state);
    RecordListModel m;
    QString error;
    QVERIFY2(m.Load(db_, st, &error), qPrintable(error));
    const QList<QStringList> expected = DirectRead(path(), st);
    // The fixed column order puts rec at index 4, which the Rec check below relies on.
    QCOMPARE(expected.first(),
             (QStringList{QStringLiteral("Title"), QStringLiteral("Language"), QStringLiteral("Platform"),
                          QStringLiteral("RegDay"), QStringLiteral("rec")}));
    QCOMPARE(ModelRead(m), expected);
    // Row r of the model is entry r+1 of expected, because entry 0 holds the column names.
    for (int r = 0; r < m.rowCount(); ++r)
        QCOMPARE(QString::number(m.Rec(r)), expected[r + 1][4]);
}

void TestListModel::cellsAndNulls()
{
    RecordListModel m;
    // Oldest first gives the records in insertion order, which the row numbers below depend on.
    QVERIFY(m.Load(db_, BuildListSQL(SearchState(QString(), QStringLiteral("ts"), 0, 0, false))));
    QCOMPARE(m.rowCount(), 6);
    QCOMPARE(m.columnCount(), 5);
    // Column names match whatever their case ("REC" finds rec). A column the statement does not
    // select, such as summary, gives -1.
    QCOMPARE(m.ColumnIndex(QStringLiteral("REC")), 4);
    QCOMPARE(m.ColumnIndex(QStringLiteral("regday")), 3);
    QCOMPARE(m.ColumnIndex(QStringLiteral("summary")), -1);

    // A record of NULLs reads as empty texts; rec stays an integer.
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(m.Text(1, c), QString());
        QCOMPARE(m.data(m.index(1, c)).toString(), QString());
    }
    // Text columns give strings, but rec keeps its integer type, even in a row whose other cells
    // are NULL.
    QCOMPARE(m.data(m.index(1, 4)).metaType(), QMetaType::fromType<qlonglong>());
    QCOMPARE(m.data(m.index(1, 4)).toLongLong(), 2);
    QCOMPARE(m.Rec(1), 2);

    QCOMPARE(m.Text(2, 0), QStringLiteral("한글 제목: 소켓 통신"));
    QCOMPARE(m.Text(3, 0), Foreign);
    QCOMPARE(m.Text(3, 1), QStringLiteral("C#"));
    QCOMPARE(m.Text(4, 1), QString());
    QCOMPARE(m.Text(4, 2), QStringLiteral("WEB"));
    QCOMPARE(m.Text(5, 0), QString(200, u'가'));
    QCOMPARE(m.Text(5, 4), QStringLiteral("6"));

    // Outside the list: nothing.
    QCOMPARE(m.Text(6, 0), QString());
    // A negative row and a column past the last give empty text, the same as a row past the end.
    // Rec gives 0 there.
    QCOMPARE(m.Text(-1, 0), QString());
    QCOMPARE(m.Text(0, 5), QString());
    QCOMPARE(m.Rec(6), 0);
    // Only display data is offered; another role gives an invalid variant.
    QVERIFY(!m.data(m.index(0, 0), Qt::DecorationRole).isValid());
}

void TestListModel::failureLeavesEmpty_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("locked");
    const struct {
        const char *name;
        const char *sql;
        bool locked;
    } cases[] = {
        {"syntax error", "SELEC title FROM info;", false},
        {"no such table", "SELECT title Title, rec FROM nothing ORDER BY rec;", false},
        {"file locked exclusively", nullptr, true},
    };
    for (const auto &c : cases) {
        // A null sql stands for the normal list statement, which can then fail only because of the
        // lock held in the test.
        const QString sql = c.sql ? QString::fromLatin1(c.sql) : BuildListSQL({}).sql;
        QTest::addRow("%s", c.name) << sql << c.locked;
    }
}

void TestListModel::failureLeavesEmpty()
{
    QFETCH(QString, sql);
    QFETCH(bool, locked);
    RecordListModel m;
    // A first load that works leaves 6 rows, so the failed load below has rows to clear.
    QVERIFY(m.Load(db_, BuildListSQL({})));
    QCOMPARE(m.rowCount(), 6);

    HeldConnection other(path());
    if (locked) {
        // The second connection starts an exclusive transaction and writes, holding the file so
        // that the model's read fails.
        QVERIFY(other.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(other.Exec(QStringLiteral("INSERT INTO info(title) VALUES('theirs')")));
    }
    // The spies are made after the first load, so they count only the failed Load: a failure still
    // resets the view once, to empty.
    QSignalSpy aboutToReset(&m, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QString error;
    QVERIFY(!m.Load(db_, ListStatement{sql, {}}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(aboutToReset.size(), 1);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(m.rowCount(), 0);
    QCOMPARE(m.columnCount(), 0);
    QCOMPARE(m.ByteSize(), 0);
    // The rollback drops both the lock and the row it added, so later tests still find 6 records.
    if (locked)
        QVERIFY(other.Exec(QStringLiteral("ROLLBACK")));
}

void TestListModel::noCursorLeftOpen()
{
    RecordListModel m;
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    const ListStatement st = BuildListSQL(SearchState(QStringLiteral("socket"), QStringLiteral("tsnu"), 0, 0));
    QVERIFY(m.Load(db_, st));
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(reset.size(), 1);
    // A full load tells the view through a reset alone, with no row insertions.
    QCOMPARE(inserted.size(), 0);
    // Another connection writes right away: this one holds no lock.
    QVERIFY2(SqliteExec(path(), QStringLiteral("INSERT INTO info(title) VALUES('socket written by another')")),
             "the list kept a read lock on the file");
    // This load succeeds only if the first one left no lock behind. The new record is row 0
    // because this state lists newest first, which makes 4 matching rows.
    QVERIFY(m.Load(db_, st));
    QCOMPARE(m.rowCount(), 4);
    QCOMPARE(m.Text(0, 0), QStringLiteral("socket written by another"));
    // Deleting the added record restores the 6 records that later tests count.
    QVERIFY(SqliteExec(path(), QStringLiteral("DELETE FROM info WHERE title='socket written by another'")));
}

void TestListModel::storeListFailure()
{
    // A failed list leaves the store's list closed and empty.
    const QString old = QDir::currentPath();
    // The store is built with the temporary folder as the current folder, the folder that holds
    // the test database.
    QVERIFY(QDir::setCurrent(dir_.path()));
    {
        RecordStore store;
        QVERIFY(store.RunList(BuildListSQL({})));
        QCOMPARE(store.ListRowCount(), 6);
        HeldConnection other(path());
        QVERIFY(other.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(other.Exec(QStringLiteral("INSERT INTO info(title) VALUES('theirs')")));
        // With the file held exclusively, reopening fails, and the store must then report a closed
        // list with 0 rows, both itself and through its model.
        QVERIFY(!store.ReopenList());
        QVERIFY(!store.ListOpen());
        QCOMPARE(store.ListRowCount(), 0);
        QCOMPARE(store.ListModel()->rowCount(), 0);
        QVERIFY(other.Exec(QStringLiteral("ROLLBACK")));
    }
    // The store block ends first, so the store is gone before the old folder is restored.
    QDir::setCurrent(old);
}

// A list read as a first piece and the rest appended is the list read in
// one go, and the view learns of the rest as one insertion after the rows
// it had.
void TestListModel::appendInPieces()
{
    QFETCH(ListQueryState, state);
    const ListStatement st = BuildListSQL(state);
    // chopped(1) drops the statement's final character, the semicolon, and adds a limit clause.
    // The first piece takes 2 rows; in SQLite, LIMIT -1 OFFSET 2 means every row after the first
    // 2.
    auto piece = [&](const char *limit) {
        ListStatement p = st;
        p.sql = st.sql.chopped(1) + QLatin1String(limit);
        return p;
    };
    RecordListModel whole;
    QVERIFY(whole.Load(db_, st));
    RecordListModel m;
    QVERIFY(m.Load(db_, piece(" LIMIT 2;")));
    // min covers shapes with fewer than 2 matches, such as "no match" with 0.
    QCOMPARE(m.rowCount(), std::min(2, whole.rowCount()));
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    bool ended = false;
    QString error;
    // The Forever deadline lets Append read to the end, and ended reports that the statement ran
    // out of rows.
    QVERIFY2(m.Append(db_, piece(" LIMIT -1 OFFSET 2;"), QDeadlineTimer::Forever, &ended, &error), qPrintable(error));
    QVERIFY(ended);
    QCOMPARE(ModelRead(m), ModelRead(whole));
    QCOMPARE(m.ByteSize(), whole.ByteSize());
    // Appending must not reset the view, which would lose the rows it already shows.
    QCOMPARE(reset.size(), 0);
    // rowsInserted carries parent, first and last. For 6 rows, the single insertion covers rows 2
    // to 5.
    QCOMPARE(inserted.size(), whole.rowCount() > 2 ? 1 : 0);
    if (!inserted.isEmpty()) {
        QCOMPARE(inserted.front().at(1).toInt(), 2);
        QCOMPARE(inserted.front().at(2).toInt(), whole.rowCount() - 1);
    }
}

// A piece that cannot be appended leaves the rows there are, and says why.
void TestListModel::appendFailureKeepsRows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("locked");
    const struct {
        const char *name;
        const char *sql;
        bool locked;
    } cases[] = {
        {"syntax error", "SELEC title FROM info;", false},
        {"other columns", "SELECT title Title, rec FROM info ORDER BY rec;", false},
        {"file locked exclusively", nullptr, true},
    };
    for (const auto &c : cases) {
        const QString sql = c.sql ? QString::fromLatin1(c.sql) : BuildListSQL({}).sql;
        QTest::addRow("%s", c.name) << sql << c.locked;
    }
}

void TestListModel::appendFailureKeepsRows()
{
    QFETCH(QString, sql);
    QFETCH(bool, locked);
    RecordListModel m;
    QVERIFY(m.Load(db_, BuildListSQL({})));
    const QList<QStringList> before = ModelRead(m);
    // The byte size is kept before the failed append, so the check below can show it is unchanged.
    const qsizetype bytes = m.ByteSize();
    HeldConnection other(path());
    if (locked) {
        QVERIFY(other.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(other.Exec(QStringLiteral("INSERT INTO info(title) VALUES('theirs')")));
    }
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QString error;
    // A null ended pointer is passed, so Append must accept a null there.
    QVERIFY(!m.Append(db_, ListStatement{sql, {}}, QDeadlineTimer::Forever, nullptr, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(inserted.size(), 0);
    // After a failure, the rows and byte size are those from before the append.
    QCOMPARE(ModelRead(m), before);
    QCOMPARE(m.ByteSize(), bytes);
    if (locked)
        QVERIFY(other.Exec(QStringLiteral("ROLLBACK")));
}

QTEST_GUILESS_MAIN(TestListModel)
#include "tst_listmodel.moc"
