// Searching through the search index against the plain list statement, in
// one run on the same generated collection: the index's size beside the
// database's, its first build beside one plain four-target search (which
// reads every note), and the time to the complete result of each search
// shape, both ways, with the rows compared.
//
//   bench_search [runs] [N...]   (default 5 runs; N 100000)
#include "BenchData.h"
#include "BenchUtil.h"

#include "store/ListQuery.h"
#include "store/SearchIndex.h"
#include "store/SearchIndexBuilder.h"
#include "store/Sqlite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using BenchUtil::Median;
using BenchUtil::MonotonicMs;

struct Result {
    qint64 rows = 0;
    QByteArray digest; // of every row's columns, in order
};

// Every row of the statement read as the list reads it, every column.
Result RunStatement(SqliteDb &db, const ListStatement &st)
{
    Result r;
    SqliteStatement q(db, st.sql);
    for (int i = 0; i < st.binds.size(); ++i)
        q.BindText(i + 1, st.binds[i]);
    QCryptographicHash h(QCryptographicHash::Sha1);
    while (q.Next()) {
        for (int c = 0; c < q.ColumnCount(); ++c) {
            qsizetype n = 0;
            const char *p = q.RawText(c, &n);
            h.addData(QByteArrayView(p, n));
            h.addData(QByteArrayView("\x1f", 1));
        }
        ++r.rows;
    }
    r.digest = h.result();
    return r;
}

Result Plain(SqliteDb &db, const ListQueryState &s)
{
    return RunStatement(db, BuildListSQL(s));
}

Result Indexed(SqliteDb &db, SearchIndex &index, const ListQueryState &s, SearchIndex::Plan *plan)
{
    db.Exec(QStringLiteral("BEGIN"));
    const ListStatement st = index.Statement(db, s, plan);
    Result r = RunStatement(db, st);
    db.Exec(QStringLiteral("COMMIT"));
    return r;
}

struct Case {
    QString name;
    ListQueryState state;
};

std::vector<Case> Cases()
{
    std::vector<Case> out;
    const struct {
        const char *word;
    } words[] = {{BenchData::NoteWord}, {BenchData::KoreanWord}, {BenchData::CommonWord}, {BenchData::FrequentWord}};
    for (const auto &w : words) {
        const QString word = QString::fromUtf8(w.word);
        ListQueryState ts;
        ts.word = word;
        out.push_back({QStringLiteral("title+summary '%1'").arg(word), ts});
        ListQueryState four = ts;
        four.note = four.url = true;
        out.push_back({QStringLiteral("4 targets '%1'").arg(word), four});
        ListQueryState filtered = four;
        filtered.langIndex = 6;     // Java
        filtered.platformIndex = 5; // Linux
        filtered.newestFirst = false;
        out.push_back({QStringLiteral("4 targets+filters '%1' asc").arg(word), filtered});
    }
    return out;
}

int RunAt(int n, int runs)
{
    const QString path = BenchData::EnsureDatabase(n);
    if (path.isEmpty())
        return 1;
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());

    SqliteDb db;
    if (!db.Open(path, SqliteDb::Mode::ReadOnly, 0)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    std::printf("\n== %d records, %s (%.0f MB)\n", n, qPrintable(path), QFileInfo(path).size() / 1e6);
    BenchUtil::PrintLoad("before");

    // One plain four-target search: the yardstick of the first build.
    ListQueryState four;
    four.word = QString::fromLatin1(BenchData::NoteWord);
    four.note = four.url = true;
    std::vector<double> plainFour;
    for (int i = 0; i < std::max(1, runs / 2); ++i) {
        const double t0 = MonotonicMs();
        Plain(db, four);
        plainFour.push_back(MonotonicMs() - t0);
    }

    // The first build, slice by slice as the window's background runs it.
    SearchIndex index(path);
    if (!index.Usable()) {
        std::fprintf(stderr, "the index cannot be opened at %s\n", qPrintable(index.Path()));
        return 1;
    }
    std::vector<double> slices;
    const double b0 = MonotonicMs();
    SearchIndex::Step step = SearchIndex::Step::More;
    while (step == SearchIndex::Step::More || step == SearchIndex::Step::Busy) {
        const double s0 = MonotonicMs();
        step = index.BuildSlice(db, SearchIndexBuilder::SliceMs);
        slices.push_back(MonotonicMs() - s0);
    }
    const double build = MonotonicMs() - b0;
    if (step != SearchIndex::Step::Done) {
        std::fprintf(stderr, "the build failed\n");
        return 1;
    }
    double longest = 0;
    for (double s : slices)
        longest = std::max(longest, s);
    // Checkpoint so the size is the index's own, not a log beside it.
    {
        SqliteDb idx;
        idx.Open(index.Path(), SqliteDb::Mode::ReadWrite, 1000);
        idx.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const double dbMB = QFileInfo(path).size() / 1e6;
    const double idxMB = QFileInfo(index.Path()).size() / 1e6;
    std::printf("index size       %8.1f MB  database %8.1f MB  ratio %.2f (target <= 0.50)\n", idxMB, dbMB,
                idxMB / dbMB);
    std::printf("first build      %8.0f ms  plain 4-target search %8.0f ms  ratio %.2f (target <= 2)\n", build,
                Median(plainFour), build / Median(plainFour));
    std::printf("build slices     %8zu      longest %.0f ms (budget %d ms)\n", slices.size(), longest,
                SearchIndexBuilder::SliceMs);

    std::printf("\n%-34s %9s %7s %10s %10s %8s  %s\n", "search", "rows", "share", "plain ms", "index ms", "ratio",
                "same rows");
    bool allSame = true;
    for (const Case &c : Cases()) {
        std::vector<double> plain, through;
        Result p, x;
        SearchIndex::Plan plan = SearchIndex::Plan::Plain;
        for (int i = 0; i < runs; ++i) {
            double t0 = MonotonicMs();
            p = Plain(db, c.state);
            plain.push_back(MonotonicMs() - t0);
            // A connection of its own each time, opened before the clock
            // starts: the look-up it keeps for a repeated search would
            // otherwise serve every run after the first.
            SearchIndex fresh(path);
            t0 = MonotonicMs();
            x = Indexed(db, fresh, c.state, &plan);
            through.push_back(MonotonicMs() - t0);
        }
        const bool same = p.rows == x.rows && p.digest == x.digest;
        allSame = allSame && same;
        std::printf("%-34s %9lld %6.1f%% %10.1f %10.1f %7.1fx  %s%s\n", qPrintable(c.name), qlonglong(p.rows),
                    100.0 * double(p.rows) / n, Median(plain), Median(through), Median(plain) / Median(through),
                    same ? "yes" : "NO", plan == SearchIndex::Plan::Index ? "" : " (plain: too many candidates)");
    }
    BenchUtil::PrintLoad("after");
    return allSame ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const int v = QByteArray(argv[i]).toInt();
        if (i == 1 && v > 0 && v < 100)
            runs = v;
        else if (v > 0)
            sizes.push_back(v);
    }
    if (sizes.empty())
        sizes = {100000};
    BenchUtil::PrintMachine();
    std::printf("median of %d runs; wall time to the complete result, every column of every row read\n", runs);
    int rc = 0;
    for (int n : sizes)
        rc = std::max(rc, RunAt(n, runs));
    return rc;
}
