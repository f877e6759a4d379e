#pragma once
// The one write transaction on the collection. Every writer of Scrivel.rdb
// in this program (the window's saves, the command line's add and import,
// the importers, the sync round) changes rows through one CollectionWrite,
// so each write takes the same steps in the same order:
//
//   1. this process's write gate (SearchIndex::WriteGate()), so that the
//      index's background build never holds a read lock while we write;
//   2. the table info, made when a fresh file has none yet;
//   3. BEGIN IMMEDIATE on the collection (waiting as long as the
//      connection's busy time-out, which the opener chose: OpenCollection);
//   4. the search index's part of the same step, when there is a cache;
//   5. inserts, updates and deletes, each keeping the index current;
//   6. Commit(). Leaving without it rolls the collection and the index
//      back: the file is as it was.
//
// Statements of the caller's own (the sync round's map, the importers'
// look-ups) may run on Db() inside the same transaction.
//
// Errors: by the result, as everywhere in store/: false, with the engine's
// text on the connection (SqliteDb::LastError, Busy). Nothing throws.
#include "store/Record.h"

#include <QByteArray>
#include <memory>

class SearchIndex;
class SearchIndexWrite;
class SqliteDb;
class SqliteStatement;

// One value of a column as SQLite stores it. Our own export keeps every
// value in its kind (an integer stays an integer, a REAL a REAL), so its
// import writes these rather than text.
struct StoredValue {
    enum class Kind { Null, Text, Integer, Real };
    Kind kind = Kind::Null;
    QByteArray text; // the stored bytes of a Text, as they are
    qint64 integer = 0;
    double real = 0;

    static StoredValue Null() { return {}; }
    static StoredValue Text(const QByteArray &bytes) { return {Kind::Text, bytes, 0, 0}; }
    static StoredValue Integer(qint64 v) { return {Kind::Integer, {}, v, 0}; }
    static StoredValue Real(double v) { return {Kind::Real, {}, 0, v}; }
    // A field of a checked record: an empty text is stored as NULL, as the
    // window has always stored it.
    static StoredValue FromField(const QString &text);
    bool operator==(const StoredValue &) const = default;
};

// The values of one row of info besides its key rec.
struct StoredRow {
    StoredValue lang, platform, title, summary, regday, URL, note;
    // A checked record's fields, empty ones as NULL.
    static StoredRow FromRecord(const Record &r);
    bool operator==(const StoredRow &) const = default;
};

class CollectionWrite {
public:
    // Steps 1 to 4 on db, an open connection to the collection; index is
    // the collection's search index cache, or null when it has none. See
    // Began() for the outcome.
    CollectionWrite(SqliteDb &db, SearchIndex *index);
    // Rolls back unless Commit() succeeded.
    ~CollectionWrite();
    CollectionWrite(const CollectionWrite &) = delete;
    CollectionWrite &operator=(const CollectionWrite &) = delete;

    // The transaction is open: the table is there and the write lock held.
    // False when the table could not be made or the lock not taken (another
    // program writes, or the file is no database); nothing was changed.
    bool Began() const { return began_; }

    // A record that passed the save checks (RecordRules), its registration
    // time included; *rec (when given) receives the new row's key.
    bool Insert(const Record &r, qint64 *rec = nullptr);
    // Values exactly as given, whatever their kind: our own import.
    bool InsertValues(const StoredRow &row, qint64 *rec = nullptr);
    // The window's edit: every field but the registration time. *matched
    // tells whether a row with that key was there (an update of a record
    // deleted meanwhile succeeds and changes nothing).
    bool Update(qint64 rec, const Record &r, bool *matched = nullptr);
    // Every field, the registration time included, as given.
    bool UpdateValues(qint64 rec, const StoredRow &row, bool *matched = nullptr);
    bool Delete(qint64 rec, bool *matched = nullptr);

    // Commits the collection, then the index's part. False (and rolled
    // back) when the engine refuses the commit.
    bool Commit();

    // The connection, for statements of the caller's own inside this
    // transaction.
    SqliteDb &Db() { return db_; }

private:
    bool Run(SqliteStatement &st, bool *matched);
    void Rollback();

    SqliteDb &db_;
    // Holds the write gate from construction on: declared before the
    // statements, so the gate is taken before and released after them.
    std::unique_ptr<SearchIndexWrite> index_;
    std::unique_ptr<SqliteStatement> insert_;
    bool began_ = false;
    bool open_ = false;
};
