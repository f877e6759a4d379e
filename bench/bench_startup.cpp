// Start-up: time from process start until the main window is ready (shown,
// painted, its first activation run and the event loop idle again: the
// list's first screen is shown and the window answers input) beside a bare
// Qt window (an empty QTableView in a main window of the same size) in the
// same run; then the time until the rest of the list has been read in the
// background, beside the SQLite engine stepping the full list statement in
// C, and the resident memory once the whole list is in; and, over the
// largest database, how long the window takes to answer while Down is held
// in the list for 3 seconds (from start-up on, so while the list still loads).
//
// Every start is a fresh child process (this executable started again with
// a mode argument). The parent reads CLOCK_MONOTONIC right before starting
// the child; the child prints CLOCK_MONOTONIC once the window's first paint
// has gone through and the event loop is idle again, so the figure covers
// exec, dynamic loading, Qt start-up, the database and the first frame.
//
//   bench_startup [runs] [N...]    the tables (default 7 runs; N 100000 1000000)
//   bench_startup --child MODE DIR (internal) one start; MODE is ours, bare,
//                                  floor (QSqlQueryModel, all rows fetched)
//                                  or down (ours, then Down held 3 s)
//
// The children use the platform in QT_QPA_PLATFORM, or offscreen when
// neither it nor DISPLAY is set.
#include "BenchData.h"
#include "BenchUtil.h"

#include "app/Application.h"
#include "app/Main.h"
#include "app/Session.h"
#include "platform/GlobalShortcut.h"
#include "widgets/Messages.h"
#include "settings/Cmain.h"
#include "store/ListQuery.h"
#include "store/RecordStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QScrollBar>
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

constexpr double TargetRatio = 1.3;
constexpr double TargetRepaintMs = 50.0;
// Resident memory after start, in MB, by database size.
double TargetMemoryMB(int records)
{
    return records <= 100000 ? 60.0 : 250.0;
}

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

// Prints "shownMs readyMs readyRssKB readyRows loadedMs rssKB hwmKB rows"
// (the list's rows and the memory once it is complete) and ends the event
// loop.
void Report(double shown, double ready, long readyRssKB, int readyRows, double loaded, int rows)
{
    std::printf("%.3f %.3f %ld %d %.3f %ld %ld %d\n", shown, ready, readyRssKB, readyRows, loaded,
                ProcStatusKB("VmRSS"), ProcStatusKB("VmHWM"), rows);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

void Report(double shown, int rows)
{
    Report(shown, shown, ProcStatusKB("VmRSS"), rows, shown, rows);
}

// Holds Down in the list for 3 seconds the way X autorepeat delivers it (a
// release and a press every 40 ms, both marked auto-repeat), then prints
// "keys movedRows maxAnswerMs maxPaintGapMs paints". A key's answer time runs
// from its press until the list's first repaint after it has been drawn.
class HoldDown : public QObject {
public:
    HoldDown(QTableView *grid, std::function<void()> done) : grid_(grid), done_(std::move(done))
    {
        grid_->viewport()->installEventFilter(this);
        QObject::connect(&timer_, &QTimer::timeout, this, [this]() { Step(); });
    }
    void Start()
    {
        startRow_ = grid_->currentIndex().row();
        start_ = MonotonicMs();
        timer_.start(40);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && start_ > 0) {
            // Measured once the paint has gone through.
            QTimer::singleShot(0, this, [this]() { Painted(MonotonicMs()); });
        }
        return false;
    }

private:
    void Step()
    {
        if (MonotonicMs() - start_ >= 3000) {
            timer_.stop();
            // Let the last key's paint through.
            QTimer::singleShot(100, this, [this]() {
                std::printf("%d %d %.3f %.3f %d %.3f %.3f\n", keys_, grid_->currentIndex().row() - startRow_,
                            maxAnswer_, maxGap_, paints_, maxPress_, maxRelease_);
                std::fflush(stdout);
                done_();
            });
            return;
        }
        if (pendingSince_ < 0)
            pendingSince_ = MonotonicMs();
        if (keys_ > 0) {
            // The release loads the current record into the editor.
            const double t0 = MonotonicMs();
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(grid_, &up);
            maxRelease_ = std::max(maxRelease_, MonotonicMs() - t0);
        }
        const double t0 = MonotonicMs();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), keys_ > 0);
        QCoreApplication::sendEvent(grid_, &down);
        maxPress_ = std::max(maxPress_, MonotonicMs() - t0);
        ++keys_;
    }
    void Painted(double t)
    {
        ++paints_;
        if (lastPaint_ > 0)
            maxGap_ = std::max(maxGap_, t - lastPaint_);
        lastPaint_ = t;
        if (pendingSince_ >= 0) {
            maxAnswer_ = std::max(maxAnswer_, t - pendingSince_);
            pendingSince_ = -1;
        }
    }

    QTableView *grid_;
    std::function<void()> done_;
    QTimer timer_;
    double start_ = 0, lastPaint_ = 0, pendingSince_ = -1, maxAnswer_ = 0, maxGap_ = 0, maxPress_ = 0, maxRelease_ = 0;
    int keys_ = 0, paints_ = 0, startRow_ = 0;
};

int ChildOurs(int argc, char **argv, const QString &dir, bool holdDown)
{
    // The same steps as the program's entry point, without the instance lock
    // (a started program with an argument skips it as well): the session,
    // the window over it, and the quick access after the first paint.
    ScrivelApplication app(argc, argv);
    Session session;

    CMain::SetProgramFolder(dir);
    TFormMain::SetTrayAvailableOverride(0);
    Msg::SetHandler([](const Msg::Shown &s) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(s.text));
        return Msg::Answer::Ok;
    });

    session.Open();
    TFormMain w(&session);
    QObject::connect(&w, &TFormMain::FirstPainted, &session,
                     [&]() { session.StartQuickAccess(&w, GlobalShortcut::ForSession()); });
    double shown = 0;
    QPointer<TFormMain> pw(&w);
    // The window is ready for the user once it is painted and its first
    // activation (focus, current record into the editor) has run. Some
    // platforms never activate a window on their own: then the paint counts.
    std::function<void()> check;
    QTimer poll;
    HoldDown hold(w.DBGrid1, []() { QCoreApplication::exit(0); });
    auto report = [&](double ready) {
        if (!holdDown) {
            // Then the rest of the list, read between the window's events.
            const long readyRss = ProcStatusKB("VmRSS");
            const int readyRows = pw->Store()->ListRowCount();
            auto loaded = [&, ready, readyRss, readyRows]() {
                Report(shown, ready, readyRss, readyRows, MonotonicMs(), pw->Store()->ListRowCount());
            };
            if (pw->Store()->ListLoading())
                QObject::connect(pw->Store()->ListModel(), &RecordListModel::LoadingFinished, &app, loaded);
            else
                loaded();
            return;
        }
        w.DBGrid1->setFocus();
        hold.Start();
    };
    check = [&]() {
        if (!pw->FirstActivatePending() || MonotonicMs() - shown > 2000) {
            poll.stop();
            report(pw->FirstActivatePending() ? -1 : MonotonicMs());
        }
    };
    QObject::connect(&poll, &QTimer::timeout, &app, [&]() { check(); });
    FirstFrame ff(&w, [&]() {
        shown = MonotonicMs();
        if (!pw->FirstActivatePending())
            report(shown);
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

    FirstFrame ff(&w, [&]() { Report(MonotonicMs(), model->rowCount()); });
    w.show();
    return app.exec();
}

int ChildBare(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    auto *view = new QTableView(&w);
    w.setCentralWidget(view);
    w.resize(1176, 791);
    FirstFrame ff(&w, [&]() { Report(MonotonicMs(), 0); });
    w.show();
    return app.exec();
}

// The engine alone in this process: open, step the full list statement
// reading every column, finalize, close. Milliseconds.
double EngineFullList(const QString &db)
{
    const double t0 = MonotonicMs();
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return -1;
    }
    const ListStatement st = BuildListSQL(ListQueryState{});
    const QByteArray sql = st.sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    size_t bytes = 0;
    if (sqlite3_prepare_v2(raw, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK) {
        const int cols = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c) {
                sqlite3_column_text(stmt, c);
                bytes += size_t(sqlite3_column_bytes(stmt, c));
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    static volatile size_t sink;
    sink = bytes;
    (void)sink;
    return MonotonicMs() - t0;
}

struct Sample {
    double shownMs = -1, readyMs = -1, loadedMs = -1;
    double readyRssMB = 0, rssMB = 0, hwmMB = 0;
    int readyRows = 0, rows = 0;
};

Sample RunChild(const QString &mode, const QString &dir)
{
    if (mode == QLatin1String("engine")) {
        Sample s;
        s.shownMs = s.readyMs = s.loadedMs = EngineFullList(dir + QStringLiteral("/Scrivel.rdb"));
        return s;
    }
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
    if (f.size() != 8) {
        std::fprintf(stderr, "%s child: unexpected output\n", qPrintable(mode));
        return s;
    }
    s.shownMs = f[0].toDouble() - t0;
    const double ready = f[1].toDouble();
    s.readyMs = ready < 0 ? -1 : ready - t0;
    s.readyRssMB = f[2].toLong() / 1024.0;
    s.readyRows = f[3].toInt();
    s.loadedMs = f[4].toDouble() - t0;
    s.rssMB = f[5].toLong() / 1024.0;
    s.hwmMB = f[6].toLong() / 1024.0;
    s.rows = f[7].toInt();
    return s;
}

struct HoldSample {
    int keys = 0, moved = 0, paints = 0;
    double maxAnswerMs = -1, maxGapMs = -1, maxPressMs = -1, maxReleaseMs = -1;
};

HoldSample RunHoldDown(const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("down"), dir});
    HoldSample s;
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::fprintf(stderr, "down child failed: %s\n", p.readAllStandardError().constData());
        p.kill();
        p.waitForFinished();
        return s;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (f.size() == 7) {
        s.keys = f[0].toInt();
        s.moved = f[1].toInt();
        s.maxAnswerMs = f[2].toDouble();
        s.maxGapMs = f[3].toDouble();
        s.paints = f[4].toInt();
        s.maxPressMs = f[5].toDouble();
        s.maxReleaseMs = f[6].toDouble();
    }
    return s;
}

// The start-up table for one database size.
void StartupTable(int records, const QString &dir, int runs)
{
    // The old list model costs seconds and hundreds of MB at a million rows;
    // it is shown only at the smaller sizes, for comparison.
    QStringList modes = {QStringLiteral("ours"), QStringLiteral("bare"), QStringLiteral("engine"),
                         QStringLiteral("ours-empty")};
    if (records <= 100000)
        modes << QStringLiteral("floor");

    // One warm-up start of each, so the file and the libraries sit in the
    // page cache for all measured runs alike.
    // The program over an empty collection: its own start-up without a list.
    QTemporaryDir emptyDir;
    auto dirFor = [&](const QString &mode) { return mode == QLatin1String("ours-empty") ? emptyDir.path() : dir; };
    for (const QString &m : modes)
        RunChild(m, dirFor(m));

    std::vector<std::vector<Sample>> samples(modes.size());
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so a slow stretch of the machine hits all of them.
        for (int m = 0; m < modes.size(); ++m)
            samples[m].push_back(RunChild(modes[m], dirFor(modes[m])));
    }

    auto med = [](const std::vector<Sample> &v, double Sample::*field) {
        std::vector<double> x;
        for (const Sample &s : v) {
            if (s.*field >= 0)
                x.push_back(s.*field);
        }
        return Median(x);
    };
    std::printf("\nstart-up with %d records, %d runs, medians; a fresh process each run\n", records, runs);
    std::printf("ready = first screen shown, answering input; loaded = the whole list read (ours: in the\n"
                "background after ready); memory once the whole list is in\n");
    std::printf("%-40s %8s %9s %9s %9s %9s %9s %9s\n", "case", "rows", "shown ms", "ready ms", "at ready", "loaded ms",
                "VmRSS MB", "VmHWM MB");
    for (int m = 0; m < modes.size(); ++m) {
        const char *name = modes[m] == QLatin1String("ours") ? "ours (TFormMain)"
            : modes[m] == QLatin1String("bare")              ? "bare Qt window (empty QTableView)"
            : modes[m] == QLatin1String("engine")            ? "engine: full list in C (in-process)"
            : modes[m] == QLatin1String("ours-empty")        ? "ours over an empty collection"
                                                             : "QTableView + QSqlQueryModel, all rows";
        // Without a window manager the window may never be activated.
        const double ready = med(samples[m], &Sample::readyMs);
        const QByteArray readyText = ready > 0 ? QByteArray::number(ready, 'f', 1) : QByteArray("n/a");
        const int readyRows = samples[m].empty() ? 0 : samples[m].back().readyRows;
        std::printf("%-40s %8d %9.1f %9s %9d %9.1f %9.1f %9.1f\n", name,
                    samples[m].empty() ? 0 : samples[m].back().rows, med(samples[m], &Sample::shownMs),
                    readyText.constData(), readyRows, med(samples[m], &Sample::loadedMs),
                    med(samples[m], &Sample::rssMB), med(samples[m], &Sample::hwmMB));
    }
    const double oursReady = med(samples[0], &Sample::readyMs);
    const double bare = med(samples[1], &Sample::readyMs);
    const double engine = med(samples[2], &Sample::readyMs);
    const double oursLoaded = med(samples[0], &Sample::loadedMs);
    const double rss = med(samples[0], &Sample::rssMB) * 1.048576; // MiB -> 10^6 bytes
    std::printf("window ready (first screen shown, answering input): ours / bare window = %.1f / %.1f = %.2f"
                "   target <= %.1f: %s\n",
                oursReady, bare, oursReady / bare, TargetRatio, oursReady / bare <= TargetRatio ? "yes" : "NO");
    std::printf("whole list loaded: %.1f ms after start (%.1f ms after ready); bare window + engine = %.1f ms, "
                "ratio %.2f\n",
                oursLoaded, oursLoaded - oursReady, bare + engine, oursLoaded / (bare + engine));
    const double oursEmpty = med(samples[3], &Sample::readyMs);
    std::printf("ready over an empty collection %.1f ms: the first screen's share of ready = %.1f ms\n", oursEmpty,
                oursReady - oursEmpty);
    std::printf("ours resident with the whole list: %.1f MB   target <= %.0f MB: %s\n", rss, TargetMemoryMB(records),
                rss <= TargetMemoryMB(records) ? "yes" : "NO");
    std::printf("all runs, ready ms (%s), ours loaded ms:\n", qPrintable(modes.join(QStringLiteral(" | "))));
    for (int i = 0; i < runs; ++i) {
        std::printf(" ");
        for (int m = 0; m < modes.size(); ++m)
            std::printf(" %8.1f", samples[m][i].readyMs);
        std::printf("  | %8.1f\n", samples[0][i].loadedMs);
    }
    std::fflush(stdout);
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
        if (mode == QLatin1String("ours") || mode == QLatin1String("ours-empty") || mode == QLatin1String("down"))
            return ChildOurs(one, argv, dir, mode == QLatin1String("down"));
        if (mode == QLatin1String("bare"))
            return ChildBare(one, argv);
        if (mode == QLatin1String("floor"))
            return ChildFloor(one, argv, dir, true);
        return 2;
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000};
    BenchUtil::PrintMachine();
    BenchUtil::PrintLoad("at start");
    std::printf("platform: %s\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? ("xcb on " + qgetenv("DISPLAY")).constData()
                                                     : qgetenv("QT_QPA_PLATFORM").constData());

    for (int records : sizes) {
        const QString cached = BenchData::EnsureDatabase(records);
        if (cached.isEmpty())
            return 1;
        // The program's folder holds a link to the cached file: nothing is
        // written to it at start-up, and a copy of 3 GB would cost more than
        // the whole run.
        QTemporaryDir dir;
        if (!dir.isValid() || !QFile::link(cached, dir.filePath(QStringLiteral("Scrivel.rdb")))) {
            std::fprintf(stderr, "cannot link the database\n");
            return 1;
        }
        StartupTable(records, dir.path(), runs);

        if (records >= 1000000) {
            std::printf("\nholding Down in the list for 3 s over %d rows (X autorepeat: every 40 ms);\n"
                        "'answer' = key press to the list's repaint drawn; medians of 3 starts\n",
                        records);
            std::vector<double> answer, gap, keys, moved;
            for (int i = 0; i < 3; ++i) {
                const HoldSample h = RunHoldDown(dir.path());
                if (h.maxAnswerMs < 0)
                    continue;
                answer.push_back(h.maxAnswerMs);
                gap.push_back(h.maxGapMs);
                keys.push_back(h.keys);
                moved.push_back(h.moved);
                std::printf("  run %d: %d keys, moved %d rows, %d paints, max answer %.1f ms, max paint gap %.1f ms,\n"
                            "         slowest press (list moves) %.1f ms, slowest release (record loaded) %.1f ms\n",
                            i + 1, h.keys, h.moved, h.paints, h.maxAnswerMs, h.maxGapMs, h.maxPressMs, h.maxReleaseMs);
            }
            const double a = Median(answer);
            std::printf("max answer (median) %.1f ms, max paint gap (median) %.1f ms   target <= %.0f ms: %s\n", a,
                        Median(gap), TargetRepaintMs, a <= TargetRepaintMs ? "yes" : "NO");
            std::fflush(stdout);
        }
    }
    BenchUtil::PrintLoad("at end");
    return 0;
}
