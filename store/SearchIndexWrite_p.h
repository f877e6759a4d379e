#pragma once
// Private to store/: the search index's part of one write transaction on
// the collection. Only CollectionWrite drives it (the layer check refuses
// this header outside store/), so every writer keeps the index the same way.
#include "store/SearchIndex.h"

// Keeps the index at the collection's new state across one write of ours.
// In order: construct (takes WriteGate()), BEGIN IMMEDIATE on the
// collection, Begin(), Removing() before a row changes or goes, Added() after
// a row is inserted or changed, COMMIT on the collection, Committed(). Without
// Committed() the index's part is rolled back. A write the index cannot
// follow leaves it behind the file, so it is not used until it has caught up.
class SearchIndexWrite {
public:
    explicit SearchIndexWrite(SearchIndex *index);
    ~SearchIndexWrite();
    SearchIndexWrite(const SearchIndexWrite &) = delete;
    SearchIndexWrite &operator=(const SearchIndexWrite &) = delete;

    void Begin(SqliteDb &collection);
    void Removing(qint64 rec);
    void Added(qint64 rec);
    void Committed();

private:
    void Abandon();
    void Track(qint64 rec, bool removing);
    std::unique_lock<std::recursive_mutex> gate_;
    SearchIndex *index_;
    SqliteDb *collection_ = nullptr;
    CollectionState before_;
    int changesBefore_ = 0;
    bool active_ = false;
};
