#include "sync/Round.h"
#include "platform/WholeFile.h"
#include "store/RecordRules.h"
#include "store/TextRules.h"
#include "sync/MergePlan.h"
#include "sync/RecordFile.h"
#include "sync/SyncFolder.h"
#include "sync/SyncMap.h"
#include "store/UserText.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <map>
#include <optional>

namespace Sync {

using SyncFile::Fields;
using SyncFile::Value;

namespace {

constexpr int PushAttempts = 3;
// How long one write transaction of a round runs at most, about.
constexpr int TransactionSliceMs = 50;
const char *const ConflictPrefix = "[충돌] ";

// The order in which records that arrive are inserted: as they were
// registered (registration time, then identifier), so the newest-first list
// shows them in their own order.
bool registeredBefore(const std::pair<QString, Fields> &a, const std::pair<QString, Fields> &b)
{
    const QByteArray &ra = a.second.regday ? *a.second.regday : QByteArray();
    const QByteArray &rb = b.second.regday ? *b.second.regday : QByteArray();
    return ra != rb ? ra < rb : a.first < b.first;
}

QString countsText(int added, int edited, int deleted)
{
    return UserText::Msg("추가 %1, 수정 %2, 삭제 %3").arg(added).arg(edited).arg(deleted);
}

// One round (or the set-up before the first) on one collection.
class RoundRun {
public:
    explicit RoundRun(const Paths &paths) : paths_(paths), folder_(paths.folder), map_(paths) {}

    Outcome Finish(bool ok)
    {
        map_.Close();
        Outcome o;
        o.ok = ok && error_.isEmpty();
        o.message = error_;
        o.counts = counts_;
        o.changedRecs = changed_;
        o.unreachable = unreachable_;
        o.notices = folder_.Notices();
        const QStringList skipped = folder_.Skipped();
        if (!skipped.isEmpty())
            o.notices << UserText::Msg("동기화 폴더에서 레코드가 아닌 항목을 건너뛰었습니다 (원격에 그대로 둡니다): %1")
                             .arg(skipped.join(QStringLiteral(", ")));
        return o;
    }

    bool Fail(const QString &m)
    {
        if (error_.isEmpty())
            error_ = m;
        return false;
    }
    // A failure of the folder or the map, with its own words.
    bool FolderFailed() { return Fail(folder_.Error()); }
    bool MapFailed() { return Fail(map_.Error()); }
    bool RolledBack()
    {
        map_.Rollback();
        return MapFailed();
    }

    SyncFolder &Folder() { return folder_; }

    bool Run();

private:
    bool Recover();
    bool MergeRemote();
    bool ExportChanges();
    bool ImportChanges();
    bool JoinByUnion();
    bool PushAll();
    Fields ConflictRecord(const Fields &theirs, const QString &origin) const { return ConflictCopy(theirs, origin); }
    // The record files of TREE as records (what is not one is passed over).
    bool ReadRecords(const Tree &tree, const QList<QString> &ids, QHash<QString, Fields> *records);

    Paths paths_;
    SyncFolder folder_;
    SyncMap map_;
    QString error_;
    Counts counts_;
    Counts unsent_;         // sent by earlier rounds whose push failed
    QList<qint64> changed_; // rows of the collection the round wrote or deleted
    bool unreachable_ = false;
};

// Starts from the commit that matches the collection: whatever a round left
// behind after it (an unfinished merge, files written but not committed,
// commits not yet brought in) is made again from there.
bool RoundRun::Recover()
{
    if (!map_.Open())
        return MapFailed();
    const QString synced = map_.SyncedCommit();
    const QStringList unsent = map_.State("unsent").split(u',');
    map_.Close();
    if (unsent.size() == 3) {
        unsent_.sentAdded = unsent[0].toInt();
        unsent_.sentEdited = unsent[1].toInt();
        unsent_.sentDeleted = unsent[2].toInt();
    }
    return folder_.Recover(synced) || FolderFailed();
}

} // namespace

Fields ConflictCopy(const Fields &theirs, const QString &origin)
{
    Fields f = theirs;
    const QString title = QString::fromUtf8(theirs.title.value_or(QByteArray()));
    const QString full = UserText::Msg(ConflictPrefix) + title;
    const QString cut = TextRules::Cp949Prefix(full, RecordRules::TitleMaxBytes);
    f.title = cut.toUtf8();
    // A title cut to the limit stands whole at the start of the note.
    QByteArray note = cut == full ? QByteArray() : title.toUtf8() + "\r\n";
    note += origin.toUtf8();
    if (theirs.note)
        note += "\r\n\r\n" + *theirs.note;
    f.note = note;
    return f;
}

namespace {

bool RoundRun::ReadRecords(const Tree &tree, const QList<QString> &ids, QHash<QString, Fields> *records)
{
    for (const QString &id : ids) {
        QByteArray bytes;
        if (!folder_.Blob(tree.value(id), &bytes))
            return FolderFailed();
        const std::optional<Fields> f = SyncFile::Parse(bytes);
        if (f)
            records->insert(id, *f);
    }
    return true;
}

// Merges the remote's branch into HEAD file by file.
bool RoundRun::MergeRemote()
{
    const QString theirs = folder_.RevParse(folder_.RemoteRef());
    const QString ours = folder_.Head();
    if (theirs.isEmpty() || theirs == ours || folder_.IsAncestor(theirs, ours))
        return true;
    if (folder_.IsAncestor(ours, theirs))
        return folder_.FastForward(theirs) || FolderFailed();
    const QString base = folder_.MergeBase(ours, theirs);
    Tree baseTree, ourTree, theirTree;
    Entries baseEntries, ourEntries, theirEntries;
    if (!folder_.ReadTree(base, &baseTree, &baseEntries) || !folder_.ReadTree(ours, &ourTree, &ourEntries) ||
        !folder_.ReadTree(theirs, &theirTree, &theirEntries))
        return FolderFailed();
    if (!folder_.StartMerge(theirs))
        return FolderFailed();
    std::map<QString, Versions> records;
    const auto version = [](const Tree &tree, const QString &id) -> Fingerprint {
        const auto it = tree.constFind(id);
        return it == tree.cend() ? Fingerprint() : Fingerprint(it->toLatin1());
    };
    for (const Tree *tree : {&ourTree, &theirTree}) {
        for (auto it = tree->cbegin(); it != tree->cend(); ++it)
            records[it.key()] = {version(baseTree, it.key()), version(ourTree, it.key()), version(theirTree, it.key())};
    }
    for (const PlannedRecord &planned : Plan(records)) {
        const QString &id = planned.id;
        const QString theirBlob = theirTree.value(id);
        QByteArray bytes;
        switch (planned.action) {
        case MergeAction::Nothing: break;
        case MergeAction::DeleteOurs:
            if (!folder_.RemoveRecordFile(id))
                return FolderFailed();
            break;
        case MergeAction::TakeTheirs:
            if (!folder_.Blob(theirBlob, &bytes) || !folder_.WriteRecordFile(id, bytes))
                return FolderFailed();
            break;
        case MergeAction::Conflict: {
            // This machine's version stays the record, the other becomes a
            // record of its own.
            if (!folder_.Blob(theirBlob, &bytes))
                return FolderFailed();
            const std::optional<Fields> other = SyncFile::Parse(bytes);
            Fields f;
            if (other) {
                f = *other;
            } else {
                f.title = QByteArray();
                f.note = bytes;
            }
            if (!folder_.WriteRecordFile(SyncFile::NewId(),
                                         SyncFile::Render(ConflictRecord(f, folder_.OriginOf(theirs, id)))))
                return FolderFailed();
            ++counts_.conflicts;
            break;
        }
        }
    }
    // What is not a record stays as the remote has it.
    if (!folder_.TakeTheirOtherEntries(baseEntries, ourEntries, theirEntries, ourTree, theirTree))
        return FolderFailed();
    return folder_.Commit(UserText::Msg("원격의 변경을 합쳤습니다.")) || FolderFailed();
}

// Writes the collection's changes since the last round into the folder and
// commits them; the map follows once the commit holds every one of them.
bool RoundRun::ExportChanges()
{
    if (!map_.Open())
        return MapFailed();
    Rows rows;
    QList<MapEntry> entries;
    if (!map_.ReadRows(&rows) || !map_.ReadMap(&entries))
        return MapFailed();
    QHash<qint64, MapEntry> byRec;
    for (const MapEntry &e : entries)
        byRec.insert(e.rec, e);
    // New records get their identifiers before any file is written, so a
    // round interrupted after its commit names them the same next time.
    bool began = false;
    QElapsedTimer slice;
    slice.start();
    for (const auto &[rec, f] : rows) {
        if (byRec.contains(rec))
            continue;
        // Identifiers are given in short transactions, each mapping whole.
        if (began && slice.elapsed() >= TransactionSliceMs) {
            if (!map_.Commit())
                return RolledBack();
            began = false;
            slice.restart();
        }
        if (!began && !(began = map_.Begin()))
            return MapFailed();
        MapEntry e{rec, SyncFile::NewId(), QByteArray(), f.regday};
        if (!map_.MapRecord(e.rec, e.id, e.fingerprint, e.regday))
            return RolledBack();
        byRec.insert(rec, e);
    }
    if (began && !map_.Commit())
        return RolledBack();
    map_.Close();

    QList<std::pair<qint64, QByteArray>> written;
    QList<qint64> removed;
    QHash<QString, QByteArray> committed; // what the commit must hold
    for (const auto &[rec, f] : rows) {
        const MapEntry &e = byRec[rec];
        const QByteArray fp = SyncFile::Fingerprint(f);
        if (fp == e.fingerprint)
            continue;
        const QByteArray bytes = SyncFile::Render(f);
        bool done = false;
        if (!folder_.WriteRecordFile(e.id, bytes, &done))
            return FolderFailed();
        if (!done)
            continue; // the remote holds something else at its name
        written.append({rec, fp});
        committed.insert(e.id, bytes);
        ++(e.fingerprint.isEmpty() ? counts_.sentAdded : counts_.sentEdited);
    }
    for (const MapEntry &e : std::as_const(byRec)) {
        if (rows.count(e.rec))
            continue;
        if (!folder_.RemoveRecordFile(e.id))
            return FolderFailed();
        removed.append(e.rec);
        committed.insert(e.id, QByteArray());
        ++counts_.sentDeleted;
    }
    if (!folder_.Commit(UserText::Msg("이 컴퓨터의 변경을 보냈습니다.")) || !folder_.Holds(committed))
        return FolderFailed();

    if (!map_.Open() || !map_.Begin())
        return MapFailed();
    for (const auto &[rec, fp] : written) {
        if (!map_.SetFingerprint(rec, fp, rows[rec].regday))
            return RolledBack();
    }
    for (qint64 rec : removed) {
        if (!map_.Unmap(rec))
            return RolledBack();
    }
    if (!map_.MarkSynced(folder_.Head()) || !map_.Commit())
        return RolledBack();
    map_.Close();
    return true;
}

// Brings the files changed between the synced commit and HEAD into the
// collection, in one transaction with the map and the synced commit.
bool RoundRun::ImportChanges()
{
    if (!map_.Open())
        return MapFailed();
    const QString synced = map_.SyncedCommit();
    const QString head = folder_.Head();
    map_.Close();
    if (synced == head)
        return true;
    Tree before, after;
    if (!folder_.ReadTree(synced, &before) || !folder_.ReadTree(head, &after))
        return FolderFailed();
    QList<QString> changedIds;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value())
            changedIds.append(it.key());
    }
    QHash<QString, Fields> changed;
    if (!ReadRecords(after, changedIds, &changed))
        return false;
    QList<std::pair<QString, Fields>> arriving;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        arriving.append({it.key(), it.value()});
    std::sort(arriving.begin(), arriving.end(), registeredBefore);
    if (!map_.Open() || !map_.Begin())
        return MapFailed();
    // Short transactions, so that a save of the window beside the round
    // waits for one of them at most. Each record is stored and mapped in the
    // same one, and the synced commit moves only with the last: a round
    // interrupted in between brings the same files again, and a record
    // already stored is stored once more as it is.
    QElapsedTimer slice;
    slice.start();
    const auto breathe = [&]() {
        if (slice.elapsed() < TransactionSliceMs)
            return true;
        if (!map_.Commit() || !map_.Begin())
            return false;
        slice.restart();
        return true;
    };
    for (const auto &[id, f] : arriving) {
        if (!breathe())
            return RolledBack();
        qint64 rec = map_.RecOf(id);
        const bool known = rec > 0 && map_.RowExists(rec);
        if (!known)
            rec = 0;
        // A record saved on this machine after the round read the
        // collection (the window runs beside the round) stays as saved;
        // the version that arrives becomes a conflict record, and the
        // saved one goes out with the next round.
        bool savedMeanwhile = false;
        if (known && !map_.ChangedSinceMapped(rec, &savedMeanwhile))
            return RolledBack();
        if (savedMeanwhile) {
            qint64 copy = 0;
            if (!map_.StoreRow(&copy, ConflictRecord(f, folder_.OriginOf(head, id))) ||
                !map_.MapRecord(rec, id, SyncFile::Fingerprint(f), f.regday))
                return RolledBack();
            changed_.append(copy);
            ++counts_.conflicts;
            continue;
        }
        if (!map_.StoreRow(&rec, f) || !map_.MapRecord(rec, id, SyncFile::Fingerprint(f), f.regday))
            return RolledBack();
        changed_.append(rec);
        ++(known ? counts_.gotEdited : counts_.gotAdded);
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.contains(it.key()))
            continue;
        if (!breathe())
            return RolledBack();
        const qint64 rec = map_.RecOf(it.key());
        if (rec <= 0)
            continue;
        // An edit saved meanwhile beats the deletion: the record stays and
        // goes out as a new one.
        bool savedMeanwhile = false;
        if (!map_.ChangedSinceMapped(rec, &savedMeanwhile))
            return RolledBack();
        if (savedMeanwhile) {
            if (!map_.Unmap(rec))
                return RolledBack();
            continue;
        }
        if (!map_.DeleteRow(rec) || !map_.Unmap(rec))
            return RolledBack();
        changed_.append(rec);
        ++counts_.gotDeleted;
    }
    if (!map_.MarkArrivals() || !map_.MarkSynced(head) || !map_.Commit())
        return RolledBack();
    map_.Close();
    return true;
}

QByteArray unionKey(const Fields &f)
{
    Fields k;
    k.title = f.title;
    k.note = f.note;
    k.regday = f.regday;
    return SyncFile::Render(k);
}

// Joins a collection the map does not describe (a restored backup, a lost
// map, a first round between two collections) to the folder by union,
// nothing deleted and nothing reverted. A record pairs with a file by the
// map (the same record number and registration time) or else by title,
// note and registration time; a pair that differs in any field is settled
// by the merge rules (sync/MergePlan.h): an older version of this machine's
// gives way to the folder's, any other difference keeps this machine's as
// the record and the folder's as a conflict record.
bool RoundRun::JoinByUnion()
{
    counts_.joined = true;
    const QString head = folder_.Head();
    Tree files;
    if (!folder_.ReadTree(head, &files))
        return FolderFailed();
    QList<QString> ids = files.keys();
    std::sort(ids.begin(), ids.end());
    QHash<QString, Fields> parsed;
    if (!ReadRecords(files, ids, &parsed))
        return false;
    QHash<QByteArray, QStringList> byKey;
    for (const QString &id : std::as_const(ids)) {
        if (parsed.contains(id))
            byKey[unionKey(parsed[id])].append(id);
    }
    if (!map_.Open())
        return MapFailed();
    Rows rows;
    QList<MapEntry> entries;
    if (!map_.ReadRows(&rows) || !map_.ReadMap(&entries) || !map_.Begin())
        return MapFailed();
    QHash<qint64, MapEntry> mapped;
    for (const MapEntry &e : std::as_const(entries))
        mapped.insert(e.rec, e);
    if (!map_.ClearMap())
        return RolledBack();
    QSet<QString> matched;
    QList<std::pair<QString, Fields>> conflicts;
    for (const auto &[rec, f] : rows) {
        QString id;
        const auto known = mapped.constFind(rec);
        if (known != mapped.cend() && known->regday == f.regday && parsed.contains(known->id) &&
            !matched.contains(known->id)) {
            id = known->id;
        } else {
            QStringList &candidates = byKey[unionKey(f)];
            while (!candidates.isEmpty() && matched.contains(candidates.first()))
                candidates.removeFirst();
            if (candidates.isEmpty())
                continue; // this machine's alone: it goes out as an addition
            id = candidates.takeFirst();
        }
        matched.insert(id);
        const Fields &file = parsed[id];
        const QByteArray ours = SyncFile::Fingerprint(f), theirs = SyncFile::Fingerprint(file);
        const MergeAction action = Decide({std::nullopt, ours, theirs, true, map_.Seen(id, ours)});
        qint64 r = rec;
        // The rows were read before the transaction: a row saved since
        // then is not replaced.
        Fields now;
        bool found = false;
        if (action == MergeAction::TakeTheirs && !map_.ReadRow(rec, &now, &found))
            return RolledBack();
        if (action == MergeAction::TakeTheirs && found && SyncFile::Fingerprint(now) == ours) {
            if (!map_.StoreRow(&r, file))
                return RolledBack();
            changed_.append(r);
            ++counts_.gotEdited;
        } else if (action == MergeAction::Conflict || action == MergeAction::TakeTheirs) {
            conflicts.append({id, file});
        }
        // Mapped to the folder's version: a record that differs goes out as
        // this machine's edit.
        if (!map_.MapRecord(rec, id, theirs, file.regday))
            return RolledBack();
    }
    QList<std::pair<QString, Fields>> arriving;
    for (const QString &id : std::as_const(ids)) {
        if (!matched.contains(id) && parsed.contains(id))
            arriving.append({id, parsed[id]});
    }
    std::sort(arriving.begin(), arriving.end(), registeredBefore);
    for (const auto &[id, f] : arriving) {
        qint64 rec = 0;
        if (!map_.StoreRow(&rec, f) || !map_.MapRecord(rec, id, SyncFile::Fingerprint(f), f.regday))
            return RolledBack();
        changed_.append(rec);
        ++counts_.gotAdded;
    }
    // The folder's versions that differ become records of their own; they
    // go out with this machine's changes.
    for (const auto &[id, f] : std::as_const(conflicts)) {
        qint64 rec = 0;
        if (!map_.StoreRow(&rec, ConflictRecord(f, folder_.OriginOf(head, id))))
            return RolledBack();
        changed_.append(rec);
        ++counts_.conflicts;
    }
    if (!map_.MarkArrivals() || !map_.MarkSynced(head) || !map_.Commit())
        return RolledBack();
    map_.Close();
    return true;
}

// Pushes, taking in what another machine pushed in between, within one
// time limit for the whole push.
bool RoundRun::PushAll()
{
    const QDeadlineTimer deadline(Git::TimeLimitMs);
    const auto remaining = [&]() { return int(std::max<qint64>(deadline.remainingTime(), 1)); };
    for (int attempt = 1;; ++attempt) {
        if (folder_.Push(remaining()))
            return true;
        if (attempt == PushAttempts || deadline.hasExpired())
            return false;
        const QString pushError = folder_.Error();
        folder_.ClearError();
        if (!folder_.Fetch(remaining())) {
            folder_.ClearError();
            folder_.Fail(pushError);
            return false;
        }
        if (!MergeRemote() || !ImportChanges())
            return false;
    }
}

bool RoundRun::Run()
{
    if (!Git::Available())
        return Fail(Git::MissingMessage());
    if (!Recover())
        return FolderFailed();
    if (!folder_.Fetch()) {
        unreachable_ = true;
        return FolderFailed();
    }
    bool known = false;
    {
        Rows rows;
        QList<MapEntry> entries;
        if (!map_.Open() || !map_.ReadRows(&rows) || !map_.ReadMap(&entries))
            return MapFailed();
        known = map_.Recognises(rows, entries);
        map_.Close();
    }
    if (!known && !(MergeRemote() && JoinByUnion()))
        return false;
    if (!ExportChanges() || !MergeRemote() || !ImportChanges())
        return false;
    const bool pushed = PushAll();
    // What earlier rounds could not push goes out with this one.
    Counts toSend = counts_;
    toSend.sentAdded += unsent_.sentAdded;
    toSend.sentEdited += unsent_.sentEdited;
    toSend.sentDeleted += unsent_.sentDeleted;
    if (!map_.Open())
        return MapFailed();
    const QString unsent = pushed
        ? QString()
        : QStringLiteral("%1,%2,%3").arg(toSend.sentAdded).arg(toSend.sentEdited).arg(toSend.sentDeleted);
    if (!map_.SetState("unsent", unsent))
        return MapFailed();
    map_.Close();
    if (!pushed) {
        if (error_.isEmpty() && !folder_.Error().isEmpty() &&
            (toSend.sentAdded + toSend.sentEdited + toSend.sentDeleted + counts_.gotAdded + counts_.gotEdited +
             counts_.gotDeleted) > 0)
            return Fail(
                UserText::Msg("%1\n받은 변경은 모음에 들였습니다: %2. 이 컴퓨터의 변경(%3)은 아직 보내지 못했습니다. "
                              "다음 동기화 때 보냅니다.")
                    .arg(folder_.Error(), countsText(counts_.gotAdded, counts_.gotEdited, counts_.gotDeleted),
                         countsText(toSend.sentAdded, toSend.sentEdited, toSend.sentDeleted)));
        unreachable_ = true;
        return FolderFailed();
    }
    counts_ = toSend;
    return true;
}

} // namespace

QString FileSyncFolder(const QString &dbPath)
{
    QString dir = QFileInfo(dbPath).absolutePath();
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (!canonical.isEmpty())
        dir = canonical;
    for (QDir d(dir);;) {
        const QString name = d.dirName();
        if (name == QLatin1String("Dropbox") || name.startsWith(QLatin1String("Dropbox (")) ||
            name == QLatin1String("Google Drive") || name == QLatin1String("GoogleDrive") ||
            name == QLatin1String("OneDrive") || name.startsWith(QLatin1String("OneDrive - ")) ||
            QFileInfo::exists(d.filePath(QStringLiteral(".stfolder"))))
            return d.absolutePath();
        if (!d.cdUp())
            break;
    }
    return QString();
}

QString FileSyncWarning(const QString &dbPath)
{
    const QString folder = FileSyncFolder(dbPath);
    if (folder.isEmpty())
        return QString();
    return UserText::Msg("경고: 모음이 파일 동기화 도구가 관리하는 폴더 안에 있습니다: %1\n"
                         "열려 있는 데이터베이스를 그런 도구가 복사하면 손상되거나 충돌 사본이 생길 수 있습니다. "
                         "모음은 그 밖에 두고 scrivel-cli sync로 동기화하세요.")
        .arg(folder);
}

bool Configured(const QString &dbPath)
{
    return QFileInfo(Paths::For(dbPath).folder + QStringLiteral("/.git")).isDir();
}

QString RemoteAddress(const QString &dbPath)
{
    if (!Configured(dbPath))
        return QString();
    const Git git(Paths::For(dbPath).folder);
    const Git::Result r =
        git.Run({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("remote.origin.url")});
    return r.Ok() ? QString::fromUtf8(r.out).trimmed() : QString();
}

QString Summary(const Counts &c)
{
    QString s = UserText::Msg("보낸 변경: 추가 %1, 수정 %2, 삭제 %3\n받은 변경: 추가 %4, 수정 %5, 삭제 %6\n충돌: %7\n")
                    .arg(c.sentAdded)
                    .arg(c.sentEdited)
                    .arg(c.sentDeleted)
                    .arg(c.gotAdded)
                    .arg(c.gotEdited)
                    .arg(c.gotDeleted)
                    .arg(c.conflicts);
    if (c.joined)
        s.prepend(UserText::Msg("이 모음과 동기화 폴더의 레코드를 합쳤습니다 (같은 레코드는 하나로).\n"));
    return s;
}

Outcome Init(const QString &dbPath, const QString &remote)
{
    const Paths p = Paths::For(dbPath);
    RoundRun run(p);
    // git would read an address starting with '-' as an option.
    if (remote.isEmpty() || remote.startsWith(u'-') ||
        std::any_of(remote.cbegin(), remote.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return run.Fail(UserText::Msg("원격 저장소 주소가 올바르지 않습니다: %1").arg(remote)), run.Finish(false);
    if (QFileInfo::exists(p.folder))
        return run.Fail(UserText::Msg("동기화 폴더가 이미 있습니다: %1").arg(p.folder)), run.Finish(false);
    if (!Git::Available())
        return run.Fail(Git::MissingMessage()), run.Finish(false);
    RoundLock lock;
    QString reason;
    if (lock.Acquire(p, &reason) != RoundLock::Result::Acquired)
        return run.Fail(reason), run.Finish(false);
    // Until the first round begins, the set-up may be stopped (StopInit).
    Git::AllowStop(p.folder);
    struct StopFrame {
        QString folder;
        bool ended = false;
        bool End() { return ended = true, Git::EndStop(folder); }
        ~StopFrame()
        {
            if (!ended)
                Git::EndStop(folder);
        }
    } stopFrame{p.folder};
    // A map without its folder belongs to a folder that is gone.
    QFile::remove(p.map);
    if (!QDir().mkpath(p.folder))
        return run.Fail(UserText::Msg("폴더를 만들 수 없습니다: %1").arg(p.folder)), run.Finish(false);
    SyncFolder &folder = run.Folder();
    const Git &git = folder.Runner();
    auto undo = [&]() {
        QDir(p.folder).removeRecursively();
        QFile::remove(p.map);
        QFile::remove(p.lock);
    };
    bool ok = folder.Run({QStringLiteral("init"), QStringLiteral("-q")}) &&
        folder.Run({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote}) &&
        folder.Configure();
    // The user's own identity when they have one; else one of the folder's own.
    if (ok && !git.Run({QStringLiteral("config"), QStringLiteral("user.email")}).Ok()) {
        const QString host = QSysInfo::machineHostName();
        ok = folder.Run(
                 {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Scrivel (%1)").arg(host)}) &&
            folder.Run(
                {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("scrivel@%1").arg(host)});
    }
    ok = ok && folder.Run({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin")});
    QString branch;
    if (ok) {
        const Git::Result sym = git.Run({QStringLiteral("ls-remote"), QStringLiteral("--symref"),
                                         QStringLiteral("origin"), QStringLiteral("HEAD")});
        for (const QByteArray &l : sym.out.split('\n')) {
            if (l.startsWith("ref: refs/heads/") && l.endsWith("\tHEAD"))
                branch = QString::fromUtf8(l.mid(16, l.size() - 16 - 5));
        }
        if (branch.isEmpty() || folder.RevParse(QStringLiteral("refs/remotes/origin/") + branch).isEmpty()) {
            const Git::Result refs = git.Run({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                              QStringLiteral("refs/remotes/origin")});
            branch.clear();
            for (const QByteArray &l : refs.out.split('\n')) {
                if (l.startsWith("refs/remotes/origin/") && !l.endsWith("/HEAD")) {
                    branch = QString::fromUtf8(l.mid(20));
                    break;
                }
            }
        }
    }
    const QString attributes = p.folder + QStringLiteral("/.gitattributes");
    if (ok && !branch.isEmpty()) {
        ok = folder.CheckOutBranch(branch, QStringLiteral("refs/remotes/origin/") + branch);
    } else if (ok) {
        ok = folder.Run({QStringLiteral("symbolic-ref"), QStringLiteral("HEAD"), QStringLiteral("refs/heads/main")});
    }
    // No git setting may rewrite a record's line ends.
    if (ok && !QFileInfo::exists(attributes)) {
        ok = WholeFile::Write(attributes, "* -text\n", &reason) || folder.Fail(reason);
        ok = ok && folder.Commit(UserText::Msg("줄 끝을 바꾸지 않습니다."));
    }
    const bool stopped = stopFrame.End();
    if (stopped || !ok) {
        if (stopped)
            run.Fail(StoppedMessage());
        run.FolderFailed();
        undo();
        return run.Finish(false);
    }
    return run.Finish(run.Run());
}

bool StopInit(const QString &dbPath)
{
    return Git::Stop(Paths::For(dbPath).folder);
}

QString StoppedMessage()
{
    return UserText::Msg("동기화 설정을 멈췄습니다. 바뀐 것은 없습니다.");
}

Outcome Round(const QString &dbPath)
{
    const Paths paths = Paths::For(dbPath);
    RoundRun run(paths);
    if (!Configured(dbPath))
        return run.Fail(UserText::Msg("동기화 폴더가 없습니다. 먼저 scrivel-cli sync init 원격 으로 설정하세요.")),
               run.Finish(false);
    RoundLock lock;
    QString reason;
    if (lock.Acquire(paths, &reason) != RoundLock::Result::Acquired)
        return run.Fail(reason), run.Finish(false);
    return run.Finish(run.Run());
}

QString AnotherRoundMessage()
{
    return RoundLock::HeldMessage();
}

bool RoundRunning(const QString &dbPath)
{
    if (!Configured(dbPath))
        return false;
    RoundLock lock;
    QString reason;
    return lock.Acquire(Paths::For(dbPath), &reason) == RoundLock::Result::Held;
}

Record ConflictCopy(const Record &theirs, const QString &origin)
{
    const auto field = [](const QString &s) -> Value { return s.isEmpty() ? Value() : Value(s.toUtf8()); };
    const auto text = [](const Value &v) { return v ? QString::fromUtf8(*v) : QString(); };
    Fields f;
    f.title = field(theirs.title);
    f.summary = field(theirs.summary);
    f.url = field(theirs.URL);
    f.lang = field(theirs.lang);
    f.platform = field(theirs.platform);
    f.regday = field(theirs.regday);
    f.note = field(theirs.note);
    const Fields c = ConflictCopy(f, origin);
    Record r = theirs;
    r.rec = 0;
    r.title = text(c.title);
    r.note = text(c.note);
    return r;
}

QString ConflictOrigin(const QString &dbPath, qint64 rec)
{
    const Paths paths = Paths::For(dbPath);
    SyncMap map(paths);
    QList<MapEntry> entries;
    if (!map.Open() || !map.ReadMap(&entries))
        return QString();
    map.Close();
    const auto it = std::find_if(entries.cbegin(), entries.cend(), [rec](const MapEntry &e) { return e.rec == rec; });
    if (it == entries.cend())
        return QString();
    SyncFolder folder(paths.folder);
    return folder.OriginOf(folder.Head(), it->id);
}

QString MapProblem(const QString &dbPath)
{
    return SyncMap::Problem(Paths::For(dbPath));
}

} // namespace Sync
