/*
 * Works out what a round would send, bring and conflict on, without touching the collection or the
 * folder's files. StatusRun fetches, then reads the collection's rows and the map. It counts local
 * additions, edits and deletions against the map's fingerprints. It then counts the remote's
 * changes since the merge base with our commit, and takes as conflicts the ids changed on both
 * sides. Status checks the set-up, git and the round lock before running it, and StatusText turns
 * the counts into lines.
 */
#include "sync/Status.h"
#include "sync/SyncFolder.h"
#include "sync/SyncMap.h"

#include <QSet>

namespace Sync {

namespace {

// Counts the records that differ between two trees.
void countChanges(const Tree &from, const Tree &to, QSet<QString> *ids, int *added, int *edited, int *deleted)
{
    // A key of TO whose value differs from FROM's is an edit when FROM has the key and an addition
    // otherwise; e.g. from {a:1} to {a:2, b:3} gives edited 1, added 1.
    for (auto it = to.cbegin(); it != to.cend(); ++it) {
        if (from.value(it.key()) == it.value())
            continue;
        ids->insert(it.key());
        ++(from.contains(it.key()) ? *edited : *added);
    }
    // Ids found only in FROM are deletions.
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        if (!to.contains(it.key())) {
            ids->insert(it.key());
            ++*deleted;
        }
    }
}

class StatusRun {
public:
    explicit StatusRun(const Paths &paths) : folder_(paths.folder), map_(paths) {}

    // A recorded error always makes the outcome fail, even when OK is true.
    Outcome Finish(bool ok)
    {
        map_.Close();
        return {ok && error_.isEmpty(), error_, counts_, folder_.Notices(), {}, false};
    }
    // Only the first error is kept; returning false lets a caller write return Fail(...).
    bool Fail(const QString &m)
    {
        if (error_.isEmpty())
            error_ = m;
        return false;
    }

    bool Run()
    {
        if (!folder_.Fetch())
            return Fail(folder_.Error());
        Rows rows;
        QList<MapEntry> entries;
        if (!map_.Open() || !map_.ReadRows(&rows) || !map_.ReadMap(&entries))
            return Fail(map_.Error());
        // An unrecognised database is joined by union, so below only rows the map lacks are
        // counted; edits and deletions are not.
        counts_.joined = !map_.Recognises(rows, entries);
        const QString synced = map_.SyncedCommit();
        map_.Close();
        QSet<QString> local;
        QHash<qint64, MapEntry> byRec;
        for (const MapEntry &e : entries)
            byRec.insert(e.rec, e);
        // A row missing from the map, or mapped without a fingerprint, would be sent as added. A
        // mapped row whose fingerprint changed would be sent as edited, and its id goes into LOCAL
        // for the conflict count.
        for (const auto &[rec, f] : rows) {
            const auto it = byRec.constFind(rec);
            if (it == byRec.cend() || it->fingerprint.isEmpty()) {
                ++counts_.sentAdded;
            } else if (!counts_.joined && SyncFile::Fingerprint(f) != it->fingerprint) {
                ++counts_.sentEdited;
                local.insert(it->id);
            }
        }
        if (!counts_.joined) {
            // A map entry with no row is a record deleted here since the last round.
            for (const MapEntry &e : entries) {
                if (!rows.count(e.rec)) {
                    ++counts_.sentDeleted;
                    local.insert(e.id);
                }
            }
        }
        const QString theirs = folder_.RevParse(folder_.RemoteRef());
        // Before any synced commit, HEAD stands for ours.
        const QString ours = synced.isEmpty() ? folder_.Head() : synced;
        // Nothing comes in when the remote has no branch or its commit is already in ours. With no
        // commit of ours, MergeBase gives an empty name and ReadTree an empty base, so every
        // remote file counts as an addition.
        if (!theirs.isEmpty() && !(ours.isEmpty() ? false : folder_.IsAncestor(theirs, ours))) {
            Tree base, remote;
            if (!folder_.ReadTree(folder_.MergeBase(ours, theirs), &base) || !folder_.ReadTree(theirs, &remote))
                return Fail(folder_.Error());
            QSet<QString> changed;
            countChanges(base, remote, &changed, &counts_.gotAdded, &counts_.gotEdited, &counts_.gotDeleted);
            // Only ids edited or deleted here can conflict; added rows have no id in LOCAL.
            for (const QString &id : changed) {
                if (local.contains(id))
                    ++counts_.conflicts;
            }
        }
        return true;
    }

private:
    SyncFolder folder_;
    SyncMap map_;
    QString error_;
    Counts counts_;
};

} // namespace

QString StatusText(const Counts &c)
{
    QString s =
        QString::fromUtf8("보낼 변경: 추가 %1, 수정 %2, 삭제 %3\n받을 변경: 추가 %4, 수정 %5, 삭제 %6\n충돌: %7\n")
            .arg(c.sentAdded)
            .arg(c.sentEdited)
            .arg(c.sentDeleted)
            .arg(c.gotAdded)
            .arg(c.gotEdited)
            .arg(c.gotDeleted)
            .arg(c.conflicts);
    if (c.joined)
        s.prepend(QString::fromUtf8("이 모음과 동기화 폴더의 레코드를 합칩니다 (같은 레코드는 하나로).\n"));
    return s;
}

Outcome Status(const QString &dbPath)
{
    const Paths paths = Paths::For(dbPath);
    StatusRun run(paths);
    // Fail records the message, then Finish returns it in the outcome; the comma operator runs
    // them in that order.
    if (!Configured(dbPath))
        return run.Fail(QString::fromUtf8("동기화 폴더가 없습니다. 먼저 scrivel-cli sync init 원격 으로 설정하세요.")),
               run.Finish(false);
    if (!Git::Available())
        return run.Fail(Git::MissingMessage()), run.Finish(false);
    // Its fetch moves the remote's branches: not while a round runs.
    RoundLock lock;
    QString reason;
    // Only Acquired goes on; any other result fails with the lock's reason.
    if (lock.Acquire(paths, &reason) != RoundLock::Result::Acquired)
        return run.Fail(reason), run.Finish(false);
    return run.Finish(run.Run());
}

} // namespace Sync
