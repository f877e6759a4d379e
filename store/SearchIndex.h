#pragma once
// A search index over the four text columns of the collection (title,
// summary, note, URL), kept as a cache in a file of its own:
// $XDG_CACHE_HOME/Scrivel/<SHA-256 of the collection's canonical path>.idx.
// Scrivel.rdb is never touched by it, and deleting the cache loses nothing.
//
// The index only proposes candidate rows. A search through it is the list
// statement itself with one more condition in front (rec among the
// candidates), so every row is still checked with the same LIKE conditions,
// filters and order and the result is the same as without the index. The
// tokens are pairs of neighbouring characters with ASCII case folded as LIKE
// folds it, so any word of two or more characters narrows the rows; a
// shorter word, a file the index cannot vouch for, or any failure gives the
// plain statement.
//
// The index belongs to one committed state of the collection file: its
// header's change counter, its size and its highest rec, and the file
// itself (device and inode) with its modification and status-change times
// to the nanosecond, so that a restored copy, a copy moved into its place
// or a file changed and set back to its old time is another state. Our own
// writers record the new state after their commit (CollectionWrite); a
// change by anything else leaves the states apart, and the index is not
// used until a background build has caught up (BuildSlice). A file in WAL
// mode, with a -wal file beside it, with a trigger on info (a write of ours
// could change rows the index does not see) or whose rec is not its integer
// key has no such state: searches there use the plain statement.
//
// Any failure of the cache other than a lock held by another (damage, a
// read error, its -wal or -shm deleted under it) discards it and the build
// starts over; meanwhile searches use the plain statement. A cache another
// process holds locked is left alone, and that search is plain.
//
// One SearchIndex is one connection to the cache: use it from one thread.
// Everything in this process that writes to the collection or builds the
// index holds WriteGate() meanwhile, so that the window's saves (which wait
// 0 ms for a lock) never meet the builder's read lock.
#include "store/ListQuery.h"

#include <QString>
#include <memory>
#include <mutex>

class SqliteDb;

// One committed state of the collection file, as the index stamps it.
struct CollectionState {
    bool known = false; // false: WAL mode, a -wal file, a trigger on info, or unreadable
    qint64 counter = 0; // header bytes 24..27
    qint64 size = 0;
    qint64 maxRec = 0;
    qint64 device = 0;
    qint64 inode = 0;
    qint64 modifiedNs = 0; // since the epoch
    qint64 changedNs = 0;  // status change: no program can set it back
    bool operator==(const CollectionState &) const = default;
};

class SearchIndex {
public:
    // Opens (or creates) the cache of the collection at collectionPath. A
    // cache that is damaged, of another format or of another collection is
    // replaced by an empty one; one that cannot be written leaves the index
    // unusable (Usable() false) and every search plain.
    explicit SearchIndex(const QString &collectionPath);
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    // The cache of the collection at collectionPath when one is there
    // already, else null: a reader or writer that cannot build the index
    // has no use for an empty one.
    static std::unique_ptr<SearchIndex> OpenExisting(const QString &collectionPath);

    // Where the cache of the collection at collectionPath lives; empty when
    // the collection does not exist.
    static QString CachePath(const QString &collectionPath);
    QString Path() const;
    bool Usable() const;

    // The state of the collection as its connection sees it now. Inside a
    // transaction that has read the file, it is the state that transaction
    // reads; the state is read after max(rec), so that read takes the lock.
    static CollectionState ReadState(SqliteDb &collection);

    // The index holds every row of this state of the collection.
    bool CurrentFor(const CollectionState &state);

    enum class Plan { Index, Plain };
    // The list statement for state: BuildListSQL's own, or with the index's
    // candidates in front when the index is current for the collection.
    // Call it inside a read transaction on collection and run the statement
    // before that transaction ends. For a part of the list, only the
    // candidates within its recs are given. A part with a limit is looked
    // up window by window of recs from its first rec on, each window's
    // candidates checked on collection with this same statement, until the
    // limit is reached: its candidates are then its rows, and a word in
    // most rows costs no more than a rare one. Otherwise the last
    // look-up's candidates serve again while the word, the targets and the
    // index stay the same.
    ListStatement Statement(SqliteDb &collection, const ListQueryState &state, Plan *plan = nullptr,
                            const ListPart &part = {});

    // One short step of the build or catch-up, on a connection of its own
    // to the collection: at most about budgetMs of work in one transaction
    // on each file, under WriteGate(). A state the index does not belong to
    // starts it over. *progress (0..1) tells how far the build is.
    enum class Step { Done, More, Busy, Failed };
    Step BuildSlice(SqliteDb &collection, int budgetMs, double *progress = nullptr);
    // Why the build cannot go on (a row the index refuses, a cache that
    // cannot be written), said once; empty while it can. BuildSlice
    // returns Failed at once, without trying again, until the collection
    // changes.
    QString Stalled() const;
    // Empties the index, so that the next BuildSlice starts from the first
    // row (a rebuild asked for by the user). False when the cache cannot be
    // written.
    bool Clear();

    // Held by this process's writers of the collection and by the build.
    static std::mutex &WriteGate();

    // The tokens the index gives text (pairs of characters, ASCII folded);
    // for the tests.
    static QList<QByteArray> Tokens(const QByteArray &utf8);

private:
    friend class SearchIndexWrite;
    struct Impl;
    std::unique_ptr<Impl> d;
};
