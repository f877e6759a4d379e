/*
 * Keeps a round's bookkeeping beside the collection: the collection database is opened read-write
 * and a separate map file is attached to it as schema sync, holding which identifier each record
 * number maps to (map), small key-value state (state) and every (identifier, fingerprint) pair
 * ever mapped (seen). A round takes RoundLock first, then Open, reads rows and the map in short
 * gated reads, and stores or deletes rows only between Begin and Commit through a CollectionWrite
 * that also updates the search index. Recognises judges from the sequence and mark written by
 * MarkSynced and MarkArrivals whether the collection is still the one the last synced round left.
 * Only the first error is kept, and SQLite corruption codes on the map become the damaged-map
 * message.
 */
#include "sync/SyncMap.h"
#include "store/CollectionWrite.h"
#include "store/SearchIndex.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace Sync {

using SyncFile::Fields;
using SyncFile::Value;

namespace {

// Used by Problem's read-only open, with the same caller kind that Open passes to OpenCollection.
constexpr int BusyTimeoutMs = CollectionBusyTimeoutMs(DbCaller::CommandLine);

// An absent Value becomes SQL NULL and a present one text, so a missing field and an empty string
// stay distinct.
StoredValue stored(const Value &v)
{
    return v ? StoredValue::Text(*v) : StoredValue::Null();
}

// This process's write gate, held by every statement of the round on the
// collection: the window's saves (which wait 0 ms for a lock) then wait for
// the statement here instead of meeting its lock. Inside a transaction the
// round already holds it.
std::unique_lock<std::recursive_mutex> gate()
{
    return std::unique_lock<std::recursive_mutex>(SearchIndex::WriteGate());
}

// Rows read under one hold of the gate.
constexpr int RowSlice = 1000;

// NULL reads back as an absent Value and anything else as its UTF-8 bytes, the inverse of bind
// below.
Value column(const SqliteStatement &st, int c)
{
    if (st.IsNull(c))
        return std::nullopt;
    return st.Utf8(c);
}

void bind(SqliteStatement &st, int i, const Value &v)
{
    if (v)
        st.BindBytes(i, *v);
    else
        st.BindNull(i);
}

} // namespace

// Beside the default collection file name, the sync folder, map and lock get fixed names in the
// same folder. Any other collection gets them by suffixing its own name: /a/notes.rdb gives
// /a/notes.rdb.sync, /a/notes.rdb.sync.db and /a/notes.rdb.sync.lock.
Paths Paths::For(const QString &dbPath)
{
    const QFileInfo info(dbPath);
    const QString dir = info.absolutePath() + u'/';
    if (info.fileName() == QLatin1String("Scrivel.rdb"))
        return {info.absoluteFilePath(), dir + QStringLiteral("Sync"), dir + QStringLiteral("Scrivel.sync"),
                dir + QStringLiteral("Scrivel.sync.lock")};
    return {info.absoluteFilePath(), dir + info.fileName() + QStringLiteral(".sync"),
            dir + info.fileName() + QStringLiteral(".sync.db"), dir + info.fileName() + QStringLiteral(".sync.lock")};
}

// Closing the descriptor releases the flock. The lock file stays on disk, since only the lock on
// it counts.
RoundLock::~RoundLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString RoundLock::HeldMessage()
{
    return QString::fromUtf8("이 모음의 다른 동기화가 진행 중입니다. 그 동기화가 끝난 뒤 다시 하세요.");
}

// Takes an exclusive flock without waiting, so a second round on the same collection gets Held at
// once instead of blocking. The descriptor stays in fd_ until destruction, which holds the lock
// for the round's life.
RoundLock::Result RoundLock::Acquire(const Paths &paths, QString *reason)
{
    // Never through a link: the lock file is ours, made here.
    const int fd = ::open(QFile::encodeName(paths.lock).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *reason = QString::fromUtf8("잠금 파일을 열 수 없습니다: %1 (%2)")
                      .arg(paths.lock, QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        // Only EWOULDBLOCK means another holder; any other flock error is Failed.
        if (error == EWOULDBLOCK) {
            *reason = HeldMessage();
            return Result::Held;
        }
        *reason = QString::fromUtf8("잠금 파일을 잠글 수 없습니다: %1 (%2)")
                      .arg(paths.lock, QString::fromLocal8Bit(std::strerror(error)));
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

QString SyncMap::DamagedMessage(const QString &mapPath, const QString &reason)
{
    return QString::fromUtf8("동기화 상태 파일이 손상되었습니다: %1 (%2). 이 파일을 지우고 다시 동기화하면 모음과 "
                             "동기화 폴더의 레코드를 합쳐(같은 레코드는 하나로) 새로 만듭니다. 모음과 동기화 폴더의 "
                             "레코드는 그대로입니다.")
        .arg(mapPath, reason);
}

SyncMap::SyncMap(const Paths &paths) : paths_(paths) {}

SyncMap::~SyncMap()
{
    Close();
}

// Keeps only the first failure, so a later DbFail on the same path cannot hide the cause. Returns
// false either way.
bool SyncMap::Fail(const QString &message)
{
    if (error_.isEmpty())
        error_ = message;
    return false;
}

bool SyncMap::DbFail()
{
    if (db_.Busy())
        return Fail(QString::fromUtf8("데이터베이스가 다른 프로그램에서 사용 중입니다. 잠시 후 다시 해 주세요."));
    return Fail(QString::fromUtf8("데이터베이스 오류: %1").arg(db_.LastError()));
}

// Checks the map without creating or changing it. A missing file is no problem, since Open creates
// it. Only a read of sqlite_master failing with NOTADB or CORRUPT counts as damage; any other
// failure, such as a busy file, gives an empty string.
QString SyncMap::Problem(const Paths &paths)
{
    if (!QFileInfo::exists(paths.map))
        return QString();
    SqliteDb db;
    if (!db.Open(paths.map, SqliteDb::Mode::ReadOnly, BusyTimeoutMs))
        return DamagedMessage(paths.map, db.LastError());
    SqliteStatement st(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (st.Prepared() && st.Next())
        return QString();
    // The & 0xff keeps the primary result code of an extended one, so SQLITE_CORRUPT_VTAB still
    // compares equal to SQLITE_CORRUPT.
    const int code = db.LastCode() & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        return DamagedMessage(paths.map, db.LastError());
    return QString();
}

// For statements touching the attached map, so corruption there reads as a damaged map rather than
// a plain database error.
bool SyncMap::MapFail()
{
    const int code = db_.LastCode() & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        return Fail(DamagedMessage(paths_.map, db_.LastError()));
    return DbFail();
}

bool SyncMap::IsOpen() const
{
    return db_.Handle() != nullptr;
}

bool SyncMap::Open()
{
    // Holds the gate through the whole set-up. A second call while open returns at once.
    const auto held = gate();
    if (IsOpen())
        return true;
    if (!OpenCollection(db_, paths_.db, SqliteDb::Mode::ReadWriteCreate, DbCaller::CommandLine))
        return Fail(QString::fromUtf8("데이터베이스를 열 수 없습니다: %1 (%2)").arg(paths_.db, db_.LastError()));
    // The search index, when the collection has one, follows every record
    // the round stores or deletes.
    if (!index_)
        index_ = SearchIndex::OpenExisting(paths_.db);
    if (!db_.EnsureInfoTable())
        return DbFail();
    // The map is attached under the schema name sync, so statements on it run on the same
    // connection, inside whatever transaction the round has begun there.
    SqliteStatement attach(db_, QStringLiteral("ATTACH DATABASE ? AS sync"));
    attach.BindText(1, paths_.map);
    if (!attach.Prepared() || !attach.Run())
        return MapFail();
    // IF NOT EXISTS leaves an existing map's tables as they are. seen is WITHOUT ROWID, keyed on
    // (id, fp), so each pair is stored once.
    if (!db_.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync.map(rec INTEGER PRIMARY KEY, id TEXT NOT NULL "
                                 "UNIQUE, fp BLOB, regday BLOB)")) ||
        !db_.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync.state(key TEXT PRIMARY KEY, value TEXT)")) ||
        !db_.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync.seen(id TEXT NOT NULL, fp BLOB NOT NULL, "
                                 "PRIMARY KEY(id, fp)) WITHOUT ROWID")))
        return MapFail();
    return true;
}

void SyncMap::Close()
{
    // The write refers to db_, so it is dropped before the connection closes.
    write_.reset();
    db_.Close();
}

bool SyncMap::Begin()
{
    // Replaces any earlier write. On failure none is kept, so a following Commit reports a
    // database error.
    write_ = std::make_unique<CollectionWrite>(db_, index_.get());
    if (write_->Began())
        return true;
    write_.reset();
    return DbFail();
}

bool SyncMap::Commit()
{
    // A missing write, with no Begin or one already ended, counts as a failed commit; write_ is
    // cleared either way.
    const bool committed = write_ && write_->Commit();
    write_.reset();
    return committed || DbFail();
}

bool SyncMap::Rollback()
{
    // Drops the write without committing and returns false whatever happens.
    write_.reset();
    return false;
}

QString SyncMap::State(const char *key)
{
    const auto held = gate();
    SqliteStatement st(db_, QStringLiteral("SELECT value FROM sync.state WHERE key=?"));
    st.BindText(1, QString::fromLatin1(key));
    // An absent key or a failed read gives an empty string.
    const QString v = st.Next() ? st.Text(0) : QString();
    st.Reset();
    return v;
}

bool SyncMap::SetState(const char *key, const QString &value)
{
    const auto held = gate();
    SqliteStatement st(db_, QStringLiteral("INSERT OR REPLACE INTO sync.state(key, value) VALUES(?, ?)"));
    st.BindText(1, QString::fromLatin1(key));
    st.BindText(2, value);
    return (st.Prepared() && st.Run()) || DbFail();
}

// The highest record number handed out: max(rec) of info, raised to info's counter in
// sqlite_sequence when that table exists. Rows up to 40, with 41 to 45 since deleted, give 45, so
// deletions never lower it.
qint64 SyncMap::Sequence()
{
    const auto held = gate();
    qint64 seq = 0;
    {
        SqliteStatement st(db_, QStringLiteral("SELECT max(rec) FROM info"));
        if (st.Next())
            seq = st.Int64(0);
        st.Reset();
    }
    // sqlite_sequence exists only once some table uses AUTOINCREMENT, so it is looked for before
    // it is read.
    SqliteStatement has(db_, QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE name='sqlite_sequence'"));
    const bool present = has.Next() && has.Int64(0) > 0;
    has.Reset();
    if (present) {
        // lower() matches the table name whatever case it was created in.
        SqliteStatement st(db_, QStringLiteral("SELECT seq FROM main.sqlite_sequence WHERE lower(name)='info'"));
        if (st.Next())
            seq = std::max(seq, st.Int64(0));
        st.Reset();
    }
    return seq;
}

bool SyncMap::MarkSynced(const QString &commit)
{
    // Stores the commit and the current sequence together, for Recognises to compare later.
    return SetState("synced", commit) && SetState("seq", QString::number(Sequence()));
}

namespace {

qint64 userVersion(SqliteDb &db)
{
    SqliteStatement st(db, QStringLiteral("PRAGMA main.user_version"));
    const qint64 v = st.Next() ? st.Int64(0) : -1;
    st.Reset();
    return v;
}

} // namespace

bool SyncMap::MarkArrivals()
{
    const qint64 token = QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max());
    // A pragma takes no parameter: the number is written out.
    return (db_.Exec(QStringLiteral("PRAGMA main.user_version = %1").arg(token)) || DbFail()) &&
        SetState("mark", QString::number(token));
}

// Record numbers never go down, the file holds the mark of the last round
// that brought the other computers' versions into it, a known rec still
// holds the record of the same registration time, and no record went back
// to a version synced before.
bool SyncMap::Recognises(const Rows &rows, const QList<MapEntry> &entries)
{
    // Without a synced commit there is nothing to compare against.
    if (SyncedCommit().isEmpty())
        return false;
    const QString mark = State("mark");
    // With no stored mark this check is skipped; otherwise the collection's user_version must
    // still hold the number MarkArrivals wrote.
    if (!mark.isEmpty() && QString::number(userVersion(db_)) != mark)
        return false;
    bool ok = false;
    // A stored seq that does not parse skips the sequence check.
    const qint64 seq = State("seq").toLongLong(&ok);
    if (ok && Sequence() < seq)
        return false;
    for (const MapEntry &e : entries) {
        const auto it = rows.find(e.rec);
        // An entry whose row is gone, or that was mapped without a fingerprint, gives nothing to
        // check.
        if (it == rows.end() || e.fingerprint.isEmpty())
            continue;
        if (it->second.regday != e.regday)
            return false;
        // A record back at a version synced before is not an edit of this
        // machine's latest collection but an older copy of it.
        const QByteArray now = SyncFile::Fingerprint(it->second);
        if (now != e.fingerprint && Seen(e.id, now))
            return false;
    }
    return true;
}

// In slices by rec, each a short read of its own: a save of the window
// between two slices is read by the next round.
bool SyncMap::ReadRows(Rows *rows)
{
    rows->clear();
    // Starts below every rowid and continues after the last one read; a slice shorter than
    // RowSlice is the last. 2500 rows take slices of 1000, 1000 and 500, while exactly 2000 need a
    // third, empty slice to end.
    for (qint64 after = std::numeric_limits<qint64>::min();;) {
        // The gate is taken anew for each slice and released at the end of the iteration.
        const auto held = gate();
        // By the row's own key, whatever rec holds.
        SqliteStatement st(db_,
                           QStringLiteral("SELECT rec, title, summary, URL, lang, platform, regday, note, rowid "
                                          "FROM info WHERE rowid>? ORDER BY rowid LIMIT ?"));
        st.BindInt64(1, after);
        st.BindInt64(2, RowSlice);
        int n = 0;
        while (st.Next()) {
            Fields f{column(st, 1), column(st, 2), column(st, 3), column(st, 4),
                     column(st, 5), column(st, 6), column(st, 7)};
            rows->emplace(st.Int64(0), f);
            after = st.Int64(8);
            ++n;
        }
        // Checked after the loop because Next() returns false on an error as well as at the end.
        if (!st.Prepared() || st.Failed())
            return DbFail();
        if (n < RowSlice)
            return true;
    }
}

bool SyncMap::ReadMap(QList<MapEntry> *entries)
{
    const auto held = gate();
    entries->clear();
    SqliteStatement st(db_, QStringLiteral("SELECT rec, id, fp, regday FROM sync.map"));
    // A NULL fp becomes an empty fingerprint and a NULL regday an absent Value.
    while (st.Next())
        entries->append({st.Int64(0), st.Text(1), st.IsNull(2) ? QByteArray() : st.Utf8(2), column(st, 3)});
    return (st.Prepared() && !st.Failed()) || DbFail();
}

bool SyncMap::MapRecord(qint64 rec, const QString &id, const QByteArray &fingerprint, const Value &regday)
{
    // Any row holding this id or this rec is removed first, so both keys are free for the new
    // pair. Mapping x to rec 7, when x was at rec 5 and rec 7 held y, leaves only (7, x).
    SqliteStatement del(db_, QStringLiteral("DELETE FROM sync.map WHERE id=? OR rec=?"));
    del.BindText(1, id);
    del.BindInt64(2, rec);
    if (!del.Prepared() || !del.Run())
        return DbFail();
    SqliteStatement st(db_, QStringLiteral("INSERT INTO sync.map(rec, id, fp, regday) VALUES(?, ?, ?, ?)"));
    st.BindInt64(1, rec);
    st.BindText(2, id);
    // An empty fingerprint is stored as NULL, which ReadMap reads back as empty.
    if (fingerprint.isEmpty())
        st.BindNull(3);
    else
        st.BindBytes(3, fingerprint);
    bind(st, 4, regday);
    // The fingerprint also goes into seen, where Recognises finds a later return to this version.
    return ((st.Prepared() && st.Run()) || DbFail()) && Remember(id, fingerprint);
}

bool SyncMap::Remember(const QString &id, const QByteArray &fingerprint)
{
    // Pairs stay in seen whatever later happens to the map row; Unmap and ClearMap leave seen as
    // it is.
    if (fingerprint.isEmpty())
        return true;
    SqliteStatement st(db_, QStringLiteral("INSERT OR IGNORE INTO sync.seen(id, fp) VALUES(?, ?)"));
    st.BindText(1, id);
    st.BindBytes(2, fingerprint);
    return (st.Prepared() && st.Run()) || DbFail();
}

bool SyncMap::Seen(const QString &id, const QByteArray &fingerprint)
{
    SqliteStatement st(db_, QStringLiteral("SELECT 1 FROM sync.seen WHERE id=? AND fp=?"));
    st.BindText(1, id);
    st.BindBytes(2, fingerprint);
    const bool found = st.Next();
    st.Reset();
    return found;
}

bool SyncMap::SetFingerprint(qint64 rec, const QByteArray &fingerprint, const Value &regday)
{
    // seen is keyed by id while the map row is updated by rec, so the id is looked up first.
    SqliteStatement id(db_, QStringLiteral("SELECT id FROM sync.map WHERE rec=?"));
    id.BindInt64(1, rec);
    const QString mapped = id.Next() ? id.Text(0) : QString();
    id.Reset();
    if (!Remember(mapped, fingerprint))
        return false;
    // An unmapped rec updates no row.
    SqliteStatement st(db_, QStringLiteral("UPDATE sync.map SET fp=?, regday=? WHERE rec=?"));
    st.BindBytes(1, fingerprint);
    bind(st, 2, regday);
    st.BindInt64(3, rec);
    return (st.Prepared() && st.Run()) || DbFail();
}

bool SyncMap::Unmap(qint64 rec)
{
    SqliteStatement st(db_, QStringLiteral("DELETE FROM sync.map WHERE rec=?"));
    st.BindInt64(1, rec);
    return (st.Prepared() && st.Run()) || DbFail();
}

bool SyncMap::ClearMap()
{
    // Empties the map only; state and seen stay.
    return db_.Exec(QStringLiteral("DELETE FROM sync.map")) || DbFail();
}

qint64 SyncMap::RecOf(const QString &id)
{
    const auto held = gate();
    SqliteStatement st(db_, QStringLiteral("SELECT rec FROM sync.map WHERE id=?"));
    st.BindText(1, id);
    // 0 when the id is unmapped. StoreRow takes a rec of 0 or less as a new row.
    const qint64 rec = st.Next() ? st.Int64(0) : 0;
    st.Reset();
    return rec;
}

bool SyncMap::RowExists(qint64 rec)
{
    const auto held = gate();
    SqliteStatement st(db_, QStringLiteral("SELECT 1 FROM info WHERE rec=?"));
    st.BindInt64(1, rec);
    const bool found = st.Next();
    st.Reset();
    return found;
}

bool SyncMap::ReadRow(qint64 rec, Fields *fields, bool *found)
{
    const auto held = gate();
    SqliteStatement st(db_,
                       QStringLiteral("SELECT title, summary, URL, lang, platform, regday, note FROM info "
                                      "WHERE rec=?"));
    st.BindInt64(1, rec);
    *found = st.Next();
    // fields is left untouched when no row has this rec.
    if (*found)
        *fields = Fields{column(st, 0), column(st, 1), column(st, 2), column(st, 3),
                         column(st, 4), column(st, 5), column(st, 6)};
    const bool ok = st.Prepared() && !st.Failed();
    st.Reset();
    return ok || DbFail();
}

bool SyncMap::ChangedSinceMapped(qint64 rec, bool *changed)
{
    // The gate is recursive, so ReadRow taking it again inside this hold does not deadlock.
    const auto held = gate();
    *changed = false;
    Fields f;
    bool found = false;
    if (!ReadRow(rec, &f, &found))
        return false;
    // A row that no longer exists counts as unchanged.
    if (!found)
        return true;
    SqliteStatement st(db_, QStringLiteral("SELECT fp FROM sync.map WHERE rec=?"));
    st.BindInt64(1, rec);
    // A NULL fp reads as empty, which differs from any non-empty fingerprint, so such a row counts
    // as changed.
    const QByteArray mapped = st.Next() && !st.IsNull(0) ? st.Utf8(0) : QByteArray();
    if (!st.Prepared() || st.Failed())
        return DbFail();
    st.Reset();
    *changed = SyncFile::Fingerprint(f) != mapped;
    return true;
}

// Needs a write begun by Begin. A positive rec updates that row; otherwise a new row is inserted
// and its number written back into rec. The fields go in StoredRow's own order, which differs from
// that of Fields.
bool SyncMap::StoreRow(qint64 *rec, const Fields &f)
{
    const StoredRow row{stored(f.lang),   stored(f.platform), stored(f.title), stored(f.summary),
                        stored(f.regday), stored(f.url),      stored(f.note)};
    const bool ok = *rec > 0 ? write_->UpdateValues(*rec, row) : write_->InsertValues(row, rec);
    return ok || DbFail();
}

bool SyncMap::DeleteRow(qint64 rec)
{
    // Also needs a write begun by Begin.
    return write_->Delete(rec) || DbFail();
}

} // namespace Sync
