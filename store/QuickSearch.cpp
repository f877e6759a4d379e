#include "store/QuickSearch.h"
#include "store/ListQuery.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"
#include "store/Statements.h"
#include "store/TextRules.h"

#include <sqlite3.h>

#include <chrono>

namespace {

// Waiting this long for a save of the window to finish costs the window
// nothing: a reader that waits holds no lock.
constexpr int ReaderBusyMs = 250;

} // namespace

QuickSearch::QuickSearch(const QString &dbPath, Deliver deliver)
    : path_(dbPath), deliver_(std::move(deliver)), reader_(std::make_unique<SqliteDb>()),
      pointReader_(std::make_unique<SqliteDb>())
{
    thread_ = std::thread([this]() { Run(); });
}

QuickSearch::~QuickSearch()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        ++generation_;
        if (busy_ && reader_->Handle())
            sqlite3_interrupt(reader_->Handle());
    }
    wake_.notify_all();
    thread_.join();
}

quint64 QuickSearch::Search(const QString &word)
{
    quint64 g;
    {
        std::lock_guard lock(mutex_);
        g = ++generation_;
        word_ = word;
        if (busy_ && reader_->Handle())
            sqlite3_interrupt(reader_->Handle());
    }
    wake_.notify_all();
    return g;
}

void QuickSearch::Cancel()
{
    std::unique_lock lock(mutex_);
    ++generation_;
    started_ = generation_; // nothing left to start
    if (busy_ && reader_->Handle())
        sqlite3_interrupt(reader_->Handle());
    idle_.wait(lock, [this]() { return !busy_; });
}

quint64 QuickSearch::Generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

bool QuickSearch::Current(quint64 generation) const
{
    std::lock_guard lock(mutex_);
    return generation == generation_ && !stop_;
}

void QuickSearch::Run()
{
    for (;;) {
        quint64 g;
        QString word;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this]() { return stop_ || started_ != generation_; });
            if (stop_)
                return;
            g = started_ = generation_;
            word = word_;
            busy_ = true;
        }
        Find(g, word);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

void QuickSearch::Find(quint64 generation, const QString &rawWord)
{
    QList<QuickHit> hits;
    fromIndex_ = false;
    if (!reader_->Handle()) {
        std::lock_guard lock(mutex_); // Handle() is read under the lock by the interrupters
        if (!reader_->Open(path_, SqliteDb::Mode::ReadOnly, ReaderBusyMs)) {
            reader_->Close();
        }
    }
    if (!reader_->Handle()) {
        if (Current(generation))
            deliver_(generation, hits, true);
        return;
    }

    fromIndex_ = FindThroughIndex(generation, rawWord, &hits);
    if (fromIndex_) {
        if (Current(generation))
            deliver_(generation, hits, true);
        return;
    }

    qint64 low = 0, high = 0;
    {
        SqliteStatement range(*reader_, QString::fromLatin1(Statements::QuickKeyRange));
        if (!range.Prepared() || !range.Next() || range.IsNull(0)) {
            if (Current(generation))
                deliver_(generation, hits, true);
            return;
        }
        low = range.Int64(0);
        high = range.Int64(1);
    }

    const QString word = TextRules::Trim(rawWord);
    // A word holding a NUL is looked for as that exact sequence, as the list does.
    const bool exact = word.contains(QChar(u'\0'));
    const QString condition = word.isEmpty() ? QStringLiteral("1")
        : exact                              ? QStringLiteral("instr(title, ?3) > 0 OR instr(summary, ?3) > 0 OR "
                                                                                           "instr(note, ?3) > 0")
                                             : QStringLiteral("title LIKE ?3 OR summary LIKE ?3 OR note LIKE ?3");
    const QString sql = QString::fromLatin1(Statements::QuickSearchSlice).arg(condition);
    const QString pattern = exact ? word : QStringLiteral("%") + word + QStringLiteral("%");

    SqliteStatement slice(*reader_, sql);
    if (!slice.Prepared()) {
        if (Current(generation))
            deliver_(generation, hits, true);
        return;
    }
    auto lastDelivery = std::chrono::steady_clock::now();
    qint64 end = high + 1;
    while (end > low && hits.size() < MaxHits) {
        if (!Current(generation))
            return;
        const qint64 begin = end - SliceKeys;
        slice.BindInt64(1, end);
        slice.BindInt64(2, begin);
        if (!word.isEmpty())
            slice.BindText(3, pattern);
        slice.BindInt64(4, MaxHits - hits.size());
        while (slice.Next()) {
            QuickHit h;
            h.rec = slice.Int64(0);
            h.title = slice.Text(1);
            h.lang = slice.Text(2);
            h.regday = slice.Text(3);
            hits << h;
        }
        const bool failed = slice.Failed();
        // The read transaction ends here, before the next slice.
        slice.Reset();
        if (failed)
            break; // interrupted, or the window is saving: what was found stands
        end = begin;
        const auto now = std::chrono::steady_clock::now();
        if (!hits.isEmpty() && now - lastDelivery > std::chrono::milliseconds(100) && end > low) {
            lastDelivery = now;
            if (Current(generation))
                deliver_(generation, hits, false);
        }
    }
    if (Current(generation))
        deliver_(generation, hits, true);
}

bool QuickSearch::FindThroughIndex(quint64 generation, const QString &rawWord, QList<QuickHit> *hits)
{
    // The index's own rule decides which words it narrows; a one-character
    // word is not worth opening it.
    if (TextRules::Trim(rawWord).size() < 2)
        return false;
    if (!index_) {
        // The window creates the cache on its first search: look again on
        // each word until it is there.
        index_ = SearchIndex::OpenExisting(path_);
        if (!index_)
            return false;
    }
    ListQueryState state;
    state.word = rawWord;
    state.title = state.summary = state.note = true;
    state.url = false;
    ListPart part;
    part.limit = MaxHits;
    // The candidates belong to the state the statement reads: both in one
    // read transaction, which ends as soon as the statement has run.
    if (!reader_->Exec(QStringLiteral("BEGIN")))
        return false;
    SearchIndex::Plan plan = SearchIndex::Plan::Plain;
    const ListStatement ls = index_->Statement(*reader_, state, &plan, part);
    bool answered = false;
    if (plan == SearchIndex::Plan::Index && Current(generation)) {
        SqliteStatement st(*reader_, ls.sql);
        if (st.Prepared()) {
            for (int i = 0; i < ls.binds.size(); ++i)
                st.BindText(i + 1, ls.binds.at(i));
            while (st.Next()) {
                QuickHit h;
                h.rec = st.Int64(ListIndex(ListColumn::Rec));
                h.title = st.Text(ListIndex(ListColumn::Title));
                h.lang = st.Text(ListIndex(ListColumn::Language));
                h.regday = st.Text(ListIndex(ListColumn::RegDay));
                *hits << h;
            }
            // Interrupted by a newer word, or the file became unreadable:
            // what was found stands, as with the slices.
            answered = true;
            st.Reset();
        }
    }
    reader_->Exec(QStringLiteral("COMMIT"));
    if (!answered)
        hits->clear();
    return answered;
}

bool QuickSearch::Read(qint64 rec, Record &out)
{
    if (!pointReader_->Handle() && !pointReader_->Open(path_, SqliteDb::Mode::ReadOnly, ReaderBusyMs)) {
        pointReader_->Close();
        return false;
    }
    SqliteStatement st(*pointReader_, QString::fromLatin1(Statements::QuickReadRecord));
    if (!st.Prepared())
        return false;
    st.BindInt64(1, rec);
    if (!st.Next())
        return false;
    out.rec = st.Int64(0);
    out.title = st.Text(1);
    out.summary = st.Text(2);
    out.lang = st.Text(3);
    out.platform = st.Text(4);
    out.regday = st.Text(5);
    out.URL = st.Text(6);
    out.note = st.Text(7);
    st.Reset();
    return true;
}
