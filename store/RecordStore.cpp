#include "store/RecordStore.h"
#include "store/CollectionWrite.h"
#include "store/SearchIndex.h"
#include "store/Statements.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <limits>
#include <optional>

namespace {

constexpr int BusyRetryMs = 50;

} // namespace

RecordStore::RecordStore(const QString &fileName) : fileName_(fileName)
{
    listModel_ = std::make_unique<RecordListModel>();
    sliceTimer_ = std::make_unique<QTimer>();
    // Each slice is one pass of the event loop: input and painting come
    // between two slices.
    sliceTimer_->setInterval(0);
    QObject::connect(sliceTimer_.get(), &QTimer::timeout, sliceTimer_.get(), [this]() { LoadListSlice(); });
}

RecordStore::~RecordStore()
{
    CancelListLoad();
    listModel_->Clear();
    listModel_.reset();
    db_.Close();
}

bool RecordStore::EnsureOpen()
{
    if (db_.Handle())
        return true;
    absPath_ = QDir::current().absoluteFilePath(fileName_);
    // The window's connection waits on no lock: a file locked by another
    // process fails at once.
    if (!OpenCollection(db_, absPath_, SqliteDb::Mode::ReadWriteCreate, DbCaller::Window)) {
        lastError_ = db_.LastError();
        return false;
    }
    // A fresh install has an empty file: give it the table. A file that is
    // not a database fails this look-up and is left exactly as it is.
    if (!db_.EnsureInfoTable())
        lastError_ = db_.LastError();
    // The search index's cache (made here when there is none; the window
    // builds it in the background).
    index_ = std::make_unique<SearchIndex>(absPath_);
    return true;
}

bool RecordStore::RunList(const ListStatement &st)
{
    listStatement_ = st;
    listFromState_ = false;
    return LoadList();
}

bool RecordStore::RunSearch(const ListQueryState &state)
{
    listState_ = state;
    listFromState_ = true;
    return LoadList();
}

bool RecordStore::ReopenList()
{
    return LoadList();
}

bool RecordStore::ListLoading() const
{
    return listOpen_ && listModel_->Loading();
}

void RecordStore::CancelListLoad()
{
    sliceTimer_->stop();
    listModel_->CancelLoading();
}

void RecordStore::SetListSlices(int firstRows, int sliceRows, int sliceMs)
{
    firstRows_ = std::max(1, firstRows);
    sliceRows_ = std::max(1, sliceRows);
    sliceMs_ = std::max(1, sliceMs);
}

bool RecordStore::RecIsRowKey()
{
    SqliteStatement q(db_,
                      QStringLiteral("SELECT (SELECT count(*) FROM pragma_table_info('info') WHERE pk > 0) = 1 "
                                     "AND EXISTS (SELECT 1 FROM pragma_table_info('info') WHERE pk = 1 "
                                     "AND name = 'rec' COLLATE NOCASE AND upper(type) = 'INTEGER')"));
    return q.Prepared() && q.Next() && q.Int64(0) == 1;
}

bool RecordStore::LoadList()
{
    CancelListLoad();
    listOpen_ = false;
    if ((!listFromState_ && listStatement_.sql.isEmpty()) || !EnsureOpen()) {
        listModel_->Clear();
        return false;
    }
    // A search reads the index's check and its rows in one read
    // transaction, so a commit by another program in between cannot slip
    // past the index. Its first screen is read here (one model reset, the
    // statement finalized before this returns; on failure the list is
    // empty), the rest by LoadListSlice.
    const bool snapshot = listFromState_ && db_.Exec(QStringLiteral("BEGIN"));
    const bool sliced = snapshot && RecIsRowKey();
    if (listFromState_) {
        const ListPart firstScreen{std::nullopt, std::nullopt, sliced ? firstRows_ : 0};
        listStatement_ = snapshot ? index_->Statement(db_, listState_, nullptr, firstScreen) : BuildListSQL(listState_);
    }
    const bool loaded = listModel_->Load(db_, listStatement_, &lastError_);
    if (snapshot)
        db_.Exec(QStringLiteral("COMMIT"));
    if (!loaded)
        return false;
    listOpen_ = true;
    if (sliced && listModel_->rowCount() >= firstRows_) {
        listCursor_ = listModel_->Rec(listModel_->rowCount() - 1);
        listSpan_ = sliceRows_;
        listModel_->StartLoading();
        sliceTimer_->start(0);
    }
    return true;
}

// Never keeps a read transaction or a statement open between two slices:
// the window's saves wait for no lock. Each slice derives the statement
// anew (the index may have fallen behind the file meanwhile) and reads on
// from the cursor, so rows that another writer added or removed meanwhile
// shift no row that was there before and after.
//
// A slice reads at most listSpan_ recs past the cursor: a word found in few
// rows makes the engine step over many rows for each one it returns, and
// the span keeps that within the slice's time. It grows while slices end
// early and shrinks when one runs late.
void RecordStore::LoadListSlice()
{
    if (!ListLoading()) {
        sliceTimer_->stop();
        return;
    }
    if (sliceTimer_->interval() != 0)
        sliceTimer_->setInterval(0);
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(sliceMs_);
    const bool desc = listState_.newestFirst;
    const qint64 upto = desc ? std::max(listCursor_, std::numeric_limits<qint64>::min() + listSpan_) - listSpan_
                             : std::min(listCursor_, std::numeric_limits<qint64>::max() - listSpan_) + listSpan_;
    bool ok = db_.Exec(QStringLiteral("BEGIN"));
    bool ended = false, last = false;
    QString error;
    const int before = listModel_->rowCount();
    if (ok) {
        // The table's last rec in the list's order, read with the rows.
        SqliteStatement bound(
            db_, desc ? QStringLiteral("SELECT min(rec) FROM info") : QStringLiteral("SELECT max(rec) FROM info"));
        ok = bound.Prepared() && bound.Next();
        last = ok && (bound.IsNull(0) || (desc ? bound.Int64(0) >= upto : bound.Int64(0) <= upto));
    }
    if (ok) {
        const ListStatement slice =
            index_->Statement(db_, listState_, nullptr, ListPart{listCursor_, upto, sliceRows_});
        ok = listModel_->Append(db_, slice, deadline, &ended, &error);
    }
    const bool busy = !ok && db_.Busy();
    if (!ok && error.isEmpty())
        error = db_.LastError();
    db_.Exec(QStringLiteral("COMMIT"));
    if (busy) {
        // Another program is writing: try again a little later.
        sliceTimer_->start(BusyRetryMs);
        return;
    }
    if (!ok) {
        // As a list that fails at once: closed and empty.
        lastError_ = error;
        sliceTimer_->stop();
        listOpen_ = false;
        listModel_->Clear();
        listModel_->FinishLoading(false);
        return;
    }
    const int read = listModel_->rowCount() - before;
    const qint64 ms = clock.elapsed();
    if (!ended || read >= sliceRows_) {
        // Cut short: the range goes on after the last row read.
        listCursor_ = listModel_->Rec(listModel_->rowCount() - 1);
        if (ms > sliceMs_)
            listSpan_ = std::max<qint64>(1, listSpan_ / 2);
        return;
    }
    if (last) {
        sliceTimer_->stop();
        listModel_->FinishLoading(true);
        return;
    }
    listCursor_ = upto;
    if (ms > sliceMs_)
        listSpan_ = std::max<qint64>(1, listSpan_ / 2);
    else if (ms < sliceMs_ / 2)
        listSpan_ = std::min<qint64>(listSpan_ * 2, qint64(1) << 40);
}

int RecordStore::ListRowCount() const
{
    return listOpen_ ? listModel_->rowCount() : 0;
}

QString RecordStore::ListText(int row, ListColumn column) const
{
    if (!listOpen_)
        return QString();
    return listModel_->Text(row, ListIndex(column));
}

qint64 RecordStore::ListRec(int row) const
{
    if (!listOpen_)
        return 0;
    return listModel_->Rec(row);
}

// Runs one statement: prepares it, binds its values, steps it to the end
// (handing each row to readRow) and finalizes it before returning.
bool RecordStore::Execute(const QString &sql, const std::function<bool(SqliteStatement &)> &bind,
                          const std::function<void(SqliteStatement &)> &readRow)
{
    if (!EnsureOpen())
        return false;
    SqliteStatement st(db_, sql);
    bool ok = st.Prepared() && (!bind || bind(st));
    while (ok && st.Next()) {
        if (readRow)
            readRow(st);
    }
    ok = ok && !st.Failed();
    if (!ok)
        lastError_ = db_.LastError();
    return ok;
}

bool RecordStore::ReadRecord(qint64 rec, Record &out, bool *found)
{
    Record r;
    r.rec = rec;
    bool first = true;
    const bool ok = Execute(QString::fromLatin1(Statements::SelectRecord).arg(rec), {}, [&](SqliteStatement &st) {
        if (!first)
            return;
        first = false;
        // Columns by name, as the table may hold them in any order.
        for (int c = 0; c < st.ColumnCount(); ++c) {
            const QByteArray name = st.ColumnName(c).toLower();
            QString *field = name == "title" ? &r.title
                : name == "summary"          ? &r.summary
                : name == "lang"             ? &r.lang
                : name == "platform"         ? &r.platform
                : name == "regday"           ? &r.regday
                : name == "url"              ? &r.URL
                : name == "note"             ? &r.note
                                             : nullptr;
            if (field)
                *field = st.Text(c);
        }
    });
    if (!ok)
        return false;
    if (found)
        *found = !first;
    out = r;
    return true;
}

bool RecordStore::Write(const std::function<bool(CollectionWrite &)> &change)
{
    if (!EnsureOpen())
        return false;
    CollectionWrite write(db_, index_.get());
    if (!write.Began() || !change(write) || !write.Commit()) {
        lastError_ = db_.LastError();
        return false;
    }
    return true;
}

bool RecordStore::InsertRecord(const Record &r)
{
    return Write([&](CollectionWrite &write) { return write.Insert(r); });
}

bool RecordStore::UpdateRecord(qint64 rec, const Record &r, bool *matched)
{
    bool changed = false;
    const bool ok = Write([&](CollectionWrite &write) { return write.Update(rec, r, &changed); });
    if (matched)
        *matched = ok && changed;
    return ok;
}

bool RecordStore::DeleteRecord(qint64 rec)
{
    return Write([&](CollectionWrite &write) { return write.Delete(rec); });
}
