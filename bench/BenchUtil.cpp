#include "BenchUtil.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QThread>
#include <QtGlobal>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace BenchUtil {

namespace {

double ClockMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

double MonotonicMs()
{
    return ClockMs(CLOCK_MONOTONIC);
}

double ThreadCpuMs()
{
    return ClockMs(CLOCK_THREAD_CPUTIME_ID);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long ProcStatusKB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void PrintMachine(bool withPlatform)
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    QByteArray model = "?";
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = line.mid(line.indexOf(':') + 1).trimmed();
                break;
            }
        }
    }
    QByteArray extra;
    if (withPlatform) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        extra = "; platform " + (platform.isEmpty() ? QByteArray("xcb") : platform);
    }
    std::printf("machine: %d cpus, %s; Qt %s, SQLite %s%s\n", QThread::idealThreadCount(), model.constData(),
                qVersion(), sqlite3_libversion(), extra.constData());
}

void PrintLoad(const char *label)
{
    QFile f(QStringLiteral("/proc/loadavg"));
    QByteArray text = "?";
    if (f.open(QIODevice::ReadOnly))
        text = f.readAll().split(' ').mid(0, 3).join(' ');
    std::printf("load average %s: %s\n", label, text.constData());
}

} // namespace BenchUtil
