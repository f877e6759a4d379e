// How long a save of the window waits while a sync round runs in the
// background of the same program, at N records (default 50 000):
//   first     a second computer's first round, which brings all N records
//             into its empty collection;
//   changes   a round that brings 1 000 records changed on the other
//             computer into a collection of N;
// beside the same save with no round running (the reference), in the same
// run. The save is the window's: RecordStore::UpdateRecord on its own
// connection with busy time-out 0, repeated every 2 ms while the round runs
// on its thread. Figures are wall milliseconds: the longest wait, the median,
// the number of saves, and any that failed.
//
//   bench_roundwait [N]
#include "BenchData.h"
#include "BenchUtil.h"
#include "store/Record.h"
#include "store/RecordStore.h"
#include "sync/Round.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

bool sh(const QString &dir, const QString &script)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("sh"), {QStringLiteral("-ec"), script});
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Waits {
    std::vector<double> ms;
    int failed = 0;
    double roundMs = 0;
    bool roundOk = false;
};

// Saves record rec of db every 2 ms while work runs on a thread (or, with
// no work, 300 times).
Waits saveDuring(const QString &db, qint64 rec, const std::function<bool()> &work)
{
    RecordStore store(db);
    Record r;
    bool found = false;
    store.ReadRecord(rec, r, &found);
    Waits w;
    std::atomic<bool> done{!work};
    QThread *t = nullptr;
    const double start = BenchUtil::MonotonicMs();
    if (work) {
        t = QThread::create([&]() {
            w.roundOk = work();
            done = true;
        });
        t->start();
    }
    for (int i = 0; work ? !done.load() : i < 300; ++i) {
        r.note = QStringLiteral("save %1").arg(i);
        const double t0 = BenchUtil::MonotonicMs();
        const bool ok = store.UpdateRecord(rec, r);
        w.ms.push_back(BenchUtil::MonotonicMs() - t0);
        if (!ok)
            ++w.failed;
        QThread::msleep(2);
    }
    if (t) {
        t->wait();
        delete t;
    }
    w.roundMs = BenchUtil::MonotonicMs() - start;
    return w;
}

void print(const char *label, const Waits &w)
{
    std::printf("%-10s longest %8.1f ms  median %6.2f ms  saves %6zu  failed %d  round %s %.1f s\n", label,
                *std::max_element(w.ms.begin(), w.ms.end()), BenchUtil::Median(w.ms), w.ms.size(), w.failed,
                w.roundOk ? "ok" : "FAILED", w.roundMs / 1000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    BenchUtil::PrintMachine();
    BenchUtil::PrintLoad("before");
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A/Scrivel.rdb")), b = dir.filePath(QStringLiteral("B/Scrivel.rdb"));
    QDir().mkpath(dir.filePath(QStringLiteral("A")));
    QDir().mkpath(dir.filePath(QStringLiteral("B")));
    if (!QFile::copy(BenchData::EnsureDatabase(n), a) ||
        !sh(dir.path(), QStringLiteral("git init -q --bare remote.git")))
        return 1;
    const QString remote = dir.filePath(QStringLiteral("remote.git"));
    std::printf("records %d; setting up the first computer...\n", n);
    std::fflush(stdout);
    if (!Sync::Init(a, remote).ok)
        return 1;

    // The second computer: one record of its own that the window saves.
    RecordStore seed(b);
    Record mine;
    mine.title = QStringLiteral("mine");
    mine.note = QStringLiteral("start");
    mine.regday = QStringLiteral("2024-01-01 00:00:00");
    if (!seed.InsertRecord(mine))
        return 1;
    const qint64 rec = 1;
    print("reference", saveDuring(b, rec, {}));
    print("first", saveDuring(b, rec, [&]() { return Sync::Init(b, remote).ok; }));

    // 1 000 records changed on the first computer.
    {
        RecordStore sa(a);
        for (qint64 r = 1; r <= 1000; ++r) {
            Record x;
            bool found = false;
            sa.ReadRecord(r * (n / 1000), x, &found);
            x.note += QStringLiteral("\r\nchanged");
            sa.UpdateRecord(r * (n / 1000), x);
        }
    }
    if (!Sync::Round(a).ok)
        return 1;
    print("reference", saveDuring(b, rec, {}));
    print("changes", saveDuring(b, rec, [&]() { return Sync::Round(b).ok; }));
    BenchUtil::PrintLoad("after");
    return 0;
}
