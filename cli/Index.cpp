// index: builds the search index of the collection from the command line,
// or says whether it is current.
//
// The build is the window's own (SearchIndex::BuildSlice) in short slices,
// reading the collection without taking its lock (see UnlockedUri).
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/UnlockedRead.h"
#include "store/SearchIndex.h"
#include "store/SearchIndexBuilder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <unistd.h>

namespace Cli {

namespace {

const Option Rebuild{"rebuild", "있는 색인을 비우고 처음부터 다시 만듭니다", nullptr};
const Option Status{"status", "색인이 최신인지 말합니다 (만들지 않음)", nullptr};
const Option *const options[] = {&Rebuild, &Status};

// The slice, the pauses after a slice and after a busy file or a write by
// another program, and how many failed slices end the build.
constexpr int SliceMs = SearchIndexBuilder::SliceMs;
constexpr int AfterSliceMs = 5;
constexpr int AfterBusyMs = 100;
constexpr int MaxFailures = 20;
// A minute of another program's commits in a row.
constexpr int MaxWaits = 600;

// The collection is read without its lock (cli/UnlockedRead.h), so that
// the build never holds the file while the window saves, whose busy
// time-out is 0. Our own writers (the window, add, import, sync) update the
// same cache and take its lock before they touch the collection, so they
// never write while a slice reads; another program's write is found by the
// state read before and after each slice.
using Unlocked::CommitUnderWay;
using Unlocked::ReadState;

// The cache's bytes on disk, its journal included.
qint64 CacheBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

QString Size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// One line redrawn in place on a terminal.
void Progress(double share)
{
    constexpr int Bar = 30;
    const int done = std::clamp(int(share * Bar), 0, Bar);
    const QString line = Msg("\r검색 색인 만드는 중 [%1%2] %3%")
                             .arg(QString(done, u'#'), QString(Bar - done, u'-'))
                             .arg(int(share * 100), 3);
    fputs(line.toUtf8().constData(), stderr);
    fflush(stderr);
}

enum class State { Missing, Current, Behind, Unknown };

State ReadStatus(SqliteDb &db, SearchIndex *index)
{
    if (!index)
        return State::Missing;
    // The state and the index's stamp are compared inside one read of the
    // file, ended at once.
    if (!db.Exec(QStringLiteral("BEGIN")))
        return State::Unknown;
    const CollectionState now = SearchIndex::ReadState(db);
    const bool current = now.known && index->CurrentFor(now);
    db.Exec(QStringLiteral("COMMIT"));
    if (!now.known)
        return State::Unknown;
    return current ? State::Current : State::Behind;
}

int status(Call &call, SqliteDb &db)
{
    const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(call.DatabasePath());
    const QString path = SearchIndex::CachePath(call.DatabasePath());
    switch (ReadStatus(db, index.get())) {
    case State::Missing: Print(Msg("검색 색인이 없습니다 (scrivel-cli index로 만듭니다): %1\n").arg(path)); break;
    case State::Current: Print(Msg("검색 색인이 최신입니다: %1 (%2)\n").arg(path, Size(CacheBytes(path)))); break;
    case State::Behind:
        Print(Msg("검색 색인이 모음보다 뒤처져 있습니다 (scrivel-cli index로 따라잡습니다): %1\n").arg(path));
        break;
    case State::Unknown:
        Print(Msg("이 모음에는 검색 색인을 쓰지 않습니다 (WAL 모드이거나 상태를 읽을 수 없음): %1\n")
                  .arg(call.DatabasePath()));
        break;
    }
    return Success;
}

int run(Call &call)
{
    if (call.IsSet(Rebuild.name) && call.IsSet(Status.name))
        return Usage(Msg("--rebuild와 --status는 함께 쓸 수 없습니다."));
    SqliteDb *db = call.OpenDatabase();
    if (!db)
        return Failure;
    if (call.IsSet(Status.name))
        return status(call, *db);

    auto owned = std::make_unique<SearchIndex>(call.DatabasePath());
    SearchIndex &index = *owned;
    if (!index.Usable())
        return Fail(Msg("검색 색인을 만들 수 없습니다 (캐시 폴더에 쓸 수 없음): %1").arg(index.Path()));
    // Read without the file's lock too: the window may be saving.
    const QString collection = call.DatabasePath();
    const auto unlockedStatus = [&] {
        SqliteDb reader;
        return Unlocked::Open(reader, collection) ? ReadStatus(reader, &index) : State::Unknown;
    };
    const State before = unlockedStatus();
    if (before == State::Unknown)
        return Fail(Msg("이 모음에는 검색 색인을 쓰지 않습니다 (WAL 모드이거나 상태를 읽을 수 없음): %1")
                        .arg(call.DatabasePath()));
    if (before == State::Current && !call.IsSet(Rebuild.name)) {
        Print(Msg("검색 색인이 이미 최신입니다: %1 (%2)\n").arg(index.Path(), Size(CacheBytes(index.Path()))));
        return Success;
    }
    if (call.IsSet(Rebuild.name) && !index.Clear())
        return Fail(Msg("검색 색인을 비우지 못했습니다: %1").arg(index.Path()));

    const bool terminal = isatty(STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    double share = 0;
    int shown = -1;
    int failures = 0, waits = 0;
    for (;;) {
        // A commit under way (or one left unfinished): its pages are
        // changing; the next slice waits for its end.
        if (CommitUnderWay(collection)) {
            if (++waits > MaxWaits)
                return Fail(Msg("다른 프로그램이 모음에 쓰고 있어 검색 색인을 만들지 못했습니다: %1").arg(collection));
            QThread::msleep(AfterBusyMs);
            continue;
        }
        SearchIndex::Step step = SearchIndex::Step::Failed;
        CollectionState first, last;
        {
            // A connection of its own for each slice: one that takes no
            // lock also never learns that its cached pages went stale.
            SqliteDb reader;
            if (Unlocked::Open(reader, collection) && ReadState(reader, &first))
                step = index.BuildSlice(reader, SliceMs, &share);
        }
        if (!ReadState(collection, &last))
            step = SearchIndex::Step::Failed;
        if (!(first == last) || CommitUnderWay(collection)) {
            // Another program wrote while the slice read: what it read may
            // mix two states, so the build starts again.
            if (!index.Clear())
                step = SearchIndex::Step::Failed;
            else
                step = SearchIndex::Step::Busy;
            share = 0;
        } else if (step == SearchIndex::Step::Done && unlockedStatus() != State::Current) {
            // Checked once more: a change meanwhile is caught up by the
            // next slices.
            step = SearchIndex::Step::More;
        }
        if (terminal && int(share * 100) != shown) {
            shown = int(share * 100);
            Progress(share);
        }
        if (step == SearchIndex::Step::Done)
            break;
        if (step == SearchIndex::Step::Failed && ++failures > MaxFailures) {
            if (terminal)
                fputs("\n", stderr);
            return Fail(Msg("검색 색인을 만들지 못했습니다: %1").arg(index.Path()));
        }
        QThread::msleep(step == SearchIndex::Step::More ? AfterSliceMs : AfterBusyMs);
    }
    if (terminal)
        fputs("\n", stderr);
    const QString path = index.Path();
    // Its size once closed: the journal is folded into the file then.
    owned.reset();
    Print(Msg("검색 색인을 만들었습니다: %1 (%2, %3초)\n")
              .arg(path, Size(CacheBytes(path)))
              .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
    return Success;
}

} // namespace

extern const Command IndexCommand{
    "index",
    "검색 색인을 만듭니다 (없거나 뒤처졌을 때)",
    "검색 색인(캐시)을 없거나 모음보다 뒤처졌을 때 만들고, 크기와 걸린 시간을 말합니다. search와 pick은 "
    "최신 색인을 창처럼 씁니다. 만드는 동안에도 창의 저장은 막지 않습니다.",
    {},
    options,
    Database::Read,
    run,
};

} // namespace Cli
