#include "TestSupport.h"
#include "store/RecordStore.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <sqlite3.h>

// Each row comes back as its columns joined by '|', NULL written as <NULL>.
QStringList SqliteRows(const QString &dbPath, const QString &sql)
{
    QStringList rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("<open failed>")};
    }
    sqlite3_stmt *st = nullptr;
    const QByteArray q = sql.toUtf8();
    if (sqlite3_prepare_v2(db, q.constData(), int(q.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("<prepare failed>")};
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_NULL)
                cols << QStringLiteral("<NULL>");
            else
                cols << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i));
        }
        rows << cols.join(u'|');
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

bool SqliteExec(const QString &dbPath, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

bool CreateInfoDb(const QString &dbPath, const QList<InfoRow> &rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db,
                           "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, "
                           "title TEXT, summary TEXT, regday TEXT, URL TEXT, note TEXT)",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO info(lang, platform, title, summary, regday, URL, note) "
                           "VALUES(?,?,?,?,?,?,?)",
                           -1, &st, nullptr) == SQLITE_OK;
    for (const InfoRow &r : rows) {
        if (!ok)
            break;
        const QString values[] = {r.lang, r.platform, r.title, r.summary, r.regday, r.url, r.note};
        for (int i = 0; i < 7; ++i) {
            if (values[i].isNull()) {
                sqlite3_bind_null(st, i + 1);
            } else {
                const QByteArray b = values[i].toUtf8();
                sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
        }
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

HeldConnection::HeldConnection(const QString &dbPath)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dbPath).constData(), &db);
    db_ = db;
}

HeldConnection::~HeldConnection()
{
    sqlite3_close(static_cast<sqlite3 *>(db_));
}

bool HeldConnection::Exec(const QString &sql)
{
    return sqlite3_exec(static_cast<sqlite3 *>(db_), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A value of type string with its escapes read back.
QString DesktopStringValue(const QString &value)
{
    QString s;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            s += n == u's'  ? QChar(u' ')
                : n == u'n' ? QChar(u'\n')
                : n == u't' ? QChar(u'\t')
                : n == u'r' ? QChar(u'\r')
                            : n;
            continue;
        }
        s += value[i];
    }
    return s;
}

// Reads the Exec value back the way a launcher does: string escapes first,
// then %% to %, then one double-quoted argument with \" \` \$ \\ escapes.
// Returns the program path, or a text starting with "!" when malformed.
QString DesktopExecProgram(const QString &value)
{
    const QString s = DesktopStringValue(value);
    QString noField;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            if (i + 1 < s.size() && s[i + 1] == u'%') {
                noField += u'%';
                ++i;
                continue;
            }
            return QStringLiteral("!field code");
        }
        noField += s[i];
    }
    if (noField.size() < 2 || !noField.startsWith(u'"') || !noField.endsWith(u'"'))
        return QStringLiteral("!not one quoted argument");
    QString arg;
    for (qsizetype i = 1; i + 1 < noField.size(); ++i) {
        const QChar c = noField[i];
        if (c == u'\\') {
            const QChar n = i + 2 < noField.size() ? noField[i + 1] : QChar();
            if (n != u'"' && n != u'`' && n != u'$' && n != u'\\')
                return QStringLiteral("!bad escape");
            arg += n;
            ++i;
            continue;
        }
        if (c == u'"' || c == u'`' || c == u'$')
            return QStringLiteral("!unescaped ") + c;
        arg += c;
    }
    return arg;
}

// key=value pairs of the [Desktop Entry] group.
QMap<QString, QString> DesktopEntryValues(const QByteArray &content)
{
    QMap<QString, QString> m;
    const QList<QByteArray> lines = content.split('\n');
    if (lines.value(0) != "[Desktop Entry]")
        return m;
    for (const QByteArray &l : lines.mid(1)) {
        if (l.startsWith('['))
            break;
        const qsizetype eq = l.indexOf('=');
        if (eq > 0)
            m.insert(QString::fromUtf8(l.left(eq)), QString::fromUtf8(l.mid(eq + 1)));
    }
    return m;
}

ListQueryState SearchState(const QString &word, const QString &targets, int lang, int platform, bool newestFirst)
{
    ListQueryState s;
    s.word = word;
    s.title = targets.contains(u't');
    s.summary = targets.contains(u's');
    s.note = targets.contains(u'n');
    s.url = targets.contains(u'u');
    s.langIndex = lang;
    s.platformIndex = platform;
    s.newestFirst = newestFirst;
    return s;
}

bool BuildSearchIndex(const QString &dbPath)
{
    SearchIndex index(dbPath);
    SqliteDb conn;
    if (!index.Usable() || !conn.Open(dbPath, SqliteDb::Mode::ReadOnly, 0))
        return false;
    SearchIndex::Step step = SearchIndex::Step::More;
    while (step == SearchIndex::Step::More)
        step = index.BuildSlice(conn, 50);
    return step == SearchIndex::Step::Done;
}

bool SearchIndexCurrent(const QString &dbPath)
{
    const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(dbPath);
    SqliteDb conn;
    if (!index || !conn.Open(dbPath, SqliteDb::Mode::ReadOnly, 0) || !conn.Exec(QStringLiteral("BEGIN")))
        return false;
    const bool current = index->CurrentFor(SearchIndex::ReadState(conn));
    conn.Exec(QStringLiteral("COMMIT"));
    return current;
}

bool WaitForListRows(RecordStore &store, int n)
{
    // One pass of the event loop at a time (each runs at most one slice);
    // no nested loop, which a test that ended the application's loop would
    // leave returning at once.
    const QDeadlineTimer deadline(10000);
    while (store.ListRowCount() <= n && store.ListLoading() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QTest::qSleep(1);
    }
    return store.ListRowCount() > n;
}

QStringList StoreListRows(const RecordStore &store)
{
    QStringList rows;
    for (int r = 0; r < store.ListRowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ListColumnCount; ++c)
            cells << store.ListText(r, static_cast<ListColumn>(c));
        rows << cells.join(u'|');
    }
    return rows;
}
