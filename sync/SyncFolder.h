#pragma once
// The sync folder: a git repository of record files (records/<id>.md,
// sync/RecordFile.h) and the operations a round needs on it, each through
// the user's own git (sync/Git.h).
// Errors: calls return false and Error() says why, in the user's words.
#include "sync/Git.h"

#include <QHash>
#include <QString>

namespace Sync {

// The record files of a commit: identifier -> blob.
using Tree = QHash<QString, QString>;

class SyncFolder {
public:
    explicit SyncFolder(const QString &folder);

    const QString &Path() const { return folder_; }
    const Git &Runner() const { return git_; }

    // Runs a git command; a failure becomes Error().
    bool Run(const QStringList &args, QByteArray *out = nullptr);

    // The commit REF names; empty when there is none.
    QString RevParse(const QString &ref);
    QString Head() { return RevParse(QStringLiteral("HEAD")); }
    bool IsAncestor(const QString &ancestor, const QString &descendant);
    QString MergeBase(const QString &a, const QString &b);
    // The branch HEAD names; the remote's branch of the same name is merged.
    QString Branch();
    QString RemoteRef() { return QStringLiteral("refs/remotes/origin/") + Branch(); }

    bool ReadTree(const QString &commit, Tree *tree);
    bool Blob(const QString &sha, QByteArray *bytes);

    QString FilePath(const QString &id) const;
    bool WriteRecordFile(const QString &id, const QByteArray &bytes);
    bool RemoveRecordFile(const QString &id);
    // nullopt in *bytes' place is left to the caller: reading fails only when the file cannot be read.
    bool ReadRecordFile(const QString &id, QByteArray *bytes);

    // Commits every change of the work tree; nothing when there is none
    // (unless a merge is under way).
    bool Commit(const QString &what);
    // Starts from the commit that matches the collection (SYNCED, or HEAD
    // when there is none yet): whatever a round left behind after it is
    // made again from there.
    bool Recover(const QString &synced);
    bool Fetch();
    bool Push();
    // Merges THEIRS as a fast-forward.
    bool FastForward(const QString &theirs);
    // Starts a merge of THEIRS that keeps HEAD's files, for the round to
    // settle file by file and then commit.
    bool StartMerge(const QString &theirs);
    // Where and when COMMIT's version of record ID was written.
    QString OriginOf(const QString &commit, const QString &id);

    const QString &Error() const { return error_; }
    void ClearError() { error_.clear(); }
    bool Fail(const QString &message);

    // The subject of the commits a round makes.
    static QString CommitSubject();
    static QString RecordsPath(const QString &id);

private:
    QString folder_;
    Git git_;
    QString branch_;
    QString error_;
};

} // namespace Sync
