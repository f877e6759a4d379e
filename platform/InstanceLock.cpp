#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString InstanceLock::LockPath(const QString &name)
{
    // The runtime folder counts when it exists or can be made, as the
    // toolkit makes it itself on start-up when it is missing. Were a missing
    // folder passed over, the first instance would lock in the fallback and
    // every later one, finding the folder made, would lock elsewhere.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!dir.isEmpty())
        dir = QDir::cleanPath(dir);
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir) ||
        !(QFileInfo(dir).isDir() || QFileInfo(QFileInfo(dir).absolutePath()).isDir()))
        dir = QDir::tempPath() + QStringLiteral("/scrivel-%1").arg(::getuid());
    return dir + u'/' + name;
}

InstanceLock::~InstanceLock()
{
    Release();
}

InstanceLock::Result InstanceLock::Acquire(const QString &name)
{
    Release();
    const QString path = LockPath(name);
    const QString dir = QFileInfo(path).absolutePath();
    const QByteArray dirBytes = QFile::encodeName(dir);
    if (::mkdir(dirBytes.constData(), 0700) != 0 && errno != EEXIST)
        return Result::Failed;
    struct stat st {};
    if (::stat(dirBytes.constData(), &st) != 0 || st.st_uid != ::getuid())
        return Result::Failed; // someone else's folder: do not trust it

    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

void InstanceLock::Release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

bool InstanceLock::Describe(const QString &text)
{
    if (fd_ < 0)
        return false;
    const QByteArray bytes = text.toUtf8();
    return ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
}

QString InstanceLock::Holder(const QString &name)
{
    const int fd = ::open(QFile::encodeName(LockPath(name)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    char buffer[4096];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return n > 0 ? QString::fromUtf8(buffer, n) : QString();
}
