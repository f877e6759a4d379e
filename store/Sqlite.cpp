/*
 * Wraps one SQLite connection (SqliteDb) and its prepared statements (SqliteStatement). The
 * connection records the code and message of its last failure, and each statement writes its own
 * failures into the connection it was made on. A statement is prepared in its constructor, stepped
 * row by row with Next, and reset as soon as it finishes or fails. Run steps to the end, then
 * resets the statement and clears its bindings. OpenCollection is the one place a collection
 * connection gets its busy time-out, taken from the caller.
 */
#include "store/Sqlite.h"
#include "store/Statements.h"

#include <QFile>
#include <sqlite3.h>

SqliteDb::~SqliteDb()
{
    Close();
}

bool SqliteDb::Open(const QString &path, Mode mode, int busyTimeoutMs)
{
    Close();
    // ReadOnly and ReadOnlyImmutable both keep SQLITE_OPEN_READONLY; the immutable mode only adds
    // the URI form below.
    int flags = SQLITE_OPEN_READONLY;
    if (mode == Mode::ReadWrite)
        flags = SQLITE_OPEN_READWRITE;
    else if (mode == Mode::ReadWriteCreate)
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    QByteArray name = QFile::encodeName(path);
    if (mode == Mode::ReadOnlyImmutable) {
        // Every byte but '/' is percent-encoded, so a '?', '#' or '%' in the path is not read as
        // URI syntax; immutable=1 tells SQLite to take no locks.
        name = "file:" + name.toPercentEncoding("/") + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(name.constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // NoteFailure runs before Close because sqlite3_open_v2 can hand back a handle even on
        // failure, and sqlite3_errmsg on that handle gives the specific message; after Close only
        // the generic errstr text would remain.
        NoteFailure(rc);
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    return true;
}

void SqliteDb::Close()
{
    // sqlite3_close_v2 defers the real close until any statements still open are finalized.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

qint64 SqliteDb::LastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

qint64 SqliteDb::Changes() const
{
    return db_ ? sqlite3_changes64(db_) : 0;
}

void SqliteDb::NoteFailure(int code)
{
    lastCode_ = code;
    lastError_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
}

void SqliteDb::NoteFailure(int code, const QString &message)
{
    lastCode_ = code;
    lastError_ = message;
}

bool SqliteDb::Busy() const
{
    // Extended codes keep the primary code in the low byte, e.g. SQLITE_BUSY_SNAPSHOT 517 & 0xff =
    // 5 = SQLITE_BUSY.
    const int primary = lastCode_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool SqliteDb::Exec(const QString &sql)
{
    SqliteStatement st(*this, sql);
    return st.Prepared() && st.Run();
}

bool SqliteDb::EnsureInfoTable()
{
    SqliteStatement probe(
        *this, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND lower(name)='info'"));
    if (!probe.Prepared() || !probe.Next())
        return false;
    const bool present = probe.Int64(0) > 0;
    // The probe's read of sqlite_master is ended before the CREATE runs on the same connection.
    probe.Reset();
    return present || Exec(QString::fromLatin1(Statements::CreateInfoTable));
}

SqliteStatement::SqliteStatement(SqliteDb &db, const QString &sql) : db_(db)
{
    if (!db.Handle()) {
        failed_ = true;
        return;
    }
    const QByteArray text = sql.toUtf8();
    // Only the first statement in sql is prepared and the tail is ignored, so Exec runs a single
    // statement.
    const int rc = sqlite3_prepare_v2(db.Handle(), text.constData(), int(text.size()), &st_, nullptr);
    if (rc != SQLITE_OK) {
        db_.NoteFailure(rc);
        sqlite3_finalize(st_);
        st_ = nullptr;
        failed_ = true;
    } else if (!st_) {
        // Only white space or a comment: nothing to run.
        db_.NoteFailure(SQLITE_MISUSE, QStringLiteral("the statement is empty"));
        failed_ = true;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(st_);
}

bool SqliteStatement::Bound(int rc)
{
    // SQLITE_RANGE means the index is past the statement's parameters; it binds nothing and counts
    // as success, so an optional parameter can be bound blindly.
    if (rc == SQLITE_OK || rc == SQLITE_RANGE)
        return true;
    db_.NoteFailure(rc);
    return false;
}

bool SqliteStatement::BindText(int i, const QString &v)
{
    if (!st_ || i < 1)
        return true;
    const QByteArray u = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary u may go at once.
    return Bound(sqlite3_bind_text64(st_, i, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool SqliteStatement::BindUtf8(int i, const char *p, qsizetype n)
{
    return !st_ || i < 1 || Bound(sqlite3_bind_text64(st_, i, p, sqlite3_uint64(n), SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool SqliteStatement::BindBytes(int i, const QByteArray &bytes)
{
    return BindUtf8(i, bytes.constData(), bytes.size());
}

bool SqliteStatement::BindNull(int i)
{
    return !st_ || i < 1 || Bound(sqlite3_bind_null(st_, i));
}

bool SqliteStatement::BindInt64(int i, qint64 v)
{
    return !st_ || i < 1 || Bound(sqlite3_bind_int64(st_, i, v));
}

bool SqliteStatement::BindDouble(int i, double v)
{
    return !st_ || i < 1 || Bound(sqlite3_bind_double(st_, i, v));
}

int SqliteStatement::ParameterIndex(const char *name) const
{
    return st_ ? sqlite3_bind_parameter_index(st_, name) : 0;
}

int SqliteStatement::ParameterCount() const
{
    return st_ ? sqlite3_bind_parameter_count(st_) : 0;
}

bool SqliteStatement::Next()
{
    if (!st_ || failed_)
        return false;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        db_.NoteFailure(rc);
        failed_ = true;
    }
    // The reset after the last row or a failure releases the statement's lock; a later Next starts
    // from the first row, unless failed_ stays set until Reset.
    sqlite3_reset(st_);
    return false;
}

bool SqliteStatement::Run()
{
    while (Next()) {}
    // failed_ is read before Reset, which clears it.
    const bool ok = !failed_;
    Reset();
    return ok;
}

void SqliteStatement::Reset()
{
    if (st_) {
        sqlite3_reset(st_);
        // Bindings are cleared as well, so a statement reused after Run or Reset must be bound
        // again.
        sqlite3_clear_bindings(st_);
    }
    if (st_)
        failed_ = false;
}

int SqliteStatement::ColumnCount() const
{
    return st_ ? sqlite3_column_count(st_) : 0;
}

QByteArray SqliteStatement::ColumnName(int c) const
{
    return QByteArray(sqlite3_column_name(st_, c));
}

int SqliteStatement::Type(int c) const
{
    return sqlite3_column_type(st_, c);
}

bool SqliteStatement::IsNull(int c) const
{
    return sqlite3_column_type(st_, c) == SQLITE_NULL;
}

QString SqliteStatement::Text(int c) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, c));
    // The byte count is taken after sqlite3_column_text so it counts the UTF-8 form, and text with
    // embedded NULs is kept whole.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st_, c)) : QString();
}

QByteArray SqliteStatement::Utf8(int c) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, c));
    return p ? QByteArray(p, sqlite3_column_bytes(st_, c)) : QByteArray();
}

const char *SqliteStatement::RawText(int c, qsizetype *n) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, c));
    *n = p ? sqlite3_column_bytes(st_, c) : 0;
    // A NULL value gives "" with *n 0, so callers never receive a null pointer.
    return p ? p : "";
}

qint64 SqliteStatement::Int64(int c) const
{
    return sqlite3_column_int64(st_, c);
}

double SqliteStatement::Double(int c) const
{
    return sqlite3_column_double(st_, c);
}

bool OpenCollection(SqliteDb &db, const QString &path, SqliteDb::Mode mode, DbCaller caller)
{
    // The window gets 0 ms and fails at once on a lock; the command line waits 3000 ms.
    return db.Open(path, mode, CollectionBusyTimeoutMs(caller));
}
