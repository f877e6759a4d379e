// Loading the record list: RecordStore::RunList against the bare SQLite
// engine stepping through the same statement, and the memory a full list
// keeps resident.
//
//   bench_listquery            the timing table and the memory figure
//   bench_listquery --rss DB W  (internal) load the list for search word W
//                               in a fresh process and print its VmRSS
#include "BenchData.h"
#include "BenchUtil.h"

#include "store/ListQuery.h"
#include "store/RecordStore.h"
#include "store/Vocabulary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQueryModel>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

using BenchUtil::Median;
using BenchUtil::ProcStatusKB;
// Thread CPU time is steadier than wall time on a shared machine, so the
// table shows the ratio of both.
using BenchUtil::ThreadCpuMs;

constexpr double TargetRatio = 1.3;
constexpr double TargetMemoryMB = 40.0;
// A word no generated record contains: the list comes back empty but the
// engine still scans the table.
const char *const NoMatchWord = "zq-no-such-word-qz";

struct Case {
    const char *name;
    ListQueryState state;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;

    ListQueryState all; // empty word, no filter, newest first
    cases.push_back({"all rows", all});

    ListQueryState common;
    common.word = QString::fromLatin1(BenchData::CommonWord);
    common.title = common.summary = true;
    cases.push_back({"title+summary 'thread'", common});

    ListQueryState filtered;
    filtered.word = QString::fromLatin1(BenchData::NoteWord);
    filtered.title = filtered.summary = filtered.note = filtered.url = true;
    filtered.langIndex = 6;     // Java
    filtered.platformIndex = 5; // Linux
    cases.push_back({"4 targets+lang+platform", filtered});
    return cases;
}

struct Timing {
    double wall = 0, cpu = 0;
};

// The engine alone: prepare, bind, step every row reading each column as
// text, finalize. Returns milliseconds; rows receives the row count.
Timing EngineRun(sqlite3 *db, const ListStatement &st, long long &rows)
{
    QElapsedTimer t;
    const double cpu0 = ThreadCpuMs();
    t.start();
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = st.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "engine: %s\n", sqlite3_errmsg(db));
        rows = -1;
        return {};
    }
    for (int i = 0; i < st.binds.size(); ++i) {
        const QByteArray v = st.binds[i].toUtf8();
        sqlite3_bind_text(stmt, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    const int cols = sqlite3_column_count(stmt);
    long long n = 0;
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            const unsigned char *text = sqlite3_column_text(stmt, c);
            bytes += text ? size_t(sqlite3_column_bytes(stmt, c)) : 0;
        }
        ++n;
    }
    sqlite3_finalize(stmt);
    const Timing ms{t.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu0};
    rows = n;
    // Keeps the column reads from being optimised away.
    static volatile size_t sink;
    sink = bytes;
    (void)sink;
    return ms;
}

// A statement that returns nothing at once, to empty the list between runs
// without scanning the table.
ListStatement EmptyQuick()
{
    return {QStringLiteral("SELECT title Title, lang Language, platform Platform, regday RegDay, rec "
                           "FROM info WHERE rec < 0 ORDER BY rec DESC;"),
            {}};
}

Timing OursRun(RecordStore &store, const ListStatement &st, bool fromEmpty, long long &rows)
{
    if (fromEmpty)
        store.RunList(EmptyQuick());
    QElapsedTimer t;
    const double cpu0 = ThreadCpuMs();
    t.start();
    const bool ok = store.RunList(st);
    const Timing ms{t.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu0};
    rows = ok ? store.ListRowCount() : -1;
    if (!ok)
        std::fprintf(stderr, "RunList failed: %s\n", qPrintable(store.LastError()));
    return ms;
}

// Child process: load one list and report the resident memory.
int RssChild(const QString &db, const QString &word)
{
    RecordStore store(db);
    ListQueryState s;
    s.word = word;
    const long before = ProcStatusKB("VmRSS");
    const bool ok = store.RunList(BuildListSQL(s));
    const long after = ProcStatusKB("VmRSS");
    const long peak = ProcStatusKB("VmHWM");
    std::printf("%d %d %ld %ld %ld\n", ok ? 1 : 0, store.ListRowCount(), before, after, peak);
    return ok ? 0 : 1;
}

struct RssSample {
    int rows = -1;
    long before = 0, after = 0, peak = 0;
};

RssSample RunRssChild(const QString &db, const QString &word)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss"), db, word});
    RssSample s;
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::fprintf(stderr, "memory probe failed: %s\n", p.readAllStandardError().constData());
        return s;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() == 5) {
        s.rows = f[1].toInt();
        s.before = f[2].toLong();
        s.after = f[3].toLong();
        s.peak = f[4].toLong();
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--rss"))
        return RssChild(args[2], args[3]);
    if (args.size() == 3 && args[1] == QLatin1String("--generate"))
        return BenchData::EnsureDatabase(args[2].toInt()).isEmpty() ? 1 : 0;

    BenchUtil::PrintMachine();
    const std::vector<Case> cases = Cases();
    const int sizes[] = {10000, 100000};

    std::printf("\nwall-clock medians; 'reload' runs the list again over itself (as after a save),\n"
                "'cpu ratio' compares thread CPU time\n");
    std::printf("%-24s %7s %7s %9s %9s %7s %6s %9s %9s\n", "case", "N", "rows", "ours ms", "engine ms", "ratio",
                "<=1.3", "cpu ratio", "reload ms");
    QString bigDb;
    for (int n : sizes) {
        const QString db = BenchData::EnsureDatabase(n);
        if (db.isEmpty())
            return 1;
        if (n == 100000)
            bigDb = db;
        const int runs = n <= 10000 ? 15 : 9;

        RecordStore store(db);
        sqlite3 *raw = nullptr;
        if (sqlite3_open_v2(db.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(db));
            return 1;
        }
        for (const Case &c : cases) {
            const ListStatement st = BuildListSQL(c.state);
            long long ourRows = 0, engineRows = 0;
            // Warm-up: brings the file into the page cache and the code paths in.
            OursRun(store, st, true, ourRows);
            EngineRun(raw, st, engineRows);

            std::vector<double> ours, engine, oursCpu, engineCpu, reload;
            for (int i = 0; i < runs; ++i) {
                const Timing a = OursRun(store, st, true, ourRows);
                const Timing b = EngineRun(raw, st, engineRows);
                ours.push_back(a.wall);
                oursCpu.push_back(a.cpu);
                engine.push_back(b.wall);
                engineCpu.push_back(b.cpu);
                // Again over the list just loaded, as after a save or delete.
                reload.push_back(OursRun(store, st, false, ourRows).wall);
            }
            const double o = Median(ours), e = Median(engine), r = Median(reload);
            const double ratio = e > 0 ? o / e : 0;
            const double ec = Median(engineCpu);
            const double cpuRatio = ec > 0 ? Median(oursCpu) / ec : 0;
            std::printf("%-24s %7d %7lld %9.1f %9.1f %7.2f %6s %9.2f %9.1f%s\n", c.name, n, ourRows, o, e, ratio,
                        ratio <= TargetRatio ? "yes" : "NO", cpuRatio, r,
                        ourRows == engineRows ? "" : "  (row counts differ!)");
            std::fflush(stdout);
        }
        sqlite3_close(raw);
    }

    // Memory: each figure from a fresh process, median of three.
    std::vector<double> full, empty, peak;
    int fullRows = 0;
    for (int i = 0; i < 3; ++i) {
        const RssSample e = RunRssChild(bigDb, QString::fromLatin1(NoMatchWord));
        const RssSample f = RunRssChild(bigDb, QString());
        if (e.rows < 0 || f.rows < 0)
            return 1;
        fullRows = f.rows;
        empty.push_back(e.after / 1024.0);
        full.push_back(f.after / 1024.0);
        peak.push_back(f.peak / 1024.0);
    }
    const double delta = Median(full) - Median(empty);
    const double deltaMB = delta * 1.048576; // MiB -> 10^6 bytes
    std::printf("\nmemory (VmRSS, fresh process each, median of 3):\n");
    std::printf("  empty list          %8.1f MiB\n", Median(empty));
    std::printf("  %6d-row list     %8.1f MiB   (peak VmHWM %.1f MiB)\n", fullRows, Median(full), Median(peak));
    std::printf("  difference          %8.1f MiB = %.1f MB   target <= %.0f MB: %s\n", delta, deltaMB, TargetMemoryMB,
                deltaMB <= TargetMemoryMB ? "yes" : "NO");
    return 0;
}
