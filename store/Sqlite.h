#pragma once
// A thin owner of an SQLite connection and its statements: the one way the
// window, the list, the command line and the backups reach the database.
// Each statement is reset as soon as its rows are read, so no lock outlives
// the statement that took it; a statement is finalized when its owner goes,
// whichever way its scope is left.
//
// Errors: every call reports failure by its result (false, or an unprepared
// statement); the connection keeps the engine's code and message of the last
// failure for the caller to show. Nothing here throws or shows a message.
#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDb {
public:
    // ReadOnlyImmutable: a file that nothing changes while it is open (a
    // source to import): no lock is taken and nothing is written beside it.
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate, ReadOnlyImmutable };

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // Opens path; a busy time-out of 0 fails at once on another's lock.
    bool Open(const QString &path, Mode mode, int busyTimeoutMs);
    void Close();
    bool Exec(const QString &sql);
    // Creates the table info when the file has none yet (a fresh file).
    bool EnsureInfoTable();

    sqlite3 *Handle() const { return db_; }
    qint64 LastInsertRowId() const;
    // The rows the last finished INSERT, UPDATE or DELETE matched.
    qint64 Changes() const;
    // The engine's result code and message of the last failure.
    int LastCode() const { return lastCode_; }
    QString LastError() const { return lastError_; }
    // The last failure met another connection's lock.
    bool Busy() const;
    void NoteFailure(int code);
    void NoteFailure(int code, const QString &message);

private:
    sqlite3 *db_ = nullptr;
    int lastCode_ = 0;
    QString lastError_;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteDb &db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool Prepared() const { return st_ != nullptr; }
    // Parameters count from 1; a named one is looked up with its prefix
    // (":title"). An unknown name is ignored.
    // Each bind returns false when the engine refuses it (the connection
    // keeps why); an unknown name or index binds nothing and returns true.
    bool BindText(int i, const QString &v);
    // Text bound byte for byte as it is, copied (valid UTF-8 or not).
    bool BindUtf8(int i, const char *p, qsizetype n);
    bool BindNull(int i);
    bool BindInt64(int i, qint64 v);
    bool BindDouble(int i, double v);
    int ParameterIndex(const char *name) const;
    int ParameterCount() const;

    // One step: true with a row, false when done or failed (see Failed()).
    bool Next();
    bool Failed() const { return failed_; }
    // Runs the statement to its end and resets it; false on failure.
    bool Run();
    void Reset();
    // Binds bytes as text exactly as they are, valid UTF-8 or not.
    bool BindBytes(int i, const QByteArray &bytes);

    int ColumnCount() const;
    QByteArray ColumnName(int c) const;
    int Type(int c) const; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    bool IsNull(int c) const;
    QString Text(int c) const;
    // The stored bytes of a text value, without conversion.
    QByteArray Utf8(int c) const;
    // The same bytes in place, valid until the next step; *n is their count.
    const char *RawText(int c, qsizetype *n) const;
    qint64 Int64(int c) const;
    double Double(int c) const;

private:
    bool Bound(int rc);

    SqliteDb &db_;
    sqlite3_stmt *st_ = nullptr;
    bool failed_ = false;
};

// Who opens the collection, and so how long its connection waits on another
// program's lock: the window not at all (a locked file fails at once and the
// user is told), the command line a few seconds.
enum class DbCaller { Window, CommandLine };
inline constexpr int CollectionBusyTimeoutMs(DbCaller caller)
{
    return caller == DbCaller::Window ? 0 : 3000;
}
// Opens the collection's database for caller; the one place a connection to
// Scrivel.rdb gets its busy time-out.
bool OpenCollection(SqliteDb &db, const QString &path, SqliteDb::Mode mode, DbCaller caller);
