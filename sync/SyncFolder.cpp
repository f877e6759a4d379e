/*
 * Wraps the sync folder's git repository: it reads commits' trees of record files, writes and
 * removes record files in the work tree, and commits, fetches, pushes and merges. Every failure
 * goes through Fail, which keeps the first message. Paths it will not handle are collected as
 * skipped, and changes it made by itself are collected as notices. Configure writes the folder's
 * own attributes and sparse-checkout, and KeepUnsafePathsOut rewrites the sparse-checkout before
 * each checkout, reset or fast-forward, so that paths too long and files too large are never
 * written. Recover waits for other git processes, then resets and cleans the work tree to the
 * synced commit.
 */
#include "sync/SyncFolder.h"
#include "platform/WholeFile.h"
#include "sync/RecordFile.h"
#include "store/UserText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sync {

namespace {

// The folder's attributes, above any .gitattributes the remote sends: git
// stores and checks out every file byte for byte.
const QByteArray OwnAttributes = "* -text !eol -crlf -ident -filter -working-tree-encoding\n";

// What lstat says a path is: 0 when there is nothing.
mode_t kindOf(const QString &path)
{
    // lstat rather than stat: a link is reported as a link and never followed.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

// A path of the tree that no file system here can create.
bool unsafePath(const QByteArray &path)
{
    // A whole path of 4000 bytes or more, or any part longer than MaxNameBytes, is kept out of the
    // work tree.
    if (path.size() >= 4000)
        return true;
    for (const QByteArray &part : path.split('/')) {
        if (part.size() > SyncFile::MaxNameBytes)
            return true;
    }
    return false;
}

// A path git takes into its index: no empty, "." or ".." part and no
// ".git" of any case (git refuses them all).
bool pathGitTakes(const QByteArray &path)
{
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == ".." || part.toLower() == ".git")
            return false;
    }
    return true;
}

// A path as a sparse-checkout pattern that matches it alone.
QByteArray literalPattern(const QByteArray &path)
{
    QByteArray out = "!/";
    for (char c : path) {
        if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || c == '!' || c == '#' || c == ' ')
            out += '\\';
        out += c;
    }
    return out + '\n';
}

// The object name git gives a file's bytes.
QString blobId(const QByteArray &bytes, bool sha256)
{
    // Git's object hashing: the header "blob <size>" and a NUL, then the bytes; SHA-256 for a
    // repository of that object format.
    QCryptographicHash hash(sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    hash.addData("blob " + QByteArray::number(bytes.size()) + '\0');
    hash.addData(bytes);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

SyncFolder::SyncFolder(const QString &folder) : folder_(folder), git_(folder) {}

QString SyncFolder::CommitSubject()
{
    return UserText::Msg("Scrivel 동기화: ");
}

QString SyncFolder::RecordsPath(const QString &id)
{
    return QStringLiteral("records/") + id + QStringLiteral(".md");
}

bool SyncFolder::Fail(const QString &message)
{
    if (error_.isEmpty())
        error_ = message;
    return false;
}

void SyncFolder::Skip(const QString &path, const QString &why)
{
    // Keyed by path, so a path skipped twice is listed once, with its latest reason.
    skipped_.insert(path, why);
}

QStringList SyncFolder::Skipped() const
{
    QStringList out;
    for (auto it = skipped_.cbegin(); it != skipped_.cend(); ++it)
        out << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
    // Sorted, so the list does not depend on the hash's order.
    out.sort();
    return out;
}

bool SyncFolder::Run(const QStringList &args, QByteArray *out)
{
    return Run(args, Git::TimeLimitMs, out);
}

bool SyncFolder::Run(const QStringList &args, const QByteArray &input)
{
    const Git::Result r = git_.Run(args, Git::TimeLimitMs, input);
    // A failed run becomes the folder's error through Fail, which returns false.
    return r.Ok() || Fail(Git::Describe(args, r));
}

bool SyncFolder::Run(const QStringList &args, int timeLimitMs, QByteArray *out)
{
    const Git::Result r = git_.Run(args, timeLimitMs);
    if (!r.Ok())
        return Fail(Git::Describe(args, r, timeLimitMs));
    if (out)
        *out = r.out;
    return true;
}

QString SyncFolder::RevParse(const QString &ref)
{
    // With ^{commit} and --verify, a name that is not a commit gives an empty result; -q keeps git
    // quiet about it.
    const Git::Result r = git_.Run({QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                                    ref + QStringLiteral("^{commit}")});
    return r.Ok() ? QString::fromLatin1(r.out.trimmed()) : QString();
}

bool SyncFolder::IsAncestor(const QString &ancestor, const QString &descendant)
{
    // Only the exit status counts, so an unknown commit also gives false.
    return git_.Run({QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), ancestor, descendant}).Ok();
}

QString SyncFolder::MergeBase(const QString &a, const QString &b)
{
    const Git::Result r = git_.Run({QStringLiteral("merge-base"), a, b});
    // Empty when the two have no common commit or either name is unknown.
    return r.Ok() ? QString::fromLatin1(r.out.trimmed()) : QString();
}

QString SyncFolder::Branch()
{
    // Looked up once and cached (FollowRemoteBranch updates it); a detached HEAD or a failed
    // lookup gives "main".
    if (branch_.isEmpty()) {
        const Git::Result r =
            git_.Run({QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")});
        branch_ = r.Ok() ? QString::fromUtf8(r.out.trimmed()) : QStringLiteral("main");
    }
    return branch_;
}

bool SyncFolder::ReadTree(const QString &commit, Tree *tree, Entries *entries)
{
    tree->clear();
    if (entries)
        entries->clear();
    if (commit.isEmpty())
        return true;
    QByteArray out;
    QStringList args{QStringLiteral("ls-tree"), QStringLiteral("-r"),          QStringLiteral("-l"),
                     QStringLiteral("-z"),      QStringLiteral("--full-tree"), commit};
    // Without ENTRIES only records/ is listed. With them, every entry of the commit is kept as its
    // mode and object, and only the records/ ones go on to the tree.
    if (!entries)
        args << QStringLiteral("--") << QStringLiteral("records");
    if (!Run(args, &out))
        return false;
    for (const QByteArray &entry : out.split('\0')) {
        // "<mode> <type> <object> <size>\t<path>"
        const qsizetype tab = entry.indexOf('\t');
        if (tab < 0)
            continue;
        // simplified() collapses the padding ls-tree -l puts before the size, so the head splits
        // into mode, type, object and size.
        const QList<QByteArray> head = entry.left(tab).simplified().split(' ');
        const QByteArray rawPath = entry.mid(tab + 1);
        if (head.size() != 4)
            continue;
        if (entries) {
            entries->insert(rawPath, head[0] + ' ' + head[2]);
            if (rawPath != "records" && !rawPath.startsWith("records/"))
                continue;
        }
        const QString path = QString::fromUtf8(rawPath);
        const QByteArray &mode = head[0];
        // 120000 is git's mode for a symbolic link and 160000 for a submodule; only regular blobs
        // with mode 100644 or 100755 get through.
        if (mode == "120000") {
            Skip(path, UserText::Msg("링크"));
            continue;
        }
        if (mode == "160000") {
            Skip(path, UserText::Msg("하위 모듈"));
            continue;
        }
        if (head[1] != "blob" || (mode != "100644" && mode != "100755")) {
            Skip(path, UserText::Msg("일반 파일이 아님"));
            continue;
        }
        // Index 8 is just past "records/"; a slash after it means a subfolder.
        if (!path.startsWith(QLatin1String("records/")) || path.indexOf(u'/', 8) >= 0) {
            Skip(path, UserText::Msg("records 폴더 바로 아래의 파일이 아님"));
            continue;
        }
        // The path less the 8 bytes of "records/" is the file name's length in bytes.
        if (rawPath.size() - 8 > SyncFile::MaxNameBytes) {
            Skip(path.left(60) + QStringLiteral("…"),
                 UserText::Msg("이름이 %1바이트보다 김").arg(SyncFile::MaxNameBytes));
            continue;
        }
        const QString id = SyncFile::IdOfFileName(path.mid(8));
        if (id.isEmpty()) {
            Skip(path, UserText::Msg("레코드 파일 이름이 아님"));
            continue;
        }
        if (head[3].toLongLong() > SyncFile::MaxFileBytes) {
            Skip(path, UserText::Msg("%1MB보다 큼").arg(SyncFile::MaxFileBytes / (1024 * 1024)));
            continue;
        }
        // The tree maps a record id to its blob's object name.
        tree->insert(id, QString::fromLatin1(head[2]));
    }
    return true;
}

bool SyncFolder::Blob(const QString &sha, QByteArray *bytes)
{
    QString reason;
    return git_.ReadObject(sha, bytes, &reason) || Fail(reason);
}

QString SyncFolder::FilePath(const QString &id) const
{
    return folder_ + u'/' + RecordsPath(id);
}

bool SyncFolder::EnsureRecordsFolder()
{
    const QString records = folder_ + QStringLiteral("/records");
    const mode_t kind = kindOf(records);
    if (kind == S_IFDIR)
        return true;
    // Something of the remote's (a link, a file) stands where our folder
    // belongs: it goes, and the folder's next commit holds ours.
    if (kind != 0 && ::unlink(QFile::encodeName(records).constData()) != 0)
        return Fail(UserText::Msg("records 폴더를 만들 수 없습니다: %1").arg(records));
    if (kind != 0)
        notices_ << UserText::Msg("동기화 폴더의 records가 폴더가 아니어서 새 폴더로 바꿨습니다.");
    // mkdir, not mkpath: the folder itself is expected to exist.
    if (!QDir().mkdir(records))
        return Fail(UserText::Msg("폴더를 만들 수 없습니다: %1").arg(records));
    return true;
}

bool SyncFolder::WriteRecordFile(const QString &id, const QByteArray &bytes, bool *written)
{
    // *written ends false only when the path is skipped as not a regular file; it is set before
    // the write, so it is also true when the write then fails.
    if (written)
        *written = false;
    if (!EnsureRecordsFolder())
        return false;
    const QString path = FilePath(id);
    const mode_t kind = kindOf(path);
    if (kind != 0 && kind != S_IFREG) {
        Skip(RecordsPath(id), UserText::Msg("일반 파일이 아님"));
        return true;
    }
    if (written)
        *written = true;
    if (kind == S_IFREG) {
        QFile cur(path);
        // A file that already holds these bytes is not rewritten.
        if (cur.size() == bytes.size() && cur.open(QIODevice::ReadOnly) && cur.readAll() == bytes)
            return true;
    }
    // Whole, through a file of our own beside it, but not forced to the disk
    // one by one: the folder is made again from git's objects after any
    // interruption (Recover).
    const QString part = folder_ + QStringLiteral("/records/.") + id + QStringLiteral(".md.part");
    const QByteArray partName = QFile::encodeName(part);
    ::unlink(partName.constData());
    // O_EXCL and O_NOFOLLOW make the open fail rather than write through anything already at the
    // part file's name.
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal is retried; a zero or negative count ends the loop with
        // ok false.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    // errno is saved before close can change it, so the message reports the write's error; after a
    // failed rename it reports the rename's.
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    // rename puts the new file in place of the old one in a single step.
    if (ok && ::rename(partName.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(partName.constData());
    return Fail(UserText::Msg("파일을 쓸 수 없습니다: %1 (%2)")
                    .arg(path, QString::fromLocal8Bit(strerror(ok ? errno : error))));
}

bool SyncFolder::RemoveRecordFile(const QString &id)
{
    const QString path = FilePath(id);
    const mode_t kind = kindOf(path);
    if (kind == 0)
        return true;
    // A link or folder under the record's name is left in place and listed as skipped.
    if (kind != S_IFREG) {
        Skip(RecordsPath(id), UserText::Msg("일반 파일이 아님"));
        return true;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Fail(
            UserText::Msg("파일을 지울 수 없습니다: %1 (%2)").arg(path, QString::fromLocal8Bit(strerror(errno))));
    return true;
}

bool SyncFolder::Commit(const QString &what)
{
    // Our record files are committed even when a .gitignore names them.
    if (!Run({QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("-f"), QStringLiteral("--"),
              QStringLiteral(".")}))
        return false;
    // diff --cached --quiet succeeds when nothing is staged.
    const Git::Result staged =
        git_.Run({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")});
    // During a merge a commit is made even with nothing staged, so that the merge commit records
    // the remote's commit as a parent.
    const bool merging = QFileInfo::exists(folder_ + QStringLiteral("/.git/MERGE_HEAD"));
    if (staged.Ok() && !merging)
        return true; // nothing to commit
    // Signing and hooks are turned off for this commit. The subject is CommitSubject plus the host
    // name, which OriginOf reads back as where a version came from.
    return Run({QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false"), QStringLiteral("commit"),
                QStringLiteral("-q"), QStringLiteral("--no-verify"), QStringLiteral("-m"),
                CommitSubject() + QSysInfo::machineHostName() + QStringLiteral("\n\n") + what});
}

bool SyncFolder::Holds(const QHash<QString, QByteArray> &files)
{
    if (files.isEmpty())
        return true;
    // Checks HEAD's tree against FILES: an empty value means the record must be absent, any other
    // value must match the blob id of its bytes.
    const QString head = Head();
    Tree tree;
    if (!ReadTree(head, &tree))
        return false;
    // A 64-character commit name means a SHA-256 repository, so the blob ids are hashed the same
    // way.
    const bool sha256 = head.size() == 64;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const bool gone = it.value().isEmpty();
        const auto found = tree.constFind(it.key());
        if (gone ? found == tree.cend() : (found != tree.cend() && *found == blobId(it.value(), sha256)))
            continue;
        return Fail(UserText::Msg("동기화 폴더의 커밋에 보낸 레코드가 그대로 들어가지 않았습니다: %1. 동기화 폴더의 "
                                  ".gitignore나 git 설정을 확인하세요.")
                        .arg(RecordsPath(it.key())));
    }
    return true;
}

bool SyncFolder::Configure()
{
    // Written whole each round: the remote cannot change it.
    const QString info = folder_ + QStringLiteral("/.git/info");
    // mkpath, since the info folder may be missing.
    QDir().mkpath(info);
    QString reason;
    QFile current(info + QStringLiteral("/attributes"));
    // Written only when its content differs.
    if (!(current.open(QIODevice::ReadOnly) && current.readAll() == OwnAttributes)) {
        current.close();
        if (!WholeFile::Write(info + QStringLiteral("/attributes"), OwnAttributes, &reason))
            return Fail(reason);
    }
    // Created only when missing; KeepUnsafePathsOut writes the full patterns later.
    if (!QFileInfo::exists(info + QStringLiteral("/sparse-checkout")) &&
        !WholeFile::Write(info + QStringLiteral("/sparse-checkout"), "/*\n", &reason))
        return Fail(reason);
    return true;
}

bool SyncFolder::KeepUnsafePathsOut(const QStringList &commits)
{
    QByteArray patterns = "/*\n";
    for (const QString &commit : commits) {
        if (commit.isEmpty())
            continue;
        QByteArray out;
        if (!Run({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), QStringLiteral("-l"),
                  QStringLiteral("--full-tree"), commit},
                 &out))
            return false;
        for (const QByteArray &entry : out.split('\0')) {
            // "<mode> <type> <object> <size>\t<path>"
            const qsizetype tab = entry.indexOf('\t');
            if (tab < 0)
                continue;
            const QByteArray path = entry.mid(tab + 1);
            if (unsafePath(path)) {
                patterns += literalPattern(path);
                Skip(QString::fromUtf8(path.left(60)) + QStringLiteral("…"),
                     UserText::Msg("이름이 %1바이트보다 김").arg(SyncFile::MaxNameBytes));
            } else if (entry.left(tab).simplified().split(' ').value(3).toLongLong() > SyncFile::MaxFileBytes) {
                // Never written out: no one reads it here.
                patterns += literalPattern(path);
            }
        }
    }
    const QString file = folder_ + QStringLiteral("/.git/info/sparse-checkout");
    QFile current(file);
    // Patterns that have not changed are not written again.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == patterns)
        return true;
    current.close();
    QString reason;
    return WholeFile::Write(file, patterns, &reason) || Fail(reason);
}

// A git of the user's or of a killed round still working in the folder:
// its lock files are its own until it ends.
bool SyncFolder::WaitForRunningGit()
{
    // Canonical, because /proc/<pid>/cwd gives a resolved path.
    const QString here = QFileInfo(folder_).canonicalFilePath();
    const auto running = [&]() {
        QList<qint64> pids;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            // This process itself is left out.
            if (!numeric || pid == qint64(::getpid()))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            // Matches each process whose command name starts with "git", git's helper programs
            // included.
            if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("git"))
                continue;
            const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(entry)).symLinkTarget();
            // Counts a process working in the folder or in any folder below it.
            if (!cwd.isEmpty() && (cwd == here || cwd.startsWith(here + u'/')))
                pids << pid;
        }
        return pids;
    };
    // Waits up to git's time limit, looking again every 100 ms.
    const QDeadlineTimer deadline(Git::TimeLimitMs);
    QList<qint64> pids = running();
    while (!pids.isEmpty()) {
        if (deadline.hasExpired())
            return Fail(
                UserText::Msg("동기화 폴더에서 git이 아직 실행 중입니다 (프로세스 %1). 끝난 뒤 다시 동기화하세요.")
                    .arg(pids.first()));
        QThread::msleep(100);
        pids = running();
    }
    return true;
}

bool SyncFolder::Recover(const QString &synced)
{
    if (!Configure() || !WaitForRunningGit())
        return false;
    // No git runs here any more: a lock left behind is a killed one's.
    QFile::remove(folder_ + QStringLiteral("/.git/index.lock"));
    // A folder with no commit and nothing synced has nothing to reset to.
    if (synced.isEmpty() && Head().isEmpty())
        return true;
    // Before the first sync the folder goes back to HEAD; after it, to the synced commit, which
    // must still exist.
    const QString target = synced.isEmpty() ? QStringLiteral("HEAD") : synced;
    if (!synced.isEmpty() && RevParse(synced).isEmpty())
        return Fail(UserText::Msg(
                        "동기화 폴더의 기록이 모음과 맞지 않습니다: %1 (모음이 마지막으로 맞춘 커밋 %2이(가) 없습니다)")
                        .arg(folder_, synced));
    // The sparse patterns are written before the reset, so the reset writes no unsafe path.
    if (!KeepUnsafePathsOut({target}))
        return false;
    // reset --hard drops staged and work-tree changes; clean -x also removes untracked and ignored
    // files, a left part file among them.
    return Run({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), target}) &&
        Run({QStringLiteral("clean"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-d"),
             QStringLiteral("-x")});
}

bool SyncFolder::FollowRemoteBranch(int timeLimitMs)
{
    // Nothing to follow while the remote still has our branch.
    if (!RevParse(RemoteRef()).isEmpty())
        return true;
    // Our branch is gone on the remote: deleted, or renamed with the
    // remote's default branch. A renamed one is followed.
    const Git::Result sym = git_.Run(
        {QStringLiteral("ls-remote"), QStringLiteral("--symref"), QStringLiteral("origin"), QStringLiteral("HEAD")},
        timeLimitMs);
    if (!sym.Ok())
        return Fail(Git::Describe({QStringLiteral("ls-remote")}, sym, timeLimitMs));
    QString remoteDefault;
    for (const QByteArray &l : sym.out.split('\n')) {
        // From a line "ref: refs/heads/<name>\tHEAD", the 16-byte prefix and the 5 bytes of
        // "\tHEAD" are cut; e.g. "ref: refs/heads/trunk\tHEAD" gives "trunk".
        if (l.startsWith("ref: refs/heads/") && l.endsWith("\tHEAD"))
            remoteDefault = QString::fromUtf8(l.mid(16, l.size() - 16 - 5));
    }
    const QString old = Branch();
    // The branch is followed only when the remote names a different default branch and the fetch
    // brought it.
    if (remoteDefault.isEmpty() || remoteDefault == old ||
        RevParse(QStringLiteral("refs/remotes/origin/") + remoteDefault).isEmpty())
        return true; // the push makes the branch again
    // -M renames our branch even over an existing branch of that name.
    if (!Run({QStringLiteral("branch"), QStringLiteral("-M"), remoteDefault}))
        return false;
    branch_ = remoteDefault;
    notices_
        << UserText::Msg("원격 저장소의 브랜치 %1이(가) %2(으)로 바뀌어 %2을(를) 따라갑니다.").arg(old, remoteDefault);
    return true;
}

bool SyncFolder::Fetch(int timeLimitMs)
{
    // --prune drops remote branches deleted there, so RemoteRef no longer resolves once ours is
    // gone.
    return Run({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("--prune"), QStringLiteral("origin")},
               timeLimitMs) &&
        FollowRemoteBranch(timeLimitMs);
}

bool SyncFolder::Push(int timeLimitMs)
{
    const QString head = Head();
    // Nothing to push when the remote's branch already is HEAD.
    if (head == RevParse(RemoteRef()))
        return true;
    return Run({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"),
                QStringLiteral("HEAD:refs/heads/") + Branch()},
               timeLimitMs);
}

bool SyncFolder::CheckOutBranch(const QString &branch, const QString &start)
{
    // -B makes the branch, or resets it, at START; the sparse patterns come first so the checkout
    // writes nothing unsafe.
    return KeepUnsafePathsOut({start}) &&
        Run({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-B"), branch, start});
}

bool SyncFolder::FastForward(const QString &theirs)
{
    // Only a fast-forward; a diverged history fails.
    return KeepUnsafePathsOut({theirs}) &&
        Run({QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--ff-only"), theirs});
}

bool SyncFolder::StartMerge(const QString &theirs)
{
    // With -s ours and --no-commit, the merge keeps our tree and records the remote's commit, so
    // the next Commit gets both parents. --allow-unrelated-histories lets a folder with a separate
    // history merge.
    return Run({QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false"), QStringLiteral("merge"),
                QStringLiteral("-q"), QStringLiteral("--no-ff"), QStringLiteral("--no-commit"),
                QStringLiteral("--no-verify"), QStringLiteral("-s"), QStringLiteral("ours"),
                QStringLiteral("--allow-unrelated-histories"), theirs});
}

bool SyncFolder::RemoveWorkTreeFile(const QByteArray &path)
{
    // Only a file reached through real folders of the work tree: nothing
    // through a link is removed.
    QByteArray at = QFile::encodeName(folder_);
    const QList<QByteArray> parts = path.split('/');
    // Each part but the last must be a real folder and the last a regular file; anything else, or
    // nothing, is left as it is and counts as done.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        at += '/' + parts[i];
        struct stat st;
        if (::lstat(at.constData(), &st) != 0)
            return true;
        if (i + 1 < parts.size() ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            return true;
    }
    // ENOENT counts as done: the file is already gone.
    if (::unlink(at.constData()) == 0 || errno == ENOENT)
        return true;
    return Fail(UserText::Msg("파일을 지울 수 없습니다: %1 (%2)")
                    .arg(QFile::decodeName(at), QString::fromLocal8Bit(strerror(errno))));
}

// Takes the remote's changes to paths other than its record files. Each path the base or the
// remote has, that our side left as in the base and the remote changed, is staged from the remote
// or removed. Paths only in our entries stay ours.
bool SyncFolder::TakeTheirOtherEntries(const Entries &baseEntries, const Entries &ourEntries,
                                       const Entries &theirEntries, const Tree &ours, const Tree &theirRecords)
{
    QSet<QByteArray> ourRecords, remoteRecords;
    for (auto it = ours.cbegin(); it != ours.cend(); ++it)
        ourRecords.insert(RecordsPath(it.key()).toUtf8());
    for (auto it = theirRecords.cbegin(); it != theirRecords.cend(); ++it)
        remoteRecords.insert(RecordsPath(it.key()).toUtf8());
    QSet<QByteArray> paths;
    for (const auto *entries : {&baseEntries, &theirEntries}) {
        for (auto it = entries->cbegin(); it != entries->cend(); ++it)
            paths.insert(it.key());
    }
    QList<QByteArray> taken;
    QSet<QByteArray> gone;
    for (const QByteArray &path : std::as_const(paths)) {
        // Record files on the remote's side are the round's plan's, and
        // records/ is always our folder.
        if (remoteRecords.contains(path) || path == "records" || !pathGitTakes(path))
            continue;
        const QByteArray theirEntry = theirEntries.value(path);
        // A record of ours the remote deleted: the plan's too.
        if (ourRecords.contains(path) && theirEntry.isEmpty())
            continue;
        // Ours changed since the base, or theirs did not: the path stays as we have it. Entries
        // compare as mode plus object.
        if (ourEntries.value(path) != baseEntries.value(path) || theirEntry == baseEntries.value(path))
            continue;
        if (theirEntry.isEmpty())
            gone.insert(path);
        else
            taken.append(path);
    }
    // An entry where HEAD keeps a folder, or under a file HEAD keeps, would
    // replace what HEAD holds there: git's index takes one or the other.
    QSet<QByteArray> ourFolders{"records"};
    for (auto it = ourEntries.cbegin(); it != ourEntries.cend(); ++it) {
        // Every folder above each of our paths; e.g. a/b/c adds a and a/b.
        for (qsizetype i = it.key().indexOf('/'); i >= 0; i = it.key().indexOf('/', i + 1))
            ourFolders.insert(it.key().left(i));
    }
    const auto clashes = [&](const QByteArray &path) {
        if (ourFolders.contains(path))
            return true;
        for (qsizetype i = path.indexOf('/'); i >= 0; i = path.indexOf('/', i + 1)) {
            // A file of ours where the path needs a folder clashes, unless that file is being
            // removed.
            if (ourEntries.contains(path.left(i)) && !gone.contains(path.left(i)))
                return true;
        }
        return false;
    };
    QByteArray staged, kept, removed;
    for (const QByteArray &path : std::as_const(gone))
        removed += ":(literal)" + path + '\0';
    for (const QByteArray &path : std::as_const(taken)) {
        if (clashes(path))
            continue;
        // An --index-info line: mode and object, a tab, then the path, ended by a NUL.
        staged += theirEntries.value(path) + '\t' + path + '\0';
        kept += path + '\0';
        // Our copy in the work tree goes: git would take it back into the
        // index (it clears the skip-worktree bit of a file that is there).
        if (!RemoveWorkTreeFile(path))
            return false;
    }
    if (!removed.isEmpty() &&
        !Run({QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("--sparse"),
              QStringLiteral("--ignore-unmatch"), QStringLiteral("--pathspec-from-file=-"),
              QStringLiteral("--pathspec-file-nul")},
             removed))
        return false;
    if (staged.isEmpty())
        return true;
    // Staged with the skip-worktree bit: nothing of them is written here, and
    // the commit takes them as staged.
    return Run({QStringLiteral("update-index"), QStringLiteral("-z"), QStringLiteral("--index-info")}, staged) &&
        Run({QStringLiteral("update-index"), QStringLiteral("-z"), QStringLiteral("--skip-worktree"),
             QStringLiteral("--stdin")},
            kept);
}

QString SyncFolder::OriginOf(const QString &commit, const QString &id)
{
    // The last commit up to COMMIT that touched the record's file: its subject, author and author
    // date, split by the 0x1f separator.
    const Git::Result r =
        git_.Run({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s%x1f%an%x1f%aI"), commit,
                  QStringLiteral("--"), RecordsPath(id)});
    const QList<QByteArray> parts = r.out.trimmed().split('\x1f');
    // With no author a fixed text stands in; a subject made by CommitSubject gives the host name
    // that follows it instead.
    QString where = parts.value(1).isEmpty() ? UserText::Msg("다른 컴퓨터") : QString::fromUtf8(parts.value(1));
    const QString subject = QString::fromUtf8(parts.value(0));
    if (subject.startsWith(CommitSubject()))
        where = subject.mid(CommitSubject().size());
    const QDateTime when = QDateTime::fromString(QString::fromUtf8(parts.value(2)), Qt::ISODate);
    // An unreadable date gives a fixed text instead of a time.
    const QString at = when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      : UserText::Msg("알 수 없는 때");
    return UserText::Msg("[충돌] 이 레코드는 %1에서 %2에 고친 내용입니다. 같은 레코드를 이 컴퓨터에서도 고쳐서 두 "
                         "내용을 모두 남겼습니다. 비교해서 하나로 정리하세요.")
        .arg(where, at);
}

} // namespace Sync
