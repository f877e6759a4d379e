// Loading the record list: RecordStore::RunList against the bare SQLite
// engine stepping through the same statement and reading every column, for
// every search shape; a save (insert or update) followed by the list's
// reopening against the engine running the same statements; and the memory a
// full list keeps resident. At 100 000 and 1 000 000 records by default.
//
//   bench_listquery [runs] [N...]  the tables (default 7 runs; N 100000 1000000)
//   bench_listquery --rss DB W     (internal) load the list for search word W
//                                  in a fresh process and print its VmRSS
//   bench_listquery --generate N   build the cached N-record database only
#include "BenchData.h"
#include "BenchUtil.h"

#include "store/ListQuery.h"
#include "store/Record.h"
#include "store/RecordStore.h"
#include "store/Statements.h"
#include "store/Vocabulary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchUtil::Median;
using BenchUtil::ProcStatusKB;
// Thread CPU time is steadier than wall time on a shared machine, so the
// table shows the ratio of both.
using BenchUtil::ThreadCpuMs;

constexpr double TargetRatio = 1.1;
constexpr double TargetSaveRatio = 1.2;
constexpr double TargetMBPer100k = 15.0;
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

    ListQueryState four;
    four.word = QString::fromLatin1(BenchData::NoteWord);
    four.title = four.summary = four.note = four.url = true;
    cases.push_back({"4 targets 'socket'", four});

    ListQueryState filtered = four;
    filtered.langIndex = 6;     // Java
    filtered.platformIndex = 5; // Linux
    cases.push_back({"4 targets+lang+platform", filtered});
    return cases;
}

struct Timing {
    double wall = 0, cpu = 0;
};

// The engine alone: prepare, bind, step every row reading each column as
// text, finalize. rows receives the row count.
void EngineList(sqlite3 *db, const ListStatement &st, long long &rows)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = st.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "engine: %s\n", sqlite3_errmsg(db));
        rows = -1;
        return;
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
    rows = n;
    // Keeps the column reads from being optimised away.
    static volatile size_t sink;
    sink = bytes;
    (void)sink;
}

template <typename F> Timing Timed(F &&f)
{
    QElapsedTimer t;
    const double cpu0 = ThreadCpuMs();
    t.start();
    f();
    return {t.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu0};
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
    bool ok = false;
    const Timing ms = Timed([&]() { ok = store.RunList(st); });
    rows = ok ? store.ListRowCount() : -1;
    if (!ok)
        std::fprintf(stderr, "RunList failed: %s\n", qPrintable(store.LastError()));
    return ms;
}

Record SampleRecord(int i)
{
    Record r;
    r.lang = QStringLiteral("VC++");
    r.platform = QStringLiteral("Win32");
    r.title = QStringLiteral("benchmark save %1").arg(i);
    r.summary = QStringLiteral("a saved record");
    r.regday = QStringLiteral("2026-01-01 00:00:00");
    r.note = BenchData::LargeNote(2000, i);
    return r;
}

// The engine's insert or update of the same record, with the same statement
// texts the store uses.
bool EngineSave(sqlite3 *db, const Record &r, int rec)
{
    const QByteArray sql = rec > 0 ? (QString::fromLatin1(Statements::UpdateRecordHead) + QString::number(rec)).toUtf8()
                                   : QByteArray(Statements::InsertRecord);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "engine save: %s\n", sqlite3_errmsg(db));
        return false;
    }
    auto bind = [&](const char *name, const QString &v) {
        const int i = sqlite3_bind_parameter_index(stmt, name);
        if (i == 0)
            return;
        if (v.isEmpty()) {
            sqlite3_bind_null(stmt, i);
        } else {
            const QByteArray b = v.toUtf8();
            sqlite3_bind_text(stmt, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        }
    };
    bind(":lang", r.lang);
    bind(":platform", r.platform);
    bind(":title", r.title);
    bind(":summary", r.summary);
    bind(":regday", r.regday);
    bind(":URL", r.URL);
    bind(":note", r.note);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    if (!ok)
        std::fprintf(stderr, "engine save: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return ok;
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
    std::printf("%d %d %ld %ld %ld %lld\n", ok ? 1 : 0, store.ListRowCount(), before, after, peak,
                (long long)store.ListModel()->ByteSize());
    return ok ? 0 : 1;
}

struct RssSample {
    int rows = -1;
    long before = 0, after = 0, peak = 0;
    long long modelBytes = 0;
};

RssSample RunRssChild(const QString &db, const QString &word)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss"), db, word});
    RssSample s;
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "memory probe failed: %s\n", p.readAllStandardError().constData());
        return s;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() == 6) {
        s.rows = f[1].toInt();
        s.before = f[2].toLong();
        s.after = f[3].toLong();
        s.peak = f[4].toLong();
        s.modelBytes = f[5].toLongLong();
    }
    return s;
}

void ListTable(const QString &db, int n, int runs)
{
    RecordStore store(db);
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(db));
        return;
    }
    for (const Case &c : Cases()) {
        const ListStatement st = BuildListSQL(c.state);
        long long ourRows = 0, engineRows = 0;
        // Warm-up: brings the file into the page cache and the code paths in.
        OursRun(store, st, true, ourRows);
        EngineList(raw, st, engineRows);

        std::vector<double> ours, engine, oursCpu, engineCpu, reload, fresh;
        for (int i = 0; i < runs; ++i) {
            // Alternating which goes first, so neither always follows the other.
            Timing a, b;
            if (i % 2 == 0) {
                a = OursRun(store, st, true, ourRows);
                b = Timed([&]() { EngineList(raw, st, engineRows); });
            } else {
                b = Timed([&]() { EngineList(raw, st, engineRows); });
                a = OursRun(store, st, true, ourRows);
            }
            ours.push_back(a.wall);
            oursCpu.push_back(a.cpu);
            engine.push_back(b.wall);
            engineCpu.push_back(b.cpu);
            // Again over the list just loaded, as after a search change.
            reload.push_back(OursRun(store, st, false, ourRows).wall);
            // A new store's first list: the connection opens and the
            // model's memory is faulted in, as at start-up.
            {
                RecordStore first(db);
                fresh.push_back(OursRun(first, st, false, ourRows).wall);
            }
        }
        const double o = Median(ours), e = Median(engine), r = Median(reload), f = Median(fresh);
        const double ratio = e > 0 ? o / e : 0;
        const double ec = Median(engineCpu);
        const double cpuRatio = ec > 0 ? Median(oursCpu) / ec : 0;
        std::printf("%-24s %8d %8lld %9.1f %9.1f %6.2f %5s %9.2f %9.1f %9.1f %6.2f%s\n", c.name, n, ourRows, o, e,
                    ratio, ratio <= TargetRatio ? "yes" : "NO", cpuRatio, r, f, e > 0 ? f / e : 0,
                    ourRows == engineRows ? "" : "  (row counts differ!)");
        std::fflush(stdout);
    }
    sqlite3_close(raw);
}

// Insert, then update, each followed by the full list's reopening; on a copy
// of the database so that the cached file stays as generated.
void SaveTable(const QString &cached, int n, int runs)
{
    QTemporaryDir dir(QStringLiteral("/tmp/scrivel-bench/save-XXXXXX"));
    const QString oursDb = dir.filePath(QStringLiteral("ours.rdb"));
    const QString engineDb = dir.filePath(QStringLiteral("engine.rdb"));
    if (!QFile::copy(cached, oursDb) || !QFile::copy(cached, engineDb)) {
        std::fprintf(stderr, "cannot copy the database\n");
        return;
    }
    RecordStore store(oursDb);
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(engineDb.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(engineDb));
        return;
    }
    const ListStatement st = BuildListSQL(ListQueryState{});
    long long rows = 0;
    OursRun(store, st, false, rows);
    EngineList(raw, st, rows);

    for (int kind = 0; kind < 2; ++kind) {
        const bool update = kind == 1;
        std::vector<double> ours, engine;
        for (int i = 0; i < runs; ++i) {
            const Record r = SampleRecord(i + kind * 1000);
            const int rec = update ? 1 + i * 7 : 0;
            long long ourRows = 0, engineRows = 0;
            bool okOurs = false, okEngine = false;
            const Timing a = Timed([&]() {
                okOurs = (update ? store.UpdateRecord(rec, r) : store.InsertRecord(r)) && store.ReopenList();
            });
            ourRows = store.ListRowCount();
            const Timing b = Timed([&]() {
                okEngine = EngineSave(raw, r, rec);
                EngineList(raw, st, engineRows);
            });
            if (!okOurs || !okEngine || ourRows != engineRows)
                std::fprintf(stderr, "save run %d: ours %d engine %d rows %lld/%lld\n", i, okOurs, okEngine, ourRows,
                             engineRows);
            ours.push_back(a.wall);
            engine.push_back(b.wall);
        }
        const double o = Median(ours), e = Median(engine);
        const double ratio = e > 0 ? o / e : 0;
        std::printf("%-24s %8d %8lld %9.1f %9.1f %6.2f %5s\n", update ? "update + reopen" : "insert + reopen", n, rows,
                    o, e, ratio, ratio <= TargetSaveRatio ? "yes" : "NO");
        std::fflush(stdout);
    }
    sqlite3_close(raw);
}

void MemoryLine(const QString &db, int n)
{
    // Each figure from a fresh process, median of three.
    std::vector<double> full, empty, peak, model;
    int fullRows = 0;
    for (int i = 0; i < 3; ++i) {
        const RssSample e = RunRssChild(db, QString::fromLatin1(NoMatchWord));
        const RssSample f = RunRssChild(db, QString());
        if (e.rows < 0 || f.rows < 0)
            return;
        fullRows = f.rows;
        empty.push_back(e.after / 1024.0);
        full.push_back(f.after / 1024.0);
        peak.push_back(f.peak / 1024.0);
        model.push_back(f.modelBytes / 1e6);
    }
    const double deltaMB = (Median(full) - Median(empty)) * 1.048576; // MiB -> 10^6 bytes
    const double per100k = fullRows > 0 ? deltaMB * 100000.0 / fullRows : 0;
    std::printf("%8d %8d %10.1f %10.1f %10.1f %10.1f %10.1f %9.1f %5s\n", n, fullRows, Median(empty), Median(full),
                Median(peak), deltaMB, Median(model), per100k, per100k <= TargetMBPer100k ? "yes" : "NO");
    std::fflush(stdout);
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

    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;
    std::vector<int> sizes;
    for (int i = 2; i < args.size(); ++i)
        sizes.push_back(args[i].toInt());
    if (sizes.empty())
        sizes = {100000, 1000000};

    BenchUtil::PrintMachine();
    BenchUtil::PrintLoad("at start");
    std::vector<QString> dbs;
    for (int n : sizes) {
        dbs.push_back(BenchData::EnsureDatabase(n));
        if (dbs.back().isEmpty())
            return 1;
    }

    std::printf("\nloading the list: wall-clock medians of %d runs; 'ours' is a search change (the model\n"
                "reused), 'engine' steps the same statement in C reading every column; 'cpu ratio'\n"
                "compares thread CPU time; 'reload' runs the list again over itself; 'fresh' is a new\n"
                "store's first list (connection opened, memory faulted in) and its ratio to the engine\n",
                runs);
    std::printf("%-24s %8s %8s %9s %9s %6s %5s %9s %9s %9s %6s\n", "case", "N", "rows", "ours ms", "engine ms", "ratio",
                "<=1.1", "cpu ratio", "reload ms", "fresh ms", "ratio");
    for (size_t i = 0; i < sizes.size(); ++i)
        ListTable(dbs[i], sizes[i], runs);

    std::printf("\nsaving: the statement, then the full list's reopening (the engine: the same statement,\n"
                "then stepping the list); wall-clock medians of %d runs\n",
                runs);
    std::printf("%-24s %8s %8s %9s %9s %6s %5s\n", "case", "N", "rows", "ours ms", "engine ms", "ratio", "<=1.2");
    for (size_t i = 0; i < sizes.size(); ++i)
        SaveTable(dbs[i], sizes[i], runs);

    std::printf("\nmemory of the loaded full list (VmRSS, fresh process each, median of 3; MiB except the\n"
                "MB columns): 'model MB' is what the rows occupy in the model\n");
    std::printf("%8s %8s %10s %10s %10s %10s %10s %9s %5s\n", "N", "rows", "empty", "full", "peak", "delta MB",
                "model MB", "MB/100k", "<=15");
    for (size_t i = 0; i < sizes.size(); ++i)
        MemoryLine(dbs[i], sizes[i]);
    BenchUtil::PrintLoad("at end");
    return 0;
}
