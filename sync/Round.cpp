#include "sync/Round.h"
#include "platform/WholeFile.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"
#include "store/TextRules.h"
#include "sync/Git.h"
#include "sync/RecordFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace Sync {

using SyncFile::Fields;
using SyncFile::Value;

namespace {

QString msg(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

constexpr int BusyTimeoutMs = 3000;
constexpr int TitleMaxBytes = 150;
constexpr int PushAttempts = 3;
const char *const ConflictPrefix = "[충돌] ";
const char *const CommitSubject = "Scrivel 동기화: ";

QString recordsPath(const QString &id)
{
    return QStringLiteral("records/") + id + QStringLiteral(".md");
}

struct Row {
    qint64 rec = 0;
    Fields f;
};

struct MapEntry {
    qint64 rec = 0;
    QString id;
    QByteArray fp; // empty: not synced yet
    Value regday;
};

using Tree = QHash<QString, QString>; // id -> blob

class Engine {
public:
    explicit Engine(const Paths &p) : p_(p), git_(p.folder) {}

    Outcome Finish(bool ok)
    {
        CloseDb();
        Outcome o;
        o.ok = ok && error_.isEmpty();
        o.message = error_;
        o.counts = c_;
        return o;
    }

    bool Fail(const QString &m)
    {
        if (error_.isEmpty())
            error_ = m;
        return false;
    }

    bool G(const QStringList &args, QByteArray *out = nullptr)
    {
        const Git::Result r = git_.Run(args);
        if (!r.Ok())
            return Fail(Git::Describe(args, r));
        if (out)
            *out = r.out;
        return true;
    }

    QString RevParse(const QString &ref)
    {
        const Git::Result r = git_.Run({QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                                        ref + QStringLiteral("^{commit}")});
        return r.Ok() ? QString::fromLatin1(r.out.trimmed()) : QString();
    }

    bool IsAncestor(const QString &a, const QString &b)
    {
        return git_.Run({QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), a, b}).Ok();
    }

    // The branch HEAD names; the remote's branch of the same name is merged.
    QString Branch()
    {
        if (branch_.isEmpty()) {
            const Git::Result r =
                git_.Run({QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")});
            branch_ = r.Ok() ? QString::fromUtf8(r.out.trimmed()) : QStringLiteral("main");
        }
        return branch_;
    }

    QString RemoteRef() { return QStringLiteral("refs/remotes/origin/") + Branch(); }

    bool ReadTree(const QString &commit, Tree *t)
    {
        t->clear();
        if (commit.isEmpty())
            return true;
        QByteArray out;
        if (!G({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), commit, QStringLiteral("--"),
                QStringLiteral("records")},
               &out))
            return false;
        for (const QByteArray &entry : out.split('\0')) {
            const qsizetype tab = entry.indexOf('\t');
            if (tab < 0)
                continue;
            const QList<QByteArray> head = entry.left(tab).split(' ');
            const QString path = QString::fromUtf8(entry.mid(tab + 1));
            if (head.size() != 3 || head[1] != "blob" || !path.startsWith(QLatin1String("records/")))
                continue;
            const QString id = SyncFile::IdOfFileName(path.mid(8));
            if (!id.isEmpty())
                t->insert(id, QString::fromLatin1(head[2]));
        }
        return true;
    }

    bool Blob(const QString &sha, QByteArray *bytes)
    {
        return G({QStringLiteral("cat-file"), QStringLiteral("blob"), sha}, bytes);
    }

    QString FilePath(const QString &id) const { return p_.folder + u'/' + recordsPath(id); }

    bool WriteFile(const QString &id, const QByteArray &bytes)
    {
        QFile cur(FilePath(id));
        if (cur.open(QIODevice::ReadOnly) && cur.readAll() == bytes)
            return true;
        cur.close();
        QDir().mkpath(p_.folder + QStringLiteral("/records"));
        QString reason;
        if (!WholeFile::Write(FilePath(id), bytes, &reason))
            return Fail(reason);
        return true;
    }

    bool RemoveFile(const QString &id)
    {
        QFile f(FilePath(id));
        if (f.exists() && !f.remove())
            return Fail(msg("파일을 지울 수 없습니다: %1 (%2)").arg(f.fileName(), f.errorString()));
        return true;
    }

    bool Commit(const QString &what)
    {
        if (!G({QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), QStringLiteral(".")}))
            return false;
        const Git::Result staged =
            git_.Run({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")});
        const bool merging = QFileInfo::exists(p_.folder + QStringLiteral("/.git/MERGE_HEAD"));
        if (staged.Ok() && !merging)
            return true; // nothing to commit
        return G({QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false"), QStringLiteral("commit"),
                  QStringLiteral("-q"), QStringLiteral("--no-verify"), QStringLiteral("-m"),
                  msg(CommitSubject) + QSysInfo::machineHostName() + QStringLiteral("\n\n") + what});
    }

    // The database, with the map attached; closed again before git runs, so
    // no lock on the collection is held while the network is waited on.
    bool OpenDb()
    {
        if (db_.Handle())
            return true;
        if (!db_.Open(p_.db, SqliteDb::Mode::ReadWriteCreate, BusyTimeoutMs))
            return Fail(msg("데이터베이스를 열 수 없습니다: %1 (%2)").arg(p_.db, db_.LastError()));
        // The search index, when the collection has one, follows every
        // record the round stores or deletes.
        if (!index_)
            index_ = SearchIndex::OpenExisting(p_.db);
        if (!db_.EnsureInfoTable())
            return DbFail();
        SqliteStatement attach(db_, QStringLiteral("ATTACH DATABASE ? AS sync"));
        attach.BindText(1, p_.map);
        if (!attach.Prepared() || !attach.Run())
            return DbFail();
        if (!db_.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync.map(rec INTEGER PRIMARY KEY, id TEXT NOT NULL "
                                     "UNIQUE, fp BLOB, regday BLOB)")) ||
            !db_.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync.state(key TEXT PRIMARY KEY, value TEXT)")))
            return DbFail();
        return true;
    }

    void CloseDb()
    {
        indexWrite_.reset();
        db_.Close();
    }

    bool DbFail()
    {
        if (db_.Busy())
            return Fail(msg("데이터베이스가 다른 프로그램에서 사용 중입니다. 잠시 후 다시 해 주세요."));
        return Fail(msg("데이터베이스 오류: %1").arg(db_.LastError()));
    }

    bool Begin()
    {
        indexWrite_.emplace(index_.get());
        if (!db_.Exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            indexWrite_.reset();
            return DbFail();
        }
        indexWrite_->Begin(db_);
        return true;
    }
    bool Commit()
    {
        if (!db_.Exec(QStringLiteral("COMMIT")))
            return DbFail();
        if (indexWrite_)
            indexWrite_->Committed();
        indexWrite_.reset();
        return true;
    }
    bool Rollback()
    {
        db_.Exec(QStringLiteral("ROLLBACK"));
        indexWrite_.reset();
        return false;
    }

    QString State(const char *key)
    {
        SqliteStatement st(db_, QStringLiteral("SELECT value FROM sync.state WHERE key=?"));
        st.BindText(1, QString::fromLatin1(key));
        const QString v = st.Next() ? st.Text(0) : QString();
        st.Reset();
        return v;
    }

    bool SetState(const char *key, const QString &value)
    {
        SqliteStatement st(db_, QStringLiteral("INSERT OR REPLACE INTO sync.state(key, value) VALUES(?, ?)"));
        st.BindText(1, QString::fromLatin1(key));
        st.BindText(2, value);
        return (st.Prepared() && st.Run()) || DbFail();
    }

    // The highest rec the collection has given out: it never goes down in a
    // database the map knows.
    qint64 Sequence()
    {
        qint64 seq = 0;
        {
            SqliteStatement st(db_, QStringLiteral("SELECT max(rec) FROM info"));
            if (st.Next())
                seq = st.Int64(0);
            st.Reset();
        }
        SqliteStatement has(db_,
                            QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE name='sqlite_sequence'"));
        const bool present = has.Next() && has.Int64(0) > 0;
        has.Reset();
        if (present) {
            SqliteStatement st(db_, QStringLiteral("SELECT seq FROM main.sqlite_sequence WHERE lower(name)='info'"));
            if (st.Next())
                seq = std::max(seq, st.Int64(0));
            st.Reset();
        }
        return seq;
    }

    bool MarkSynced(const QString &commit)
    {
        return SetState("synced", commit) && SetState("seq", QString::number(Sequence()));
    }

    static Value Column(const SqliteStatement &st, int c)
    {
        if (st.IsNull(c))
            return std::nullopt;
        return st.Utf8(c);
    }

    bool ReadRows(std::map<qint64, Fields> *rows)
    {
        rows->clear();
        SqliteStatement st(db_,
                           QStringLiteral("SELECT rec, title, summary, URL, lang, platform, regday, note FROM info"));
        while (st.Next()) {
            Fields f{Column(st, 1), Column(st, 2), Column(st, 3), Column(st, 4),
                     Column(st, 5), Column(st, 6), Column(st, 7)};
            rows->emplace(st.Int64(0), f);
        }
        return (st.Prepared() && !st.Failed()) || DbFail();
    }

    bool ReadMap(QList<MapEntry> *entries)
    {
        entries->clear();
        SqliteStatement st(db_, QStringLiteral("SELECT rec, id, fp, regday FROM sync.map"));
        while (st.Next())
            entries->append({st.Int64(0), st.Text(1), st.IsNull(2) ? QByteArray() : st.Utf8(2), Column(st, 3)});
        return (st.Prepared() && !st.Failed()) || DbFail();
    }

    static void Bind(SqliteStatement &st, int i, const Value &v)
    {
        if (v)
            st.BindBytes(i, *v);
        else
            st.BindNull(i);
    }

    bool MapRecord(qint64 rec, const QString &id, const QByteArray &fp, const Value &regday)
    {
        SqliteStatement del(db_, QStringLiteral("DELETE FROM sync.map WHERE id=? OR rec=?"));
        del.BindText(1, id);
        del.BindInt64(2, rec);
        if (!del.Prepared() || !del.Run())
            return DbFail();
        SqliteStatement st(db_, QStringLiteral("INSERT INTO sync.map(rec, id, fp, regday) VALUES(?, ?, ?, ?)"));
        st.BindInt64(1, rec);
        st.BindText(2, id);
        if (fp.isEmpty())
            st.BindNull(3);
        else
            st.BindBytes(3, fp);
        Bind(st, 4, regday);
        return (st.Prepared() && st.Run()) || DbFail();
    }

    // Writes a record's fields into the collection: a new row when rec is 0.
    bool StoreRow(qint64 *rec, const Fields &f)
    {
        const QString sql = *rec > 0 ? QStringLiteral("UPDATE info SET title=?1, summary=?2, URL=?3, lang=?4, "
                                                      "platform=?5, regday=?6, note=?7 WHERE rec=?8")
                                     : QStringLiteral("INSERT INTO info(title, summary, URL, lang, platform, regday, "
                                                      "note) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        SqliteStatement st(db_, sql);
        const Value *values[] = {&f.title, &f.summary, &f.url, &f.lang, &f.platform, &f.regday, &f.note};
        for (int i = 0; i < 7; ++i)
            Bind(st, i + 1, *values[i]);
        if (*rec > 0) {
            st.BindInt64(8, *rec);
            if (indexWrite_)
                indexWrite_->Removing(*rec);
        }
        if (!st.Prepared() || !st.Run())
            return DbFail();
        if (*rec <= 0)
            *rec = db_.LastInsertRowId();
        if (indexWrite_)
            indexWrite_->Added(*rec);
        return true;
    }

    bool DeleteRow(qint64 rec)
    {
        SqliteStatement st(db_, QStringLiteral("DELETE FROM info WHERE rec=?"));
        st.BindInt64(1, rec);
        if (indexWrite_)
            indexWrite_->Removing(rec);
        return (st.Prepared() && st.Run()) || DbFail();
    }

    // Starts from the commit that matches the collection: whatever a round
    // left behind after it (an unfinished merge, files written but not
    // committed, commits not yet brought in) is made again from there.
    bool Recover()
    {
        QFile::remove(p_.folder + QStringLiteral("/.git/index.lock"));
        if (!OpenDb())
            return false;
        const QString synced = State("synced");
        CloseDb();
        if (synced.isEmpty() && RevParse(QStringLiteral("HEAD")).isEmpty())
            return true;
        const QStringList reset{QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                                synced.isEmpty() ? QStringLiteral("HEAD") : synced};
        const Git::Result r = git_.Run(reset);
        if (!r.Ok()) {
            if (r.ran && !synced.isEmpty())
                return Fail(
                    msg("동기화 폴더의 기록이 모음과 맞지 않습니다: %1 (%2)").arg(p_.folder, Git::Describe(reset, r)));
            return Fail(Git::Describe(reset, r));
        }
        return G({QStringLiteral("clean"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-d")});
    }

    bool Fetch() { return G({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin")}); }

    // Where and when the remote's version of a record was written, for the
    // note of its conflict record.
    QString Origin(const QString &commit, const QString &id)
    {
        QByteArray out;
        const Git::Result r =
            git_.Run({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s%x1f%an%x1f%aI"), commit,
                      QStringLiteral("--"), recordsPath(id)});
        const QList<QByteArray> parts = r.out.trimmed().split('\x1f');
        QString where = parts.value(1).isEmpty() ? msg("다른 컴퓨터") : QString::fromUtf8(parts.value(1));
        const QString subject = QString::fromUtf8(parts.value(0));
        if (subject.startsWith(msg(CommitSubject)))
            where = subject.mid(msg(CommitSubject).size());
        const QDateTime when = QDateTime::fromString(QString::fromUtf8(parts.value(2)), Qt::ISODate);
        const QString at =
            when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : msg("알 수 없는 때");
        return msg("[충돌] 이 레코드는 %1에서 %2에 고친 내용입니다. 같은 레코드를 이 컴퓨터에서도 고쳐서 두 내용을 "
                   "모두 남겼습니다. 비교해서 하나로 정리하세요.")
            .arg(where, at);
    }

    Fields ConflictRecord(const Fields &theirs, const QString &origin)
    {
        Fields f = theirs;
        const QString title = QString::fromUtf8(theirs.title.value_or(QByteArray()));
        f.title = TextRules::Cp949Prefix(msg(ConflictPrefix) + title, TitleMaxBytes).toUtf8();
        QByteArray note = origin.toUtf8();
        if (theirs.note)
            note += "\r\n\r\n" + *theirs.note;
        f.note = note;
        return f;
    }

    // Merges the remote's branch into HEAD file by file.
    bool MergeRemote()
    {
        const QString theirs = RevParse(RemoteRef());
        const QString ours = RevParse(QStringLiteral("HEAD"));
        if (theirs.isEmpty() || theirs == ours || IsAncestor(theirs, ours))
            return true;
        if (IsAncestor(ours, theirs))
            return G({QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--ff-only"), theirs});
        const Git::Result mb = git_.Run({QStringLiteral("merge-base"), ours, theirs});
        const QString base = mb.Ok() ? QString::fromLatin1(mb.out.trimmed()) : QString();
        Tree b, o, t;
        if (!ReadTree(base, &b) || !ReadTree(ours, &o) || !ReadTree(theirs, &t))
            return false;
        if (!G({QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false"), QStringLiteral("merge"),
                QStringLiteral("-q"), QStringLiteral("--no-ff"), QStringLiteral("--no-commit"),
                QStringLiteral("--no-verify"), QStringLiteral("-s"), QStringLiteral("ours"),
                QStringLiteral("--allow-unrelated-histories"), theirs}))
            return false;
        QSet<QString> ids;
        for (auto it = o.cbegin(); it != o.cend(); ++it)
            ids.insert(it.key());
        for (auto it = t.cbegin(); it != t.cend(); ++it)
            ids.insert(it.key());
        QStringList sorted(ids.cbegin(), ids.cend());
        sorted.sort();
        for (const QString &id : sorted) {
            const QString bv = b.value(id), ov = o.value(id), tv = t.value(id);
            if (ov == tv || tv == bv)
                continue;
            if (ov == bv || ov.isEmpty()) {
                // Changed only there, or edited there and deleted here: the
                // edit is kept.
                QByteArray bytes;
                if (tv.isEmpty() ? !RemoveFile(id) : !(Blob(tv, &bytes) && WriteFile(id, bytes)))
                    return false;
                continue;
            }
            if (tv.isEmpty())
                continue; // edited here, deleted there: the edit is kept
            // Changed on both sides: this machine's version stays the record,
            // the other becomes a record of its own.
            QByteArray bytes;
            if (!Blob(tv, &bytes))
                return false;
            const std::optional<Fields> other = SyncFile::Parse(bytes);
            Fields f;
            if (other) {
                f = *other;
            } else {
                f.title = QByteArray();
                f.note = bytes;
            }
            if (!WriteFile(SyncFile::NewId(), SyncFile::Render(ConflictRecord(f, Origin(theirs, id)))))
                return false;
            ++c_.conflicts;
        }
        return Commit(msg("원격의 변경을 합쳤습니다."));
    }

    // Writes the collection's changes since the last round into the folder
    // and commits them; the map follows once the commit is made.
    bool ExportChanges()
    {
        if (!OpenDb())
            return false;
        std::map<qint64, Fields> rows;
        QList<MapEntry> entries;
        if (!ReadRows(&rows) || !ReadMap(&entries))
            return false;
        QHash<qint64, MapEntry> byRec;
        for (const MapEntry &e : entries)
            byRec.insert(e.rec, e);
        // New records get their identifiers before any file is written, so a
        // round interrupted after its commit names them the same next time.
        bool began = false;
        for (const auto &[rec, f] : rows) {
            if (byRec.contains(rec))
                continue;
            if (!began && !(began = Begin()))
                return false;
            MapEntry e{rec, SyncFile::NewId(), QByteArray(), f.regday};
            if (!MapRecord(e.rec, e.id, e.fp, e.regday))
                return Rollback();
            byRec.insert(rec, e);
        }
        if (began && !Commit())
            return Rollback();
        CloseDb();

        QList<std::pair<qint64, QByteArray>> written;
        QList<qint64> removed;
        for (const auto &[rec, f] : rows) {
            const MapEntry &e = byRec[rec];
            const QByteArray fp = SyncFile::Fingerprint(f);
            if (fp == e.fp)
                continue;
            if (!WriteFile(e.id, SyncFile::Render(f)))
                return false;
            written.append({rec, fp});
            ++(e.fp.isEmpty() ? c_.sentAdded : c_.sentEdited);
        }
        for (const MapEntry &e : std::as_const(byRec)) {
            if (rows.count(e.rec))
                continue;
            if (!RemoveFile(e.id))
                return false;
            removed.append(e.rec);
            ++c_.sentDeleted;
        }
        if (!Commit(msg("이 컴퓨터의 변경을 보냈습니다.")))
            return false;

        if (!OpenDb() || !Begin())
            return false;
        for (const auto &[rec, fp] : written) {
            SqliteStatement st(db_, QStringLiteral("UPDATE sync.map SET fp=?, regday=? WHERE rec=?"));
            st.BindBytes(1, fp);
            Bind(st, 2, rows[rec].regday);
            st.BindInt64(3, rec);
            if (!st.Prepared() || !st.Run())
                return DbFail() || Rollback();
        }
        for (qint64 rec : removed) {
            SqliteStatement st(db_, QStringLiteral("DELETE FROM sync.map WHERE rec=?"));
            st.BindInt64(1, rec);
            if (!st.Prepared() || !st.Run())
                return DbFail() || Rollback();
        }
        if (!MarkSynced(RevParse(QStringLiteral("HEAD"))) || !Commit())
            return Rollback();
        CloseDb();
        return true;
    }

    bool ReadWorkFile(const QString &id, std::optional<Fields> *f)
    {
        QFile file(FilePath(id));
        if (!file.open(QIODevice::ReadOnly))
            return Fail(msg("파일을 읽을 수 없습니다: %1 (%2)").arg(file.fileName(), file.errorString()));
        *f = SyncFile::Parse(file.readAll());
        return true;
    }

    qint64 RecOf(const QString &id)
    {
        SqliteStatement st(db_, QStringLiteral("SELECT rec FROM sync.map WHERE id=?"));
        st.BindText(1, id);
        const qint64 rec = st.Next() ? st.Int64(0) : 0;
        st.Reset();
        return rec;
    }

    bool RowExists(qint64 rec)
    {
        SqliteStatement st(db_, QStringLiteral("SELECT 1 FROM info WHERE rec=?"));
        st.BindInt64(1, rec);
        const bool found = st.Next();
        st.Reset();
        return found;
    }

    // Brings the files changed between the synced commit and HEAD into the
    // collection, in one transaction with the map and the synced commit.
    bool ImportChanges()
    {
        if (!OpenDb())
            return false;
        const QString synced = State("synced");
        const QString head = RevParse(QStringLiteral("HEAD"));
        CloseDb();
        if (synced == head)
            return true;
        Tree before, after;
        if (!ReadTree(synced, &before) || !ReadTree(head, &after))
            return false;
        QHash<QString, std::optional<Fields>> changed;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key()) != it.value() && !ReadWorkFile(it.key(), &changed[it.key()]))
                return false;
        }
        if (!OpenDb() || !Begin())
            return false;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            if (!it.value())
                continue; // not a record file: left as it is
            const Fields &f = *it.value();
            qint64 rec = RecOf(it.key());
            const bool known = rec > 0 && RowExists(rec);
            if (!known)
                rec = 0;
            if (!StoreRow(&rec, f) || !MapRecord(rec, it.key(), SyncFile::Fingerprint(f), f.regday))
                return Rollback();
            ++(known ? c_.gotEdited : c_.gotAdded);
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (after.contains(it.key()))
                continue;
            const qint64 rec = RecOf(it.key());
            if (rec <= 0)
                continue;
            SqliteStatement st(db_, QStringLiteral("DELETE FROM sync.map WHERE rec=?"));
            st.BindInt64(1, rec);
            if (!DeleteRow(rec) || !st.Prepared() || !st.Run())
                return DbFail() || Rollback();
            ++c_.gotDeleted;
        }
        if (!MarkSynced(head) || !Commit())
            return Rollback();
        CloseDb();
        return true;
    }

    // Whether the map describes this database: recs never go down, and a
    // known rec still holds the record of the same registration time.
    bool Recognised(const std::map<qint64, Fields> &rows, const QList<MapEntry> &entries)
    {
        if (State("synced").isEmpty())
            return false;
        bool ok = false;
        const qint64 seq = State("seq").toLongLong(&ok);
        if (ok && Sequence() < seq)
            return false;
        for (const MapEntry &e : entries) {
            const auto it = rows.find(e.rec);
            if (it != rows.end() && !e.fp.isEmpty() && it->second.regday != e.regday)
                return false;
        }
        return true;
    }

    static QByteArray UnionKey(const Fields &f)
    {
        Fields k;
        k.title = f.title;
        k.note = f.note;
        k.regday = f.regday;
        return SyncFile::Render(k);
    }

    // Joins a database the map does not know to the folder: records equal
    // in title, note and registration time count once (the folder's version
    // of their other fields wins), the others of either side are added.
    bool JoinByUnion()
    {
        c_.joined = true;
        const QString head = RevParse(QStringLiteral("HEAD"));
        Tree files;
        if (!ReadTree(head, &files))
            return false;
        QHash<QString, Fields> parsed;
        QHash<QByteArray, QStringList> byKey;
        QStringList ids = files.keys();
        ids.sort();
        for (const QString &id : ids) {
            std::optional<Fields> f;
            if (!ReadWorkFile(id, &f))
                return false;
            if (!f)
                continue;
            parsed.insert(id, *f);
            byKey[UnionKey(*f)].append(id);
        }
        if (!OpenDb())
            return false;
        std::map<qint64, Fields> rows;
        if (!ReadRows(&rows) || !Begin())
            return false;
        if (!db_.Exec(QStringLiteral("DELETE FROM sync.map")))
            return DbFail() || Rollback();
        QSet<QString> matched;
        for (const auto &[rec, f] : rows) {
            QStringList &candidates = byKey[UnionKey(f)];
            if (candidates.isEmpty())
                continue;
            const QString id = candidates.takeFirst();
            matched.insert(id);
            const Fields &file = parsed[id];
            qint64 r = rec;
            if (!(file == f) && !StoreRow(&r, file))
                return Rollback();
            if (!MapRecord(rec, id, SyncFile::Fingerprint(file), file.regday))
                return Rollback();
        }
        for (const QString &id : ids) {
            if (matched.contains(id) || !parsed.contains(id))
                continue;
            qint64 rec = 0;
            const Fields &f = parsed[id];
            if (!StoreRow(&rec, f) || !MapRecord(rec, id, SyncFile::Fingerprint(f), f.regday))
                return Rollback();
            ++c_.gotAdded;
        }
        if (!MarkSynced(head) || !Commit())
            return Rollback();
        CloseDb();
        return true;
    }

    bool Push()
    {
        const QString head = RevParse(QStringLiteral("HEAD"));
        if (head == RevParse(RemoteRef()))
            return true;
        return G({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"),
                  QStringLiteral("HEAD:refs/heads/") + Branch()});
    }

    // The collection's records and the map, and whether the map describes
    // this database; the collection stays open.
    bool ReadCollection(std::map<qint64, Fields> *rows, QList<MapEntry> *entries, bool *known)
    {
        if (!OpenDb() || !ReadRows(rows) || !ReadMap(entries))
            return false;
        *known = Recognised(*rows, *entries);
        return true;
    }

    bool RunRound()
    {
        if (!Recover() || !Fetch())
            return false;
        std::map<qint64, Fields> rows;
        QList<MapEntry> entries;
        bool known = false;
        if (!ReadCollection(&rows, &entries, &known))
            return false;
        CloseDb();
        if (!known && !(MergeRemote() && JoinByUnion()))
            return false;
        if (!ExportChanges())
            return false;
        for (int attempt = 1;; ++attempt) {
            if (!MergeRemote() || !ImportChanges())
                return false;
            if (Push())
                return true;
            // Another machine pushed in between: take its work in and try
            // again; the push's own failure is told when none succeeds.
            if (attempt == PushAttempts)
                return false;
            const QString pushError = error_;
            error_.clear();
            if (!Fetch()) {
                error_ = pushError;
                return false;
            }
        }
    }

    bool Counts(const Tree &from, const Tree &to, QSet<QString> *ids, int *added, int *edited, int *deleted)
    {
        for (auto it = to.cbegin(); it != to.cend(); ++it) {
            if (from.value(it.key()) == it.value())
                continue;
            ids->insert(it.key());
            ++(from.contains(it.key()) ? *edited : *added);
        }
        for (auto it = from.cbegin(); it != from.cend(); ++it) {
            if (!to.contains(it.key())) {
                ids->insert(it.key());
                ++*deleted;
            }
        }
        return true;
    }

    bool RunStatus()
    {
        if (!Fetch())
            return false;
        std::map<qint64, Fields> rows;
        QList<MapEntry> entries;
        bool known = false;
        if (!ReadCollection(&rows, &entries, &known))
            return false;
        c_.joined = !known;
        const QString synced = State("synced");
        CloseDb();
        QSet<QString> local;
        QHash<qint64, MapEntry> byRec;
        for (const MapEntry &e : entries)
            byRec.insert(e.rec, e);
        for (const auto &[rec, f] : rows) {
            const auto it = byRec.constFind(rec);
            if (it == byRec.cend() || it->fp.isEmpty() || c_.joined) {
                if (it == byRec.cend() || it->fp.isEmpty())
                    ++c_.sentAdded;
            } else if (SyncFile::Fingerprint(f) != it->fp) {
                ++c_.sentEdited;
                local.insert(it->id);
            }
        }
        if (!c_.joined) {
            for (const MapEntry &e : entries) {
                if (!rows.count(e.rec)) {
                    ++c_.sentDeleted;
                    local.insert(e.id);
                }
            }
        }
        const QString theirs = RevParse(RemoteRef());
        const QString ours = synced.isEmpty() ? RevParse(QStringLiteral("HEAD")) : synced;
        if (!theirs.isEmpty() && !(ours.isEmpty() ? false : IsAncestor(theirs, ours))) {
            const Git::Result mb = git_.Run({QStringLiteral("merge-base"), ours, theirs});
            Tree b, t;
            if (!ReadTree(mb.Ok() ? QString::fromLatin1(mb.out.trimmed()) : QString(), &b) || !ReadTree(theirs, &t))
                return false;
            QSet<QString> remote;
            Counts(b, t, &remote, &c_.gotAdded, &c_.gotEdited, &c_.gotDeleted);
            for (const QString &id : remote) {
                if (local.contains(id))
                    ++c_.conflicts;
            }
        }
        return true;
    }

    Paths p_;
    Git git_;
    SqliteDb db_;
    std::unique_ptr<SearchIndex> index_;
    // Open from Begin() to Commit() or Rollback().
    std::optional<SearchIndexWrite> indexWrite_;
    QString error_;
    QString branch_;
    Sync::Counts c_;
};

} // namespace

Paths Paths::For(const QString &dbPath)
{
    const QFileInfo info(dbPath);
    const QString dir = info.absolutePath() + u'/';
    if (info.fileName() == QLatin1String("Scrivel.rdb"))
        return {info.absoluteFilePath(), dir + QStringLiteral("Sync"), dir + QStringLiteral("Scrivel.sync")};
    return {info.absoluteFilePath(), dir + info.fileName() + QStringLiteral(".sync"),
            dir + info.fileName() + QStringLiteral(".sync.db")};
}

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
    return msg("경고: 모음이 파일 동기화 도구가 관리하는 폴더 안에 있습니다: %1\n"
               "열려 있는 데이터베이스를 그런 도구가 복사하면 손상되거나 충돌 사본이 생길 수 있습니다. "
               "모음은 그 밖에 두고 scrivel-cli sync로 동기화하세요.")
        .arg(folder);
}

bool Configured(const QString &dbPath)
{
    return QFileInfo(Paths::For(dbPath).folder + QStringLiteral("/.git")).isDir();
}

QString Summary(const Counts &c)
{
    QString s = msg("보낸 변경: 추가 %1, 수정 %2, 삭제 %3\n받은 변경: 추가 %4, 수정 %5, 삭제 %6\n충돌: %7\n")
                    .arg(c.sentAdded)
                    .arg(c.sentEdited)
                    .arg(c.sentDeleted)
                    .arg(c.gotAdded)
                    .arg(c.gotEdited)
                    .arg(c.gotDeleted)
                    .arg(c.conflicts);
    if (c.joined)
        s.prepend(msg("이 모음과 동기화 폴더의 레코드를 합쳤습니다 (같은 레코드는 하나로).\n"));
    return s;
}

Outcome Init(const QString &dbPath, const QString &remote)
{
    const Paths p = Paths::For(dbPath);
    Engine e(p);
    if (QFileInfo::exists(p.folder))
        return e.Fail(msg("동기화 폴더가 이미 있습니다: %1").arg(p.folder)), e.Finish(false);
    if (!Git::Available())
        return e.Fail(msg("git 프로그램을 찾을 수 없습니다. git을 설치해 주세요.")), e.Finish(false);
    // A map without its folder belongs to a folder that is gone.
    QFile::remove(p.map);
    if (!QDir().mkpath(p.folder))
        return e.Fail(msg("폴더를 만들 수 없습니다: %1").arg(p.folder)), e.Finish(false);
    Git git(p.folder);
    auto undo = [&]() {
        QDir(p.folder).removeRecursively();
        QFile::remove(p.map);
    };
    auto g = [&](const QStringList &args, QByteArray *out = nullptr) {
        const Git::Result r = git.Run(args);
        if (!r.Ok())
            e.Fail(Git::Describe(args, r));
        if (out)
            *out = r.out;
        return r.Ok();
    };
    bool ok = g({QStringLiteral("init"), QStringLiteral("-q")}) &&
        g({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    // The user's own identity when they have one; else one of the folder's own.
    if (ok && !git.Run({QStringLiteral("config"), QStringLiteral("user.email")}).Ok()) {
        const QString host = QSysInfo::machineHostName();
        ok = g({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Scrivel (%1)").arg(host)}) &&
            g({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("scrivel@%1").arg(host)});
    }
    ok = ok && g({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin")});
    QString branch;
    if (ok) {
        const Git::Result sym = git.Run({QStringLiteral("ls-remote"), QStringLiteral("--symref"),
                                         QStringLiteral("origin"), QStringLiteral("HEAD")});
        for (const QByteArray &l : sym.out.split('\n')) {
            if (l.startsWith("ref: refs/heads/") && l.endsWith("\tHEAD"))
                branch = QString::fromUtf8(l.mid(16, l.size() - 16 - 5));
        }
        if (branch.isEmpty() ||
            !git.Run({QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                      QStringLiteral("refs/remotes/origin/") + branch})
                 .Ok()) {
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
        ok = g({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-B"), branch,
                QStringLiteral("refs/remotes/origin/") + branch});
    } else if (ok) {
        ok = g({QStringLiteral("symbolic-ref"), QStringLiteral("HEAD"), QStringLiteral("refs/heads/main")});
    }
    // No git setting may rewrite a record's line ends.
    if (ok && !QFileInfo::exists(attributes)) {
        QString reason;
        ok = WholeFile::Write(attributes, "* -text\n", &reason) || e.Fail(reason);
        ok = ok && e.Commit(msg("줄 끝을 바꾸지 않습니다."));
    }
    if (!ok) {
        undo();
        return e.Finish(false);
    }
    return e.Finish(e.RunRound());
}

Outcome Round(const QString &dbPath)
{
    Engine e(Paths::For(dbPath));
    if (!Configured(dbPath))
        return e.Fail(msg("동기화 폴더가 없습니다. 먼저 scrivel-cli sync init 원격 으로 설정하세요.")), e.Finish(false);
    return e.Finish(e.RunRound());
}

Outcome Status(const QString &dbPath)
{
    Engine e(Paths::For(dbPath));
    if (!Configured(dbPath))
        return e.Fail(msg("동기화 폴더가 없습니다. 먼저 scrivel-cli sync init 원격 으로 설정하세요.")), e.Finish(false);
    return e.Finish(e.RunStatus());
}

} // namespace Sync
