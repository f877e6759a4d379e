// Start-up: time from process start until the main window has been shown
// and painted over a 100 000-record database, beside the same figure for a
// bare Qt window with a QTableView over a QSqlQueryModel of the same list
// statement, and the resident memory of each after start.
//
// Every sample is a fresh child process (this executable started again with
// a mode argument). The parent reads CLOCK_MONOTONIC right before starting
// the child; the child prints CLOCK_MONOTONIC once the window's first paint
// has gone through and the event loop is idle again, so the figure covers
// exec, dynamic loading, Qt start-up, the database and the first frame.
//
//   bench_startup [runs]           the table (default 7 runs, medians)
//   bench_startup --child MODE DIR (internal) one start; MODE is ours,
//                                  floor (all rows fetched, as ours does)
//                                  or lazy (QSqlQueryModel's default fetch)
//
// The children use the platform in QT_QPA_PLATFORM, or offscreen when
// neither it nor DISPLAY is set.
#include "BenchData.h"
#include "BenchUtil.h"

#include "app/Application.h"
#include "app/Main.h"
#include "widgets/Messages.h"
#include "settings/Cmain.h"
#include "store/ListQuery.h"
#include "store/RecordStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using BenchUtil::Median;
using BenchUtil::MonotonicMs;
using BenchUtil::ProcStatusKB;

constexpr double TargetRatio = 1.5;
constexpr double TargetMemoryMB = 150.0;
constexpr int Records = 100000;

// Watches a window for its first paint. Once it has been painted, the rest
// of the events then pending (the back-buffer flush, the activation) run
// first, then done() is called from the idle event loop.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget *w, std::function<void()> done) : done_(std::move(done)) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            o->removeEventFilter(this);
            QTimer::singleShot(0, this, [this]() { done_(); });
        }
        return false;
    }

private:
    std::function<void()> done_;
    bool seen_ = false;
};

// Prints "shownMs readyMs rssKB hwmKB rows" and ends the event loop.
void Report(double shown, double ready, int rows)
{
    std::printf("%.3f %.3f %ld %ld %d\n", shown, ready, ProcStatusKB("VmRSS"), ProcStatusKB("VmHWM"), rows);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

int ChildOurs(int argc, char **argv, const QString &dir)
{
    // The same steps as the program's entry point, without the instance lock
    // (a started program with an argument skips it as well).
    ScrivelApplication app(argc, argv);

    CMain::SetProgramFolder(dir);
    TFormMain::SetTrayAvailableOverride(0);
    Msg::SetHandler([](const Msg::Shown &s) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(s.text));
        return Msg::Answer::Ok;
    });

    TFormMain w;
    double shown = 0;
    QPointer<TFormMain> pw(&w);
    // The window is ready for the user once it is painted and its first
    // activation (focus, current record into the editor) has run. Some
    // platforms never activate a window on their own: then the paint counts.
    std::function<void()> check;
    QTimer poll;
    check = [&]() {
        if (!pw->FirstActivatePending() || MonotonicMs() - shown > 2000) {
            poll.stop();
            Report(shown, pw->FirstActivatePending() ? -1 : MonotonicMs(), pw->Store()->ListRowCount());
        }
    };
    QObject::connect(&poll, &QTimer::timeout, &app, [&]() { check(); });
    FirstFrame ff(&w, [&]() {
        shown = MonotonicMs();
        if (!pw->FirstActivatePending())
            Report(shown, shown, pw->Store()->ListRowCount());
        else
            poll.start(1);
    });
    w.show();
    return app.exec();
}

int ChildFloor(int argc, char **argv, const QString &dir, bool fetchAll)
{
    QApplication app(argc, argv);
    QMainWindow w;
    auto *view = new QTableView(&w);
    w.setCentralWidget(view);
    w.resize(1176, 791);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dir + QStringLiteral("/Scrivel.rdb"));
    if (!db.open()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    const ListStatement st = BuildListSQL(ListQueryState{});
    QSqlQuery q(db);
    q.prepare(st.sql);
    for (const QString &v : st.binds)
        q.addBindValue(v);
    if (!q.exec()) {
        std::fprintf(stderr, "list: %s\n", qPrintable(q.lastError().text()));
        return 1;
    }
    auto *model = new QSqlQueryModel(&w);
    model->setQuery(std::move(q));
    if (fetchAll) {
        while (model->canFetchMore())
            model->fetchMore();
    }
    view->setModel(model);
    view->setColumnHidden(4, true);

    FirstFrame ff(&w, [&]() {
        const double t = MonotonicMs();
        Report(t, t, model->rowCount());
    });
    w.show();
    return app.exec();
}

struct Sample {
    double shownMs = -1, readyMs = -1;
    double rssMB = 0, hwmMB = 0;
    int rows = 0;
};

Sample RunChild(const QString &mode, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir); // an ordinary start from the program's folder
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const double t0 = MonotonicMs();
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, dir});
    Sample s;
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s child failed: %s\n", qPrintable(mode), p.readAllStandardError().constData());
        p.kill();
        p.waitForFinished();
        return s;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (f.size() != 5) {
        std::fprintf(stderr, "%s child: unexpected output\n", qPrintable(mode));
        return s;
    }
    s.shownMs = f[0].toDouble() - t0;
    const double ready = f[1].toDouble();
    s.readyMs = ready < 0 ? -1 : ready - t0;
    s.rssMB = f[2].toLong() / 1024.0;
    s.hwmMB = f[3].toLong() / 1024.0;
    s.rows = f[4].toInt();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        const QString mode = QString::fromLocal8Bit(argv[2]);
        const QString dir = QString::fromLocal8Bit(argv[3]);
        int one = 1;
        if (mode == QLatin1String("ours"))
            return ChildOurs(one, argv, dir);
        if (mode == QLatin1String("floor") || mode == QLatin1String("lazy"))
            return ChildFloor(one, argv, dir, mode == QLatin1String("floor"));
        return 2;
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    BenchUtil::PrintMachine();
    std::printf("platform: %s\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? ("xcb on " + qgetenv("DISPLAY")).constData()
                                                     : qgetenv("QT_QPA_PLATFORM").constData());

    const QString cached = BenchData::EnsureDatabase(Records);
    if (cached.isEmpty())
        return 1;
    QTemporaryDir dir;
    if (!dir.isValid() || !QFile::copy(cached, dir.filePath(QStringLiteral("Scrivel.rdb")))) {
        std::fprintf(stderr, "cannot copy the database\n");
        return 1;
    }

    // One warm-up start of each, so the file and the libraries sit in the
    // page cache for all measured runs alike.
    const QStringList modes = {QStringLiteral("ours"), QStringLiteral("floor"), QStringLiteral("lazy")};
    for (const QString &m : modes)
        RunChild(m, dir.path());

    std::vector<Sample> samples[3];
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so a slow stretch of the machine hits all three.
        for (int m = 0; m < 3; ++m)
            samples[m].push_back(RunChild(modes[m], dir.path()));
    }

    auto med = [](const std::vector<Sample> &v, double Sample::*field) {
        std::vector<double> x;
        for (const Sample &s : v) {
            if (s.*field >= 0)
                x.push_back(s.*field);
        }
        return Median(x);
    };
    std::printf("\nstart-up with %d records, %d runs, medians; a fresh process each run\n", Records, runs);
    std::printf("%-36s %8s %9s %9s %9s %9s\n", "case", "rows", "shown ms", "ready ms", "VmRSS MB", "VmHWM MB");
    const char *names[3] = {"ours (TFormMain)", "floor: QTableView, all rows fetched", "floor: QTableView, lazy fetch"};
    for (int m = 0; m < 3; ++m) {
        // Without a window manager the window may never be activated.
        const double ready = med(samples[m], &Sample::readyMs);
        const QByteArray readyText = ready > 0 ? QByteArray::number(ready, 'f', 1) : QByteArray("n/a");
        std::printf("%-36s %8d %9.1f %9s %9.1f %9.1f\n", names[m], samples[m].empty() ? 0 : samples[m].back().rows,
                    med(samples[m], &Sample::shownMs), readyText.constData(), med(samples[m], &Sample::rssMB),
                    med(samples[m], &Sample::hwmMB));
    }
    const double ours = med(samples[0], &Sample::shownMs);
    const double floorAll = med(samples[1], &Sample::shownMs);
    const double floorLazy = med(samples[2], &Sample::shownMs);
    const double rss = med(samples[0], &Sample::rssMB) * 1.048576; // MiB -> 10^6 bytes
    std::printf("\n'shown' = first paint done; 'ready' = also first activation handled (current record loaded)\n");
    std::printf("ours / floor (all rows):  %.2f   target <= %.1f: %s\n", ours / floorAll, TargetRatio,
                ours / floorAll <= TargetRatio ? "yes" : "NO");
    std::printf("ours / floor (lazy):      %.2f   target <= %.1f: %s\n", ours / floorLazy, TargetRatio,
                ours / floorLazy <= TargetRatio ? "yes" : "NO");
    std::printf("ours resident after start: %.1f MB   target < %.0f MB: %s\n", rss, TargetMemoryMB,
                rss < TargetMemoryMB ? "yes" : "NO");
    std::printf("all runs, shown ms (ours | floor all | floor lazy):\n");
    for (int i = 0; i < runs; ++i)
        std::printf("  %8.1f %8.1f %8.1f\n", samples[0][i].shownMs, samples[1][i].shownMs, samples[2][i].shownMs);
    return 0;
}
