#include "cli/PickList.h"

#include "cli/UnlockedRead.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <limits>

namespace Cli {

namespace {

// The first slice's range of recs; it doubles while slices end early and
// halves when one runs late.
constexpr qint64 FirstSpan = 8192;

qint64 Below(qint64 v, qint64 by)
{
    return v < std::numeric_limits<qint64>::min() + by ? std::numeric_limits<qint64>::min() : v - by;
}

qint64 Above(qint64 v, qint64 by)
{
    return v > std::numeric_limits<qint64>::max() - by ? std::numeric_limits<qint64>::max() : v + by;
}

// How often, and after what pause, a record's note is read again while
// other programs' commits keep changing the file.
constexpr int ColumnAttempts = 50;
// How many slices in a row may find a commit under way before one is read
// under the file's lock.
constexpr int MaxWaits = 100;
constexpr int ColumnRetryMs = 20;

} // namespace

PickList::PickList(SqliteDb &db, const QString &path) : db_(db), path_(path), index_(SearchIndex::OpenExisting(path)) {}

PickList::~PickList() = default;

void PickList::Start(const ListQueryState &state)
{
    state_ = state;
    rows_.clear();
    cursor_.reset();
    span_ = FirstSpan;
    complete_ = false;
    error_.clear();
}

// Ranges of recs only bound the work when rec is the table's row key; any
// other table is read in one statement, as the window reads it.
bool PickList::RecIsRowKey(SqliteDb &db)
{
    if (!recIsKey_) {
        SqliteStatement q(db,
                          QStringLiteral("SELECT (SELECT count(*) FROM pragma_table_info('info') WHERE pk > 0) = 1 "
                                         "AND EXISTS (SELECT 1 FROM pragma_table_info('info') WHERE pk = 1 "
                                         "AND name = 'rec' COLLATE NOCASE AND upper(type) = 'INTEGER')"));
        if (!q.Prepared() || !q.Next())
            return false;
        recIsKey_ = q.Int64(0) == 1;
    }
    return *recIsKey_;
}

PickList::Step PickList::Read(int wanted, int budgetMs)
{
    if (complete_)
        return Step::Read;
    // Without the file's lock when its state can vouch for the read: a
    // window's save meanwhile is never refused. What a slice read while
    // another program committed is read again.
    // A journal that stays (a writer that ended mid-commit) is left to the
    // locked read, which says so.
    if (Unlocked::CommitUnderWay(path_) && ++waits_ <= MaxWaits)
        return Step::Busy;
    SqliteDb reader;
    CollectionState before;
    if (waits_ > MaxWaits || !Unlocked::Open(reader, path_) || !Unlocked::ReadState(reader, &before)) {
        waits_ = 0;
        return Slice(db_, wanted, budgetMs);
    }
    waits_ = 0;
    const qsizetype had = rows_.size();
    const std::optional<qint64> cursor = cursor_;
    const qint64 span = span_;
    const Step step = Slice(reader, wanted, budgetMs);
    reader.Close();
    CollectionState after;
    if (Unlocked::ReadState(path_, &after) && after == before && !Unlocked::CommitUnderWay(path_))
        return step;
    rows_.resize(had);
    cursor_ = cursor;
    span_ = span;
    complete_ = false;
    return Step::Busy;
}

PickList::Step PickList::Slice(SqliteDb &db, int wanted, int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(budgetMs);
    const bool desc = state_.newestFirst;
    const auto failed = [&] {
        const bool busy = db.Busy();
        error_ = db.LastError();
        db.Exec(QStringLiteral("COMMIT"));
        return busy ? Step::Busy : Step::Failed;
    };
    if (!db.Exec(QStringLiteral("BEGIN")))
        return db.Busy() ? Step::Busy : Step::Failed;

    qint64 low = 0, high = 0;
    {
        // Each bound on its own: together in one SELECT the engine would
        // read the whole table for them.
        SqliteStatement bound(db, QStringLiteral("SELECT (SELECT min(rec) FROM info), (SELECT max(rec) FROM info)"));
        if (!bound.Prepared() || !bound.Next())
            return failed();
        if (bound.IsNull(0)) {
            db.Exec(QStringLiteral("COMMIT"));
            complete_ = true;
            return Step::Read;
        }
        low = bound.Int64(0);
        high = bound.Int64(1);
    }
    const bool sliced = RecIsRowKey(db);
    ListPart part;
    part.after = cursor_;
    part.limit = sliced ? std::max(1, wanted) : 0;
    ListStatement statement;
    SearchIndex::Plan plan = SearchIndex::Plan::Plain;
    if (index_ && sliced)
        statement = index_->Statement(db, state_, &plan, part);
    usedIndex_ = plan == SearchIndex::Plan::Index;
    // Through the index the candidates bound the work: no range of recs.
    bool last = true;
    if (!usedIndex_ && sliced) {
        const qint64 start = cursor_ ? *cursor_ : desc ? Above(high, 1) : Below(low, 1);
        part.upto = desc ? Below(start, span_) : Above(start, span_);
        last = desc ? low >= *part.upto : high <= *part.upto;
    }
    if (!usedIndex_)
        statement = BuildListSQL(state_, QString(), QString(), part);

    SqliteStatement q(db, statement.sql);
    if (!q.Prepared())
        return failed();
    for (int i = 0; i < statement.binds.size(); ++i)
        q.BindText(i + 1, statement.binds.at(i));
    int read = 0;
    bool more = true;
    // The clock is looked at every few rows; a table read whole has no
    // place to go on from, so it is read to its end.
    while ((part.limit == 0 || read < part.limit) &&
           (!sliced || read % 16 != 0 || read == 0 || !deadline.hasExpired()) && (more = q.Next())) {
        PickRow r;
        r.title = q.Text(ListIndex(ListColumn::Title));
        r.lang = q.Text(ListIndex(ListColumn::Language));
        r.regday = q.Text(ListIndex(ListColumn::RegDay));
        r.rec = q.Int64(ListIndex(ListColumn::Rec));
        rows_.append(r);
        ++read;
    }
    if (q.Failed()) {
        rows_.resize(rows_.size() - read);
        q.Reset();
        return failed();
    }
    q.Reset();
    db.Exec(QStringLiteral("COMMIT"));

    const qint64 ms = clock.elapsed();
    if (more && read > 0) {
        // Cut short by the limit or the clock: on after the last row read.
        cursor_ = rows_.last().rec;
    } else if (last) {
        complete_ = true;
    } else {
        cursor_ = part.upto;
    }
    if (ms > budgetMs)
        span_ = std::max<qint64>(1, span_ / 2);
    else if (ms < budgetMs / 2 && !more)
        span_ = std::min<qint64>(span_ * 2, qint64(1) << 40);
    return Step::Read;
}

bool PickList::ReadColumn(SqliteDb &db, qint64 rec, const char *column, QByteArray &out)
{
    SqliteStatement q(db, QStringLiteral("SELECT %1 FROM info WHERE rec = ?").arg(QLatin1String(column)));
    if (!q.Prepared())
        return false;
    q.BindInt64(1, rec);
    if (!q.Next())
        return false;
    qsizetype n = 0;
    const char *p = q.RawText(0, &n);
    out = QByteArray(p, n);
    q.Reset();
    return true;
}

bool PickList::Column(qint64 rec, const char *column, QByteArray &out)
{
    for (int attempt = 0; attempt < ColumnAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(ColumnRetryMs);
        if (Unlocked::CommitUnderWay(path_))
            continue;
        SqliteDb reader;
        CollectionState before, after;
        if (!Unlocked::Open(reader, path_) || !Unlocked::ReadState(reader, &before))
            break;
        const bool read = ReadColumn(reader, rec, column, out);
        reader.Close();
        if (Unlocked::ReadState(path_, &after) && after == before && !Unlocked::CommitUnderWay(path_))
            return read;
    }
    // A file whose state cannot vouch for an unlocked read, or one that
    // never stops changing: read under its lock.
    return ReadColumn(db_, rec, column, out);
}

bool PickList::Note(qint64 rec, QByteArray &out)
{
    return Column(rec, "note", out);
}

bool PickList::Title(qint64 rec, QByteArray &out)
{
    return Column(rec, "title", out);
}

} // namespace Cli
