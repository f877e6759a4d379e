// An idle program: how often it wakes and how much it writes once nothing
// changes. A child process (this executable started again) opens the main
// window over a collection, searches a word (so the index keeper builds the
// search index), waits until the index is current and the list is read,
// hides the window and idles. The parent then reads /proc for a stretch of
// seconds: the voluntary and involuntary context switches of every thread of
// the child (each voluntary switch is one sleep, so one wake-up), the bytes
// it handed to write() and its kin (wchar) and the bytes it sent to storage
// (write_bytes). A bare Qt window, shown and hidden the same way, is read
// over the same stretch beside it.
//
//   bench_idle [seconds] [N]   default 30 s over 100000 records
//   bench_idle --child DIR     (internal) the idle program
//
// The child uses the platform in QT_QPA_PLATFORM, or offscreen when neither
// it nor DISPLAY is set.
#include "BenchData.h"
#include "BenchUtil.h"

#include "app/Application.h"
#include "app/Main.h"
#include "settings/Cmain.h"
#include "store/RecordStore.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"
#include "widgets/Messages.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// The index of the collection at path is current for the file as it is.
bool IndexCurrent(const QString &path)
{
    const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(path);
    SqliteDb db;
    if (!index || !db.Open(path, SqliteDb::Mode::ReadOnly, 0) || !db.Exec(QStringLiteral("BEGIN")))
        return false;
    const bool current = index->CurrentFor(SearchIndex::ReadState(db));
    db.Exec(QStringLiteral("COMMIT"));
    return current;
}

// The reference: a bare Qt window (an empty QTableView in a main window),
// shown, then hidden, as ours is.
int BareChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setCentralWidget(new QTableView(&w));
    w.resize(1000, 700);
    w.show();
    QTimer::singleShot(500, &w, [&w]() {
        w.hide();
        std::printf("idle\n");
        std::fflush(stdout);
    });
    return app.exec();
}

int Child(int argc, char **argv, const QString &dir)
{
    ScrivelApplication app(argc, argv);
    CMain::SetProgramFolder(dir);
    TFormMain::SetTrayAvailableOverride(0);
    Msg::SetHandler([](const Msg::Shown &s) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(s.text));
        return Msg::Answer::Ok;
    });
    TFormMain w;
    w.show();
    const QString db = QDir(dir).filePath(QStringLiteral("Scrivel.rdb"));
    QTimer::singleShot(500, &w, [&w]() {
        w.EditSearch->setText(QStringLiteral("thread"));
        w.BSearchClick();
    });
    // Looks every 100 ms until the index is current and the list read; from
    // then on this process has nothing of its own to do.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&]() {
        if (w.EditSearch->text().isEmpty() || w.Store()->ListLoading() || !IndexCurrent(db))
            return;
        watch.stop();
        w.HideMainForm();
        std::printf("idle\n");
        std::fflush(stdout);
    });
    watch.start(100);
    return app.exec();
}

struct Switches {
    long voluntary = 0, involuntary = 0;
};

struct Sample {
    long long wchar = 0, writeBytes = 0;
    std::map<QString, Switches> perThread; // "name/tid" -> its context switches
};

long StatusField(const QByteArray &status, const char *key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().toLong();
    }
    return 0;
}

Sample Read(qint64 pid)
{
    Sample s;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    const QStringList tasks = QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile status(base + QStringLiteral("/task/") + tid + QStringLiteral("/status"));
        QFile comm(base + QStringLiteral("/task/") + tid + QStringLiteral("/comm"));
        if (!status.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = status.readAll();
        s.perThread[QString::fromUtf8(comm.readAll().trimmed()) + u'/' + tid] = {
            StatusField(text, "voluntary_ctxt_switches:"), StatusField(text, "nonvoluntary_ctxt_switches:")};
    }
    QFile io(base + QStringLiteral("/io"));
    if (io.open(QIODevice::ReadOnly)) {
        const QByteArray text = io.readAll();
        s.wchar = StatusField(text, "wchar:");
        s.writeBytes = StatusField(text, "write_bytes:");
    }
    return s;
}

// Starts this executable with args, waits until it says it is idle, lets
// the last of its work settle and reads /proc over a stretch of seconds.
bool Idle(const QString &what, const QString &dir, const QStringList &args, int seconds, int records)
{
    QProcess child;
    child.setWorkingDirectory(dir);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    const double t0 = BenchUtil::MonotonicMs();
    while (!child.readAllStandardOutput().contains("idle")) {
        if (!child.waitForReadyRead(600000) || child.state() != QProcess::Running) {
            std::fprintf(stderr, "%s: the child did not come to rest\n", qPrintable(what));
            return false;
        }
    }
    std::printf("\n%s\n", qPrintable(what));
    if (records > 0)
        std::printf("%d records: searched, index current, list read and window hidden after %.1f s\n", records,
                    (BenchUtil::MonotonicMs() - t0) / 1000);
    QThread::msleep(2000);
    const Sample a = Read(child.processId());
    QThread::msleep(seconds * 1000UL);
    const Sample b = Read(child.processId());
    child.kill();
    child.waitForFinished();

    // Counted per thread: a thread that ends within the stretch takes its
    // whole count with it, so totals of the process would go down.
    Switches stretch;
    std::map<QString, long> perThread;
    for (const auto &[name, after] : b.perThread) {
        const auto before = a.perThread.find(name);
        const Switches from = before == a.perThread.end() ? Switches{} : before->second;
        perThread[name] = after.voluntary - from.voluntary;
        stretch.voluntary += after.voluntary - from.voluntary;
        stretch.involuntary += after.involuntary - from.involuntary;
    }
    std::printf("idle for %d s: %ld wake-ups (voluntary context switches, all threads) = %.2f per second, "
                "%ld involuntary; %lld bytes to write(), %lld bytes to storage\n",
                seconds, stretch.voluntary, double(stretch.voluntary) / seconds, stretch.involuntary, b.wchar - a.wchar,
                b.writeBytes - a.writeBytes);
    std::printf("per thread (voluntary switches in the stretch):\n");
    for (const auto &[name, v] : perThread)
        std::printf("  %-28s %ld\n", qPrintable(name), v);
    for (const auto &[name, before] : a.perThread) {
        if (!b.perThread.count(name))
            std::printf("  %-28s ended in the stretch\n", qPrintable(name));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        int one = 1;
        return Child(one, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 2 && qstrcmp(argv[1], "--bare") == 0) {
        int one = 1;
        return BareChild(one, argv);
    }

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int records = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;
    BenchUtil::PrintMachine();
    BenchUtil::PrintLoad("at start");
    const QString cached = BenchData::EnsureDatabase(records);
    if (cached.isEmpty())
        return 1;
    // A copy: the index keeper's cache belongs to the file's path, and the
    // program may write to its folder.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    if (!dir.isValid() || !QFile::copy(cached, db)) {
        std::fprintf(stderr, "cannot copy the database\n");
        return 1;
    }
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));

    const bool ours = Idle(QStringLiteral("ours (TFormMain, hidden to the tray)"), dir.path(),
                           {QStringLiteral("--child"), dir.path()}, seconds, records);
    const bool bare = Idle(QStringLiteral("bare Qt window (empty QTableView, hidden)"), dir.path(),
                           {QStringLiteral("--bare")}, seconds, 0);
    if (!ours || !bare)
        return 1;
    BenchUtil::PrintLoad("at end");
    return 0;
}
