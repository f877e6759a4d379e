// The quick search over 100 000 records (or the count given): the time from
// a word to its first results and to its last, beside the engine alone
// running one statement for the same 200 newest matches in this process;
// and how often a save of the window (busy time-out 0) is refused while a
// search that scans the whole table runs. The search index is built first,
// as the window builds it, so words of two or more characters are answered
// through it; the column "way" says which way each word took.
//
//   bench_quick [runs] [records]
#include "BenchData.h"
#include "BenchUtil.h"

#include "store/QuickSearch.h"
#include "store/SearchIndex.h"
#include "store/SearchIndexBuilder.h"
#include "store/Sqlite.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using BenchUtil::Median;
using BenchUtil::MonotonicMs;

struct Times {
    double first = -1, done = -1;
    int hits = 0;
};

Times Ours(QuickSearch &s, std::mutex &m, std::condition_variable &cv, Times &shared, bool &finished,
           const QString &word)
{
    {
        std::lock_guard lock(m);
        shared = Times();
        finished = false;
    }
    const double t0 = MonotonicMs();
    s.Search(word);
    std::unique_lock lock(m);
    cv.wait(lock, [&]() { return finished; });
    Times t = shared;
    t.first -= t0;
    t.done -= t0;
    return t;
}

double Engine(const QString &path, const QString &word, int *hits)
{
    sqlite3 *db = nullptr;
    const double t0 = MonotonicMs();
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rec, title, lang, regday FROM info WHERE title LIKE ?1 OR summary LIKE ?1 OR note "
                       "LIKE ?1 ORDER BY rec DESC LIMIT 200",
                       -1, &st, nullptr);
    const QByteArray pattern = (QStringLiteral("%") + word + QStringLiteral("%")).toUtf8();
    sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++n;
        (void)sqlite3_column_text(st, 1);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    *hits = n;
    return MonotonicMs() - t0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int records = argc > 2 ? std::max(1000, atoi(argv[2])) : 100000;
    const QString path = BenchData::EnsureDatabase(records);
    if (path.isEmpty())
        return 1;
    BenchUtil::PrintMachine();
    {
        // The index, current for the file, as the window leaves it.
        SearchIndex index(path);
        SqliteDb db;
        if (!index.Usable() || !db.Open(path, SqliteDb::Mode::ReadOnly, 1000)) {
            std::fprintf(stderr, "the index cannot be built for %s\n", qPrintable(path));
            return 1;
        }
        const double b0 = MonotonicMs();
        SearchIndex::Step step = SearchIndex::Step::More;
        while (step == SearchIndex::Step::More || step == SearchIndex::Step::Busy)
            step = index.BuildSlice(db, SearchIndexBuilder::SliceMs);
        if (step != SearchIndex::Step::Done) {
            std::fprintf(stderr, "the index build failed\n");
            return 1;
        }
        std::printf("index built or caught up in %.0f ms\n", MonotonicMs() - b0);
    }
    BenchUtil::PrintLoad("before");

    std::mutex m;
    std::condition_variable cv;
    Times shared;
    bool finished = false;
    QuickSearch s(path, [&](quint64, const QList<QuickHit> &hits, bool done) {
        std::lock_guard lock(m);
        const double now = MonotonicMs();
        if (shared.first < 0)
            shared.first = now;
        shared.hits = int(hits.size());
        if (done) {
            shared.done = now;
            finished = true;
            cv.notify_all();
        }
    });

    std::printf("\n%d records, %d runs, medians in ms\n", records, runs);
    std::printf("%-22s %10s %10s %10s %8s %6s  %s\n", "word", "ours 1st", "ours all", "engine", "ratio", "hits", "way");
    const QString words[] = {QString::fromLatin1(BenchData::CommonWord),
                             QString::fromLatin1(BenchData::NoteWord),
                             QString::fromUtf8(BenchData::KoreanWord),
                             QStringLiteral("스레드"),
                             QString::fromLatin1(BenchData::FrequentWord),
                             QStringLiteral("zzqqxx (none)"),
                             QStringLiteral("q"),
                             QString()};
    constexpr int wordCount = int(sizeof words / sizeof words[0]);
    std::vector<double> first[wordCount], all[wordCount], engine[wordCount];
    int hits[wordCount] = {}, engineHits[wordCount] = {};
    bool fromIndex[wordCount] = {};
    // Word after word within a run, as typing changes it: the index's
    // look-up kept for a repeated word never serves.
    for (int r = 0; r < runs; ++r) {
        for (int i = 0; i < wordCount; ++i) {
            const QString &w = words[i];
            const QString word = w.endsWith(QStringLiteral(" (none)")) ? w.left(6) : w;
            const Times t = Ours(s, m, cv, shared, finished, word);
            first[i].push_back(t.first);
            all[i].push_back(t.done);
            hits[i] = t.hits;
            fromIndex[i] = s.LastFromIndex();
            engine[i].push_back(Engine(path, word, &engineHits[i]));
        }
    }
    for (int i = 0; i < wordCount; ++i) {
        const double e = Median(engine[i]);
        std::printf("%-22s %10.1f %10.1f %10.1f %8.2f %6d  %s%s\n",
                    (words[i].isEmpty() ? QStringLiteral("(empty)") : words[i]).toUtf8().constData(), Median(first[i]),
                    Median(all[i]), e, e > 0 ? Median(all[i]) / e : 0.0, hits[i], fromIndex[i] ? "index" : "slices",
                    hits[i] == engineHits[i] ? "" : "  (engine differs)");
    }

    // Saves with no wait while a search scans the whole table: a
    // one-character word found nowhere, which the index does not answer.
    std::atomic<bool> stop = false;
    int tried = 0, refused = 0;
    std::thread writer([&]() {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 0);
        while (!stop) {
            ++tried;
            if (sqlite3_exec(db, "UPDATE info SET summary = summary WHERE rec = 1", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
                ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_close(db);
    });
    double scans = 0;
    for (int r = 0; r < runs; ++r)
        scans += Ours(s, m, cv, shared, finished, QStringLiteral(u"¤")).done;
    stop = true;
    writer.join();
    std::printf("\nsaves (busy time-out 0) during %d slice scans of a one-character word found nowhere (%.0f ms): %d "
                "tried, %d refused "
                "(%.1f%%)\n",
                runs, scans, tried, refused, tried ? 100.0 * refused / tried : 0.0);
    BenchUtil::PrintLoad("after");
    return 0;
}
