// The terminal picker (scrivel-cli pick) in a pseudo-terminal over a
// generated collection with a current search index: the time from starting
// it to its first screen with rows, and from the last keystroke of a word to
// the first screen of that word's rows, beside the engine alone answering
// the same first screen (the index's statement in this process) and a bare
// start of scrivel-cli (--version). Medians of the runs.
//
//   bench_pick [runs] [N...]   (default 5 runs; N 100000)
//
// The index lives in /tmp/scrivel-bench/pick-cache and is built on first use
// (its time is printed; later runs reuse it). The screen is 80x24, so a
// first screen is 23 rows.
#include "BenchData.h"
#include "BenchUtil.h"

#include "store/ListQuery.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using BenchUtil::Median;
using BenchUtil::MonotonicMs;

constexpr int ScreenRows = 24;
constexpr int ScreenColumns = 80;
// The rows the picker reads for its first screen (two pages of its list).
constexpr int FirstScreenRows = 23;

// The picker on a pseudo-terminal of its own.
class Pty {
public:
    Pty(const QString &cli, const QString &db, const QStringList &args)
    {
        winsize size{};
        size.ws_row = ScreenRows;
        size.ws_col = ScreenColumns;
        std::vector<QByteArray> argv{cli.toLocal8Bit(), "--db", db.toLocal8Bit(), "pick"};
        for (const QString &a : args)
            argv.push_back(a.toUtf8());
        started_ = MonotonicMs();
        pid_ = forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            std::vector<char *> p;
            for (QByteArray &a : argv)
                p.push_back(a.data());
            p.push_back(nullptr);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDOUT_FILENO); // the chosen text; the screen is /dev/tty
            execv(p[0], p.data());
            _exit(127);
        }
    }
    ~Pty()
    {
        if (pid_ > 0) {
            Send("\x03"); // Ctrl+C
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                Drain(10);
            }
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (fd_ >= 0)
            close(fd_);
    }
    bool Ok() const { return pid_ > 0; }
    double Started() const { return started_; }
    void Send(const QByteArray &b) { (void)!write(fd_, b.constData(), size_t(b.size())); }
    // Reads what arrives within ms; returns the time of the first byte (or
    // -1) and appends the bytes to *out.
    double Read(int ms, QByteArray *out = nullptr)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
        const double at = MonotonicMs();
        char buf[65536];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            return -1;
        if (out)
            out->append(buf, n);
        return at;
    }
    // Reads until nothing arrives for quietMs.
    void Drain(int quietMs)
    {
        while (Read(quietMs) >= 0) {}
    }
    // Waits for the answer to what was sent (the screen changes), then for
    // the screen to settle.
    void Answer()
    {
        Read(10000);
        Drain(100);
    }
    // The time at which the output holds text (or -1 after timeoutMs).
    double WaitFor(const QByteArray &text, int timeoutMs)
    {
        QByteArray seen;
        const double end = MonotonicMs() + timeoutMs;
        while (MonotonicMs() < end) {
            const double at = Read(int(end - MonotonicMs()), &seen);
            if (at >= 0 && seen.contains(text))
                return at;
        }
        return -1;
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    double started_ = 0;
};

// The engine alone: the index's look-up and statement for the first screen,
// in this process (the files in the page cache), as the picker asks for it.
double EngineFirstScreen(SqliteDb &db, const QString &path, const QString &word, qint64 *rows)
{
    // A new connection to the cache each time: no look-up is served again.
    SearchIndex index(path);
    ListQueryState s;
    s.word = word;
    s.note = true;
    const double t0 = MonotonicMs();
    db.Exec(QStringLiteral("BEGIN"));
    const ListStatement st = index.Statement(db, s, nullptr, ListPart{std::nullopt, std::nullopt, FirstScreenRows});
    SqliteStatement q(db, st.sql);
    for (int i = 0; i < st.binds.size(); ++i)
        q.BindText(i + 1, st.binds[i]);
    qint64 n = 0;
    while (q.Next())
        ++n;
    q.Reset();
    db.Exec(QStringLiteral("COMMIT"));
    *rows = n;
    return MonotonicMs() - t0;
}

bool EnsureIndex(const QString &db)
{
    SearchIndex index(db);
    SqliteDb conn;
    if (!index.Usable() || !conn.Open(db, SqliteDb::Mode::ReadOnly, 0))
        return false;
    const double t0 = MonotonicMs();
    bool built = false;
    for (;;) {
        const SearchIndex::Step step = index.BuildSlice(conn, 200);
        if (step == SearchIndex::Step::Done)
            break;
        if (step == SearchIndex::Step::Failed)
            return false;
        built = true;
    }
    if (built)
        std::printf("index built in %.1f s (%s)\n", (MonotonicMs() - t0) / 1000.0, qPrintable(index.Path()));
    return true;
}

// A bare start of the command line: Qt's and the loader's floor.
double BareStart(const QString &cli)
{
    const double t0 = MonotonicMs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        const QByteArray path = cli.toLocal8Bit();
        execl(path.constData(), path.constData(), "--version", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return MonotonicMs() - t0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && std::strlen(argv[i]) < 3)
            runs = std::atoi(argv[i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes.push_back(100000);
    const QString cache = QStringLiteral("/tmp/scrivel-bench/pick-cache");
    QDir().mkpath(cache);
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/scrivel-cli");

    BenchUtil::PrintMachine();
    BenchUtil::PrintLoad("before");
    const struct {
        const char *label;
        QString word;
    } words[] = {
        {"rare (socket, ~2%)", QString::fromUtf8(BenchData::NoteWord)},
        {"Korean (소켓, ~1.5%)", QString::fromUtf8(BenchData::KoreanWord)},
        {"common (thread, ~10%)", QString::fromUtf8(BenchData::CommonWord)},
        {"in nearly every row (pipe)", QString::fromUtf8(BenchData::FrequentWord)},
        {"no match (zqxjv)", QStringLiteral("zqxjv")},
    };
    for (const int n : sizes) {
        const QString db = BenchData::EnsureDatabase(n);
        if (db.isEmpty() || !EnsureIndex(db))
            return 1;
        std::printf("\n%d records, %d runs, medians (ms)\n", n, runs);

        std::vector<double> bare, first;
        for (int r = 0; r < runs; ++r) {
            bare.push_back(BareStart(cli));
            Pty p(cli, db, {QString::fromUtf8(BenchData::CommonWord)});
            // The count after the rows ("…건") is drawn with the first rows.
            const double at = p.WaitFor("\xea\xb1\xb4", 10000);
            if (at < 0) {
                std::printf("the picker drew no first screen\n");
                return 1;
            }
            first.push_back(at - p.Started());
        }
        std::printf("  start to first screen (pick thread): %7.1f   bare start (scrivel-cli --version): %6.1f\n",
                    Median(first), Median(bare));

        SqliteDb conn;
        conn.Open(db, SqliteDb::Mode::ReadOnly, 0);
        Pty p(cli, db, {});
        if (p.WaitFor("\xea\xb1\xb4", 10000) < 0) {
            std::printf("the picker drew no first screen\n");
            return 1;
        }
        std::printf("  %-28s %10s %10s %8s %6s\n", "word (last keystroke)", "picker", "engine", "ratio", "rows");
        for (const auto &w : words) {
            std::vector<double> ours, engine;
            qint64 rows = 0;
            for (int r = 0; r < runs; ++r) {
                p.Send("\x15"); // Ctrl+U
                p.Answer();
                const QByteArray utf8 = w.word.toUtf8();
                // Every character but the last, then the last one timed: the
                // first output after it is the screen with the word's rows.
                const QString head = w.word.left(w.word.size() - 1);
                p.Send(head.toUtf8());
                p.Answer();
                const double sent = MonotonicMs();
                p.Send(w.word.right(1).toUtf8());
                QByteArray got;
                const double at = p.Read(10000, &got);
                if (at < 0) {
                    p.Read(5000, &got);
                    std::printf("no screen after the keystroke of %s (run %d, later: %s)\n", qPrintable(w.word), r,
                                got.constData());
                    return 1;
                }
                ours.push_back(at - sent);
                p.Drain(100);
                engine.push_back(EngineFirstScreen(conn, db, w.word, &rows));
            }
            std::printf("  %-28s %10.1f %10.2f %8.1f %6lld\n", w.label, Median(ours), Median(engine),
                        Median(engine) > 0 ? Median(ours) / Median(engine) : 0.0, static_cast<long long>(rows));
        }
    }
    BenchUtil::PrintLoad("after");
    return 0;
}
