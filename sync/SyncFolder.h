#pragma once
// The sync folder: a git repository of record files (records/<id>.md,
// sync/RecordFile.h) and the operations a round needs on it, each through
// the user's own git (sync/Git.h).
//
// Whatever arrives from the remote is untrusted. Only regular files named
// records/<id>.md of at most RecordFile::MaxFileBytes are records; a link,
// a submodule, a folder, an over-long name or an over-large file there is
// skipped, named in Skipped(), and left in the folder's history as the
// remote has it. Record files are read from git's objects, never through
// the work tree, and written only over regular files of that name; records/
// is always a real folder of ours. git writes no link into the work tree
// and no path it cannot create (such paths are kept out of the work tree by
// the folder's sparse-checkout list), and no attribute from the remote
// changes how git stores a file (.git/info/attributes).
// Errors: calls return false and Error() says why, in the user's words.
#include "sync/Git.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Sync {

// The record files of a commit: identifier -> blob.
using Tree = QHash<QString, QString>;
// Every entry of a commit: path -> "<mode> <object>".
using Entries = QHash<QByteArray, QByteArray>;

class SyncFolder {
public:
    explicit SyncFolder(const QString &folder);

    const QString &Path() const { return folder_; }
    const Git &Runner() const { return git_; }

    // Runs a git command; a failure becomes Error().
    bool Run(const QStringList &args, QByteArray *out = nullptr);
    bool Run(const QStringList &args, int timeLimitMs, QByteArray *out = nullptr);
    // With INPUT on git's standard input.
    bool Run(const QStringList &args, const QByteArray &input);

    // The commit REF names; empty when there is none.
    QString RevParse(const QString &ref);
    QString Head() { return RevParse(QStringLiteral("HEAD")); }
    bool IsAncestor(const QString &ancestor, const QString &descendant);
    QString MergeBase(const QString &a, const QString &b);
    // The branch HEAD names; the remote's branch of the same name is merged.
    QString Branch();
    QString RemoteRef() { return QStringLiteral("refs/remotes/origin/") + Branch(); }

    // The record files of COMMIT; what is skipped is added to Skipped().
    // With ENTRIES, also every entry of the commit.
    bool ReadTree(const QString &commit, Tree *tree, Entries *entries = nullptr);
    // A record file's bytes from git's objects.
    bool Blob(const QString &sha, QByteArray *bytes);

    QString FilePath(const QString &id) const;
    // Writes a record file; a path the remote took with something other
    // than a regular file is left as it is and named in Skipped().
    bool WriteRecordFile(const QString &id, const QByteArray &bytes, bool *written = nullptr);
    bool RemoveRecordFile(const QString &id);

    // Commits every change of the work tree (our record files always, even
    // when a .gitignore names them); nothing when there is none (unless a
    // merge is under way).
    bool Commit(const QString &what);
    // Whether HEAD holds exactly these record files (id -> bytes; empty
    // bytes: the file is gone); a failure names the first that differs.
    bool Holds(const QHash<QString, QByteArray> &files);
    // Makes the folder's own settings hold (attributes, sparse-checkout
    // list), then starts from the commit that matches the collection
    // (SYNCED, or HEAD when there is none yet): whatever a round left behind
    // after it is made again from there. A git still running in the folder
    // (a killed round's) is waited for, and its lock is never removed.
    bool Recover(const QString &synced);
    // Fetches the remote's branches; a branch deleted there is dropped here
    // too, and a renamed default branch is followed (Notices() says so).
    bool Fetch(int timeLimitMs = Git::TimeLimitMs);
    bool Push(int timeLimitMs = Git::TimeLimitMs);
    // Makes BRANCH start at START and checks it out.
    bool CheckOutBranch(const QString &branch, const QString &start);
    // Merges THEIRS as a fast-forward.
    bool FastForward(const QString &theirs);
    // Starts a merge of THEIRS that keeps HEAD's files, for the round to
    // settle file by file and then commit.
    bool StartMerge(const QString &theirs);
    // In a merge begun by StartMerge, with every entry of the common
    // ancestor, HEAD and the remote's commit (ReadTree): every entry that is
    // a record file on neither side (what ReadTree skips or never lists:
    // links, submodules, over-large files, over-long names, files outside
    // records/) is merged as git would, by taking the remote's change where
    // HEAD kept the base's entry, so the merge commit leaves the remote's
    // entries as they are. A record file the remote replaced with such an
    // entry takes it too when HEAD kept the base's record (the round's plan
    // has removed ours). Entries taken are staged only, never written into
    // the work tree.
    bool TakeTheirOtherEntries(const Entries &base, const Entries &ours, const Entries &theirs, const Tree &ourRecords,
                               const Tree &theirRecords);
    // Where and when COMMIT's version of record ID was written.
    QString OriginOf(const QString &commit, const QString &id);
    // Sets up the folder's own settings in a new repository.
    bool Configure();

    const QString &Error() const { return error_; }
    void ClearError() { error_.clear(); }
    bool Fail(const QString &message);
    // Entries of records/ that are not records, as "path (why)".
    QStringList Skipped() const;
    const QStringList &Notices() const { return notices_; }

    // The subject of the commits a round makes.
    static QString CommitSubject();
    static QString RecordsPath(const QString &id);

private:
    bool EnsureRecordsFolder();
    // Removes PATH's regular file from the work tree, if it is there.
    bool RemoveWorkTreeFile(const QByteArray &path);
    bool WaitForRunningGit();
    // Keeps the paths of COMMITS that no file system can hold, and files
    // over the size limit, out of the work tree.
    bool KeepUnsafePathsOut(const QStringList &commits);
    bool FollowRemoteBranch(int timeLimitMs);
    void Skip(const QString &path, const QString &why);

    QString folder_;
    Git git_;
    QString branch_;
    QString error_;
    QHash<QString, QString> skipped_;
    QStringList notices_;
};

} // namespace Sync
