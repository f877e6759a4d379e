#include "sync/SyncFolder.h"
#include "platform/WholeFile.h"
#include "sync/RecordFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace Sync {

SyncFolder::SyncFolder(const QString &folder) : folder_(folder), git_(folder) {}

QString SyncFolder::CommitSubject()
{
    return QString::fromUtf8("Scrivel 동기화: ");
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

bool SyncFolder::Run(const QStringList &args, QByteArray *out)
{
    const Git::Result r = git_.Run(args);
    if (!r.Ok())
        return Fail(Git::Describe(args, r));
    if (out)
        *out = r.out;
    return true;
}

QString SyncFolder::RevParse(const QString &ref)
{
    const Git::Result r = git_.Run({QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                                    ref + QStringLiteral("^{commit}")});
    return r.Ok() ? QString::fromLatin1(r.out.trimmed()) : QString();
}

bool SyncFolder::IsAncestor(const QString &ancestor, const QString &descendant)
{
    return git_.Run({QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), ancestor, descendant}).Ok();
}

QString SyncFolder::MergeBase(const QString &a, const QString &b)
{
    const Git::Result r = git_.Run({QStringLiteral("merge-base"), a, b});
    return r.Ok() ? QString::fromLatin1(r.out.trimmed()) : QString();
}

QString SyncFolder::Branch()
{
    if (branch_.isEmpty()) {
        const Git::Result r =
            git_.Run({QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")});
        branch_ = r.Ok() ? QString::fromUtf8(r.out.trimmed()) : QStringLiteral("main");
    }
    return branch_;
}

bool SyncFolder::ReadTree(const QString &commit, Tree *tree)
{
    tree->clear();
    if (commit.isEmpty())
        return true;
    QByteArray out;
    if (!Run({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), commit, QStringLiteral("--"),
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
            tree->insert(id, QString::fromLatin1(head[2]));
    }
    return true;
}

bool SyncFolder::Blob(const QString &sha, QByteArray *bytes)
{
    return Run({QStringLiteral("cat-file"), QStringLiteral("blob"), sha}, bytes);
}

QString SyncFolder::FilePath(const QString &id) const
{
    return folder_ + u'/' + RecordsPath(id);
}

bool SyncFolder::WriteRecordFile(const QString &id, const QByteArray &bytes)
{
    QFile cur(FilePath(id));
    if (cur.open(QIODevice::ReadOnly) && cur.readAll() == bytes)
        return true;
    cur.close();
    QDir().mkpath(folder_ + QStringLiteral("/records"));
    QString reason;
    if (!WholeFile::Write(FilePath(id), bytes, &reason))
        return Fail(reason);
    return true;
}

bool SyncFolder::RemoveRecordFile(const QString &id)
{
    QFile f(FilePath(id));
    if (f.exists() && !f.remove())
        return Fail(QString::fromUtf8("파일을 지울 수 없습니다: %1 (%2)").arg(f.fileName(), f.errorString()));
    return true;
}

bool SyncFolder::ReadRecordFile(const QString &id, QByteArray *bytes)
{
    QFile file(FilePath(id));
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QString::fromUtf8("파일을 읽을 수 없습니다: %1 (%2)").arg(file.fileName(), file.errorString()));
    *bytes = file.readAll();
    return true;
}

bool SyncFolder::Commit(const QString &what)
{
    if (!Run({QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), QStringLiteral(".")}))
        return false;
    const Git::Result staged =
        git_.Run({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")});
    const bool merging = QFileInfo::exists(folder_ + QStringLiteral("/.git/MERGE_HEAD"));
    if (staged.Ok() && !merging)
        return true; // nothing to commit
    return Run({QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false"), QStringLiteral("commit"),
                QStringLiteral("-q"), QStringLiteral("--no-verify"), QStringLiteral("-m"),
                CommitSubject() + QSysInfo::machineHostName() + QStringLiteral("\n\n") + what});
}

bool SyncFolder::Recover(const QString &synced)
{
    QFile::remove(folder_ + QStringLiteral("/.git/index.lock"));
    if (synced.isEmpty() && Head().isEmpty())
        return true;
    const QStringList reset{QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                            synced.isEmpty() ? QStringLiteral("HEAD") : synced};
    const Git::Result r = git_.Run(reset);
    if (!r.Ok()) {
        if (r.ran && !synced.isEmpty())
            return Fail(QString::fromUtf8("동기화 폴더의 기록이 모음과 맞지 않습니다: %1 (%2)")
                            .arg(folder_, Git::Describe(reset, r)));
        return Fail(Git::Describe(reset, r));
    }
    return Run({QStringLiteral("clean"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-d")});
}

bool SyncFolder::Fetch()
{
    return Run({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin")});
}

bool SyncFolder::Push()
{
    const QString head = Head();
    if (head == RevParse(RemoteRef()))
        return true;
    return Run({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"),
                QStringLiteral("HEAD:refs/heads/") + Branch()});
}

bool SyncFolder::FastForward(const QString &theirs)
{
    return Run({QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--ff-only"), theirs});
}

bool SyncFolder::StartMerge(const QString &theirs)
{
    return Run({QStringLiteral("-c"), QStringLiteral("commit.gpgSign=false"), QStringLiteral("merge"),
                QStringLiteral("-q"), QStringLiteral("--no-ff"), QStringLiteral("--no-commit"),
                QStringLiteral("--no-verify"), QStringLiteral("-s"), QStringLiteral("ours"),
                QStringLiteral("--allow-unrelated-histories"), theirs});
}

QString SyncFolder::OriginOf(const QString &commit, const QString &id)
{
    const Git::Result r =
        git_.Run({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s%x1f%an%x1f%aI"), commit,
                  QStringLiteral("--"), RecordsPath(id)});
    const QList<QByteArray> parts = r.out.trimmed().split('\x1f');
    QString where = parts.value(1).isEmpty() ? QString::fromUtf8("다른 컴퓨터") : QString::fromUtf8(parts.value(1));
    const QString subject = QString::fromUtf8(parts.value(0));
    if (subject.startsWith(CommitSubject()))
        where = subject.mid(CommitSubject().size());
    const QDateTime when = QDateTime::fromString(QString::fromUtf8(parts.value(2)), Qt::ISODate);
    const QString at = when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      : QString::fromUtf8("알 수 없는 때");
    return QString::fromUtf8("[충돌] 이 레코드는 %1에서 %2에 고친 내용입니다. 같은 레코드를 이 컴퓨터에서도 고쳐서 두 "
                             "내용을 모두 남겼습니다. 비교해서 하나로 정리하세요.")
        .arg(where, at);
}

} // namespace Sync
