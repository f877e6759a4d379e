#include "store/Backup.h"
#include "store/UserText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Backup {

using UserText::Msg;

namespace {

// Pages copied per step; between steps the source is unlocked.
constexpr int PagesPerStep = 256;

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// Removes a temporary copy together with any journal SQLite left beside it.
void removeTemporary(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// The hidden name of a copy under way: ".<dest's name>." and six letters.
QString temporaryPrefix(const QFileInfo &dest)
{
    return QStringLiteral(".") + dest.fileName() + u'.';
}

// Removes what a copy to dest that was killed left behind: its temporary
// copy and that copy's journal. A temporary copy still locked belongs to a
// copy under way and stays.
void removeStaleTemporaries(const QFileInfo &dest)
{
    const QString prefix = temporaryPrefix(dest);
    const QDir folder(dest.absolutePath());
    static const QRegularExpression tail(QStringLiteral("^[A-Za-z0-9]{6}(-journal)?$"));
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || !tail.match(QStringView(name).mid(prefix.size())).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        const QFileInfo f(path);
        if (f.isSymLink() || !f.isFile())
            continue;
        const QString copy = name.endsWith(QStringLiteral("-journal")) ? path.chopped(8) : path;
        const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            if (inUse)
                continue;
        }
        QFile::remove(path);
    }
}

// Copies every page of source into the open destination connection.
bool copyPages(sqlite3 *src, sqlite3 *dst, int busyTimeoutMs, QString *reason)
{
    sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b) {
        setReason(reason, QString::fromUtf8(sqlite3_errmsg(dst)));
        return false;
    }
    QElapsedTimer waited;
    bool waiting = false;
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(b, PagesPerStep);
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_OK) {
            waiting = false;
            continue;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!waiting) {
                waiting = true;
                waited.start();
            }
            if (waited.elapsed() >= busyTimeoutMs)
                break;
            sqlite3_sleep(20);
            continue;
        }
        break;
    }
    sqlite3_backup_finish(b);
    if (rc == SQLITE_DONE)
        return true;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        setReason(reason, Msg(UserText::DatabaseBusy));
    else
        setReason(reason, QString::fromUtf8(sqlite3_errstr(rc)));
    return false;
}

} // namespace

bool Copy(const QString &source, const QString &dest, bool replace, int busyTimeoutMs, QString *reason)
{
    if (!QFileInfo(source).isFile()) {
        setReason(reason, Msg("데이터베이스 파일이 없습니다: %1").arg(source));
        return false;
    }
    const QFileInfo destInfo(dest);
    if (destInfo.isSymLink()) {
        setReason(reason, Msg("심볼릭 링크를 통해서는 쓰지 않습니다: %1").arg(dest));
        return false;
    }
    if (destInfo.exists() && !replace) {
        setReason(reason, Msg("파일이 이미 있습니다: %1").arg(dest));
        return false;
    }
    if (destInfo.exists() && !destInfo.isFile()) {
        setReason(reason, Msg("파일이 아닙니다: %1").arg(dest));
        return false;
    }

    removeStaleTemporaries(destInfo);

    // A unique empty file beside dest; an empty file is an empty database.
    // It stays open and locked until the copy ends, which tells a later
    // copy that it is not left over.
    QTemporaryFile t(destInfo.absolutePath() + u'/' + temporaryPrefix(destInfo) + QStringLiteral("XXXXXX"));
    t.setAutoRemove(false);
    if (!t.open()) {
        setReason(reason, Msg("백업 파일을 만들 수 없습니다: %1 (%2)").arg(dest, t.errorString()));
        return false;
    }
    const QString temp = t.fileName();
    ::flock(t.handle(), LOCK_EX | LOCK_NB);

    sqlite3 *src = nullptr;
    sqlite3 *dst = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        setReason(reason,
                  Msg("데이터베이스를 열 수 없습니다: %1 (%2)").arg(source, QString::fromUtf8(sqlite3_errmsg(src))));
    } else if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &dst, SQLITE_OPEN_READWRITE, nullptr) !=
               SQLITE_OK) {
        setReason(reason,
                  Msg("백업 파일을 만들 수 없습니다: %1 (%2)").arg(dest, QString::fromUtf8(sqlite3_errmsg(dst))));
    } else {
        // The step loop alone waits for another connection's lock: a busy
        // handler as well would wait once inside each step and again in
        // the loop, twice the time the caller allows.
        QString why;
        ok = copyPages(src, dst, busyTimeoutMs, &why);
        if (!ok)
            setReason(reason, Msg("백업하지 못했습니다: %1 (%2)").arg(dest, why));
    }
    sqlite3_close_v2(src);
    if (dst && sqlite3_close(dst) != SQLITE_OK && ok) {
        setReason(reason, Msg("백업 파일을 닫지 못했습니다: %1").arg(dest));
        ok = false;
    }
    if (ok) {
        // The file is complete and synced by the engine; now it takes the
        // name. Without replace, a hard link claims the name only if it is
        // still free.
        const QByteArray from = QFile::encodeName(temp);
        const QByteArray to = QFile::encodeName(dest);
        int rc = 0;
        if (replace) {
            rc = std::rename(from.constData(), to.constData());
        } else {
            rc = ::link(from.constData(), to.constData());
            if (rc != 0 && errno != EEXIST && !QFileInfo::exists(dest))
                rc = std::rename(from.constData(), to.constData());
        }
        if (rc != 0) {
            setReason(reason,
                      errno == EEXIST ? Msg("파일이 이미 있습니다: %1").arg(dest)
                                      : Msg("백업 파일을 저장하지 못했습니다: %1 (%2)")
                                            .arg(dest, QString::fromLocal8Bit(std::strerror(errno))));
            ok = false;
        }
    }
    removeTemporary(temp);
    return ok;
}

QString DailyFolder(const QString &dbPath)
{
    return QFileInfo(dbPath).absolutePath() + u'/' + QString::fromLatin1(DailyFolderName);
}

QString DailyFileName(const QDate &day)
{
    return QStringLiteral("Scrivel-%1.rdb").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

DailyResult Daily(const QString &dbPath, const QDate &today, QString *reason)
{
    if (!QFileInfo(dbPath).isFile())
        return DailyResult::NoDatabase;
    const QString folder = DailyFolder(dbPath);
    const QString target = folder + u'/' + DailyFileName(today);
    if (QFileInfo::exists(target))
        return DailyResult::AlreadyMade;
    if (!QDir().mkpath(folder)) {
        setReason(reason, Msg("폴더를 만들 수 없습니다: %1").arg(folder));
        return DailyResult::Failed;
    }
    if (!Copy(dbPath, target, false, 1000, reason))
        return DailyResult::Failed;

    // Only the copies this rotation could have made are candidates: plain
    // files named after a real date, no later than today; today's copy is
    // the newest of them, so it always stays. A later date (a clock set
    // back) is left alone and takes no place among the seven.
    QList<QDate> days;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = f.fileName();
        if (f.isSymLink() || !f.isFile() || !name.startsWith(QStringLiteral("Scrivel-")))
            continue;
        const QDate day = QDate::fromString(name.mid(8, 10), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid() || name != DailyFileName(day) || day > today)
            continue;
        days << day;
    }
    std::sort(days.begin(), days.end(), std::greater<QDate>());
    for (qsizetype i = DailyKeep; i < days.size(); ++i) {
        if (days.at(i) != today)
            QFile::remove(folder + u'/' + DailyFileName(days.at(i)));
    }
    return DailyResult::Made;
}

} // namespace Backup
