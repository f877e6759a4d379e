#include "store/Backup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace Backup {

namespace {

// Pages copied per step; between steps the source is unlocked.
constexpr int PagesPerStep = 256;

QString msg(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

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
        setReason(reason, msg("데이터베이스가 다른 프로그램에서 사용 중입니다."));
    else
        setReason(reason, QString::fromUtf8(sqlite3_errstr(rc)));
    return false;
}

} // namespace

bool Copy(const QString &source, const QString &dest, bool replace, int busyTimeoutMs, QString *reason)
{
    if (!QFileInfo(source).isFile()) {
        setReason(reason, msg("데이터베이스 파일이 없습니다: %1").arg(source));
        return false;
    }
    const QFileInfo destInfo(dest);
    if (destInfo.exists() && !replace) {
        setReason(reason, msg("파일이 이미 있습니다: %1").arg(dest));
        return false;
    }
    if (destInfo.exists() && !destInfo.isFile()) {
        setReason(reason, msg("파일이 아닙니다: %1").arg(dest));
        return false;
    }

    // A unique empty file beside dest; an empty file is an empty database.
    QString temp;
    {
        QTemporaryFile t(destInfo.absolutePath() + QStringLiteral("/.") + destInfo.fileName() +
                         QStringLiteral(".XXXXXX"));
        t.setAutoRemove(false);
        if (!t.open()) {
            setReason(reason, msg("백업 파일을 만들 수 없습니다: %1 (%2)").arg(dest, t.errorString()));
            return false;
        }
        temp = t.fileName();
    }

    sqlite3 *src = nullptr;
    sqlite3 *dst = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        setReason(reason,
                  msg("데이터베이스를 열 수 없습니다: %1 (%2)").arg(source, QString::fromUtf8(sqlite3_errmsg(src))));
    } else if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &dst, SQLITE_OPEN_READWRITE, nullptr) !=
               SQLITE_OK) {
        setReason(reason,
                  msg("백업 파일을 만들 수 없습니다: %1 (%2)").arg(dest, QString::fromUtf8(sqlite3_errmsg(dst))));
    } else {
        sqlite3_busy_timeout(src, busyTimeoutMs);
        QString why;
        ok = copyPages(src, dst, busyTimeoutMs, &why);
        if (!ok)
            setReason(reason, msg("백업하지 못했습니다: %1").arg(why));
    }
    sqlite3_close_v2(src);
    if (dst && sqlite3_close(dst) != SQLITE_OK && ok) {
        setReason(reason, msg("백업 파일을 닫지 못했습니다: %1").arg(dest));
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
                      errno == EEXIST ? msg("파일이 이미 있습니다: %1").arg(dest)
                                      : msg("백업 파일을 저장하지 못했습니다: %1 (%2)")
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
        setReason(reason, msg("폴더를 만들 수 없습니다: %1").arg(folder));
        return DailyResult::Failed;
    }
    if (!Copy(dbPath, target, false, 1000, reason))
        return DailyResult::Failed;

    // The names sort by date; the newest seven stay.
    static const QRegularExpression daily(QStringLiteral("^Scrivel-\\d{4}-\\d{2}-\\d{2}\\.rdb$"));
    QStringList names;
    for (const QString &n : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        if (daily.match(n).hasMatch())
            names << n;
    }
    std::sort(names.begin(), names.end(), std::greater<QString>());
    for (qsizetype i = DailyKeep; i < names.size(); ++i)
        QFile::remove(folder + u'/' + names.at(i));
    return DailyResult::Made;
}

} // namespace Backup
