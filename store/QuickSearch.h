#pragma once
// The reader behind the quick-search popup: finds records by word on a
// thread and a connection of its own, while the window goes on.
//
// The window saves with a busy time-out of 0, so this reader must never hold
// the file for long: it reads the table in short slices of keys, each one
// statement and so one short read transaction of its own, and a newer word
// or Cancel() interrupts the statement still running (sqlite3_interrupt).
// The matching rule is the list's: the trimmed word as "%word%" with LIKE
// over title, summary and note; newest first.
//
// When the search index is current for the file, a word of two or more
// characters is answered as the main window answers it: the index proposes
// candidates, newest window of recs first until MaxHits are found, and the
// list statement checks each with the same LIKE conditions. Otherwise (a
// one-character word, no or a stale index, WAL) the table is read in the
// slices above. Both give the same hits.
#include "store/Record.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SqliteDb;
class SearchIndex;

struct QuickHit {
    qint64 rec = 0;
    QString title;
    QString lang;
    QString regday;
};

class QuickSearch {
public:
    // Called on the search's own thread with the hits found so far, newest
    // first; done is true with the last call of a search. A call for a word
    // that a newer one replaced never comes.
    using Deliver = std::function<void(quint64 generation, const QList<QuickHit> &hits, bool done)>;

    QuickSearch(const QString &dbPath, Deliver deliver);
    ~QuickSearch();
    QuickSearch(const QuickSearch &) = delete;
    QuickSearch &operator=(const QuickSearch &) = delete;

    // Starts a search for word and returns its generation; a search still
    // running stops at once.
    quint64 Search(const QString &word);
    // Stops the running search and returns once it holds no lock on the file.
    void Cancel();
    quint64 Generation() const;
    // Whether the last search that finished was answered through the index
    // (for the benchmark and the tests).
    bool LastFromIndex() const { return fromIndex_; }

    // Reads one record on the caller's thread, through a connection of its
    // own (one statement). False when it does not exist or cannot be read.
    bool Read(qint64 rec, Record &out);

    // At most this many hits: the popup shows the newest.
    static constexpr int MaxHits = 200;
    // Keys per statement: a slice is read in a few milliseconds.
    static constexpr qint64 SliceKeys = 2000;

private:
    void Run();
    void Find(quint64 generation, const QString &word);
    // The hits through the index; false when the index cannot answer.
    bool FindThroughIndex(quint64 generation, const QString &word, QList<QuickHit> *hits);
    bool Current(quint64 generation) const;

    QString path_;
    Deliver deliver_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    quint64 generation_ = 0;
    quint64 started_ = 0;
    QString word_;
    bool busy_ = false;
    bool stop_ = false;
    std::atomic<bool> fromIndex_ = false;
    std::unique_ptr<SqliteDb> reader_;
    std::unique_ptr<SqliteDb> pointReader_;
    std::unique_ptr<SearchIndex> index_; // used on the search's thread only
    std::thread thread_;
};
