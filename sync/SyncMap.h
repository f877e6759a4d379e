#pragma once
// The collection as a round sees it, with the map beside it. Scrivel.sync
// ("<file name>.sync.db") maps each record number of this machine to the
// record's stable identifier in the sync folder, with the record's
// fingerprint as last synced, and keeps the round's own state (the folder's
// commit that matches the collection, the highest record number given out).
// It is attached to the collection's connection, so a round writes the
// collection, the map and the synced commit in one transaction.
//
// The connection is opened for a phase and closed before git runs, so no
// lock on the collection is held while the network is waited on.
// Errors: calls return false and Error() says why, in the user's words.
#include "store/Sqlite.h"
#include "sync/RecordFile.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class CollectionWrite;
class SearchIndex;

namespace Sync {

// Where the sync parts of a collection live.
struct Paths {
    QString db;     // the collection
    QString folder; // the git repository
    QString map;    // the map and the round's state
    QString lock;   // held by the round on this collection
    static Paths For(const QString &dbPath);
};

// Keeps two rounds on one collection apart, whoever starts them (the
// command line, cron, the window after "종료"): an advisory lock (flock) on
// a file beside the map, held for the whole round. The system frees it when
// the process ends, however it ends.
class RoundLock {
public:
    enum class Result { Acquired, Held, Failed };

    RoundLock() = default;
    ~RoundLock();
    RoundLock(const RoundLock &) = delete;
    RoundLock &operator=(const RoundLock &) = delete;

    Result Acquire(const Paths &paths, QString *reason);
    // What a round says when another one holds the lock.
    static QString HeldMessage();

private:
    int fd_ = -1;
};

struct MapEntry {
    qint64 rec = 0;
    QString id;
    QByteArray fingerprint; // empty: not synced yet
    SyncFile::Value regday;
};

// The collection's rows by record number.
using Rows = std::map<qint64, SyncFile::Fields>;

class SyncMap {
public:
    explicit SyncMap(const Paths &paths);
    ~SyncMap();

    bool Open();
    void Close();
    bool IsOpen() const;

    // One write transaction on the collection and the map together.
    bool Begin();
    bool Commit();
    bool Rollback(); // always false, for "return Rollback();"

    QString State(const char *key);
    bool SetState(const char *key, const QString &value);
    // The folder's commit that matches the collection; empty before the first round.
    QString SyncedCommit() { return State("synced"); }
    // Marks COMMIT as matching the collection, with the highest rec given out.
    bool MarkSynced(const QString &commit);
    // Marks the collection as the one that took in the other computers'
    // versions now: a new token in the file's header (SQLite's user_version,
    // no part of its schema), kept in the map too. A copy of the file made
    // before (a restored backup) holds an older token however it is edited
    // since, and is joined by union.
    bool MarkArrivals();
    // The highest rec the collection has given out: it never goes down in a
    // database the map knows.
    qint64 Sequence();

    // Whether the map describes this collection as the last round left it
    // (plus this machine's own changes since): a collection it does not
    // describe is joined to the folder by union.
    bool Recognises(const Rows &rows, const QList<MapEntry> &entries);

    bool ReadRows(Rows *rows);
    bool ReadMap(QList<MapEntry> *entries);
    // Maps rec to id (replacing what either was mapped to before).
    bool MapRecord(qint64 rec, const QString &id, const QByteArray &fingerprint, const SyncFile::Value &regday);
    // Whether FINGERPRINT is a version of record ID this machine synced
    // before (an older copy of a record, as a restored backup holds).
    bool Seen(const QString &id, const QByteArray &fingerprint);
    bool SetFingerprint(qint64 rec, const QByteArray &fingerprint, const SyncFile::Value &regday);
    bool Unmap(qint64 rec);
    bool ClearMap();
    qint64 RecOf(const QString &id);

    bool RowExists(qint64 rec);
    // Whether row REC differs from the version the map holds for it: a
    // change made on this machine (a save in the window) after the round
    // read the collection. False for a row that is gone.
    bool ChangedSinceMapped(qint64 rec, bool *changed);
    // Row REC's fields; false (with *found false) when there is none.
    bool ReadRow(qint64 rec, SyncFile::Fields *fields, bool *found);
    // Writes a record's fields into the collection: a new row when *rec is 0.
    bool StoreRow(qint64 *rec, const SyncFile::Fields &fields);
    bool DeleteRow(qint64 rec);

    const QString &Error() const { return error_; }

    // What stops every round in the map's file (it is damaged), with what
    // to do about it; empty when it reads. Changes nothing.
    static QString Problem(const Paths &paths);
    // The map's file cannot be read (it is damaged): what to do about it.
    static QString DamagedMessage(const QString &mapPath, const QString &reason);

private:
    bool Fail(const QString &message);
    bool DbFail();
    // A failure on the map's file: a damaged file says what to do.
    bool MapFail();
    bool Remember(const QString &id, const QByteArray &fingerprint);

    Paths paths_;
    SqliteDb db_;
    std::unique_ptr<SearchIndex> index_;
    // The collection's one write path, open from Begin() to Commit() or
    // Rollback(); the map's statements run inside the same transaction.
    std::unique_ptr<CollectionWrite> write_;
    QString error_;
};

} // namespace Sync
