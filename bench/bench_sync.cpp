// scrivel-cli sync over generated collections, beside plain git doing the
// file work of the same step in the same run:
//   init N     `sync init` of N records into an empty bare repository,
//              beside git adding, committing and pushing the same files;
//   round      a round that brings 10 000 records from the other computer
//              while this one has one change of its own (a merge), beside
//              git fetching and merging the same commits.
// Each scrivel-cli given is measured (an older build for a before/after);
// one run each, the figures are wall seconds.
//
//   bench_sync [SCRIVEL-CLI ...]   (default: scrivel-cli beside this program)
#include "BenchData.h"
#include "BenchUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Runs a program; its wall seconds, or -1 when it fails.
double timed(const QString &program, const QStringList &args, const QString &dir = QString())
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(u' ')),
                     p.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

double shell(const QString &dir, const QString &script)
{
    return timed(QStringLiteral("sh"), {QStringLiteral("-ec"), script}, dir);
}

// sync init of n records; the reference is git storing the same files.
void init(const QString &cli, int n, double *ours, double *git)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("A")));
    QFile::copy(BenchData::EnsureDatabase(n), dir.filePath(QStringLiteral("A/Scrivel.rdb")));
    shell(dir.path(), QStringLiteral("git init -q --bare remote.git; git init -q --bare ref.git"));
    *ours = timed(cli,
                  {QStringLiteral("--db"), dir.filePath(QStringLiteral("A/Scrivel.rdb")), QStringLiteral("sync"),
                   QStringLiteral("init"), dir.filePath(QStringLiteral("remote.git"))});
    *git = shell(dir.path(),
                 QStringLiteral("mkdir ref; cp -r A/Sync/records ref/; cd ref; git init -q; git add -A; "
                                "git -c user.name=b -c user.email=b@b commit -q -m all; "
                                "git push -q ../ref.git HEAD:refs/heads/main"));
}

// A round bringing 10 000 records with one local change; the reference is
// git fetching and merging the same commits into a copy of the folder.
void round(const QString &cli, double *ours, double *git)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A/Scrivel.rdb")), b = dir.filePath(QStringLiteral("B/Scrivel.rdb"));
    const QString remote = dir.filePath(QStringLiteral("remote.git"));
    QDir().mkpath(dir.filePath(QStringLiteral("A")));
    QDir().mkpath(dir.filePath(QStringLiteral("B")));
    shell(dir.path(), QStringLiteral("git init -q --bare remote.git"));
    QFile::copy(BenchData::EnsureDatabase(1000), b);
    const auto sync = [&](const QString &db, const QStringList &more) {
        return timed(cli, QStringList{QStringLiteral("--db"), db, QStringLiteral("sync")} + more);
    };
    sync(b, {QStringLiteral("init"), remote});
    QFile::copy(BenchData::EnsureDatabase(10000), a);
    // The same generator: A's first 1000 are B's; the other 9000 arrive,
    // with the 1000 A's copy of them joined into.
    shell(dir.path(), QStringLiteral("sqlite3 A/Scrivel.rdb \"UPDATE info SET regday=regday || 'a'\""));
    sync(a, {QStringLiteral("init"), remote});
    shell(dir.path(),
          QStringLiteral("sqlite3 B/Scrivel.rdb \"UPDATE info SET note=note || 'x' WHERE rec=1\"; "
                         "cp -a B/Sync ref"));
    *ours = sync(b, {});
    *git = shell(dir.filePath(QStringLiteral("ref")),
                 QStringLiteral("echo x >>records/$(ls records | head -1); git add -A; "
                                "git -c user.name=b -c user.email=b@b commit -q -m one; git fetch -q origin; "
                                "git -c user.name=b -c user.email=b@b merge -q --no-edit origin/main"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList clis = app.arguments().mid(1);
    if (clis.isEmpty())
        clis << QCoreApplication::applicationDirPath() + QStringLiteral("/scrivel-cli");
    BenchUtil::PrintMachine();
    BenchUtil::PrintLoad("before:");
    std::printf("%-40s %-14s %10s %10s %7s\n", "scrivel-cli", "step", "ours s", "git s", "ratio");
    for (const QString &cli : std::as_const(clis)) {
        for (int n : {5000, 50000}) {
            double ours = -1, git = -1;
            init(cli, n, &ours, &git);
            std::printf("%-40s init %-9d %10.1f %10.1f %7.1f\n", qPrintable(cli.right(40)), n, ours, git, ours / git);
            std::fflush(stdout);
        }
        double ours = -1, git = -1;
        round(cli, &ours, &git);
        std::printf("%-40s %-14s %10.1f %10.1f %7.1f\n", qPrintable(cli.right(40)), "round +10000", ours, git,
                    ours / git);
        std::fflush(stdout);
    }
    BenchUtil::PrintLoad("after:");
    return 0;
}
