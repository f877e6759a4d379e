#pragma once
// The record database: the connection ASQLite3DB1 over Scrivel.rdb, the list
// dataset ASQLite3Query1 and the statement executor ASQLite3Query2.
// Every operation reports failure by its result and keeps the engine's text
// in LastError(); callers show the messages.
//
// Inside, the three go by their roles:
//   ASQLite3DB1     db_         the connection (ASQLite3DB1() hands it out)
//   ASQLite3Query1  listModel_  the list dataset behind the grid (ListModel())
//   ASQLite3Query2  Execute()   single-record statements, each prepared,
//                               run and finalized in one call
#include "store/ListModel.h"
#include "store/ListQuery.h"
#include "store/Record.h"
#include "store/Sqlite.h"

#include <QString>
#include <functional>
#include <memory>

class QTimer;
class SearchIndex;
class CollectionWrite;

class RecordStore {
public:
    // fileName is resolved against the current directory when the
    // connection first opens.
    explicit RecordStore(const QString &fileName = QStringLiteral("Scrivel.rdb"));
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    // The list: runs the statement and loads every row before returning, so
    // no read cursor stays open on the file. On failure the list is empty.
    bool RunList(const ListStatement &st);
    // The list for the search controls' state: the list statement, narrowed
    // by the search index when its cache holds the file as it is (the same
    // rows in the same order). Its first screenful is read before this
    // returns; the rest follows in slices from the event loop, each the same
    // statement after the last row loaded, in a short read transaction of
    // its own, and is appended to the list (see ListLoading). A list that
    // fits the first screen is complete on return.
    bool RunSearch(const ListQueryState &state);
    // Runs the last statement again (for a search: anew, in slices too).
    bool ReopenList();
    bool ListOpen() const { return listOpen_; }
    // More rows are still to come; the list model's LoadingFinished tells
    // when they are all in, or that a slice failed (the list is then closed
    // and empty, as after a failed RunSearch). A new list, a reopen or
    // CancelListLoad ends the load without it.
    bool ListLoading() const;
    void CancelListLoad();
    // Rows of the first screen and the most rows of one later slice, and
    // the time one slice may take (tests and benchmarks make them smaller).
    void SetListSlices(int firstRows, int sliceRows, int sliceMs = DefaultSliceMs);
    static constexpr int DefaultFirstRows = 100;
    static constexpr int DefaultSliceRows = 20000;
    static constexpr int DefaultSliceMs = 20;
    RecordListModel *ListModel() const { return listModel_.get(); }
    int ListRowCount() const;
    // A list row's value in one of the list statement's columns.
    QString ListText(int row, ListColumn column) const;
    qint64 ListRec(int row) const;

    // Single-record statements on the executor.
    // *found (when given) tells whether the record is there; without it a
    // missing record reads as empty fields.
    bool ReadRecord(qint64 rec, Record &out, bool *found = nullptr);
    bool InsertRecord(const Record &r);
    // *matched (when given) tells whether a row with that rec was there: an
    // update of a record deleted meanwhile succeeds and changes nothing.
    bool UpdateRecord(qint64 rec, const Record &r, bool *matched = nullptr);
    bool DeleteRecord(qint64 rec);

    QString FileName() const { return fileName_; }
    QString AbsolutePath() const { return absPath_; }
    SqliteDb &ASQLite3DB1() { return db_; }
    QString LastError() const { return lastError_; }

private:
    bool EnsureOpen();
    bool Execute(const QString &sql, const std::function<bool(SqliteStatement &)> &bind,
                 const std::function<void(SqliteStatement &)> &readRow = {});
    bool LoadList();
    // One slice of the list being loaded, from the slice timer.
    void LoadListSlice();
    // Whether the table's rec is its row key, so that "after the last row
    // loaded" is a range of the key and the list can be read in slices.
    bool RecIsRowKey();
    // One write of ours: the collection's write transaction (which keeps
    // the search index's cache current in the same step); on failure it is
    // rolled back and the file is as it was.
    bool Write(const std::function<bool(CollectionWrite &)> &change);

    QString fileName_;
    QString absPath_;
    QString lastError_;
    SqliteDb db_;
    std::unique_ptr<RecordListModel> listModel_;
    ListStatement listStatement_;
    // Set by RunSearch: the statement is derived anew at each load.
    bool listFromState_ = false;
    ListQueryState listState_;
    bool listOpen_ = false;
    std::unique_ptr<SearchIndex> index_;
    std::unique_ptr<QTimer> sliceTimer_;
    int firstRows_ = DefaultFirstRows;
    int sliceRows_ = DefaultSliceRows;
    int sliceMs_ = DefaultSliceMs;
    // Where the next slice starts (the rec every row before it in the
    // list's order has been read up to) and how many recs it may cover.
    qint64 listCursor_ = 0;
    qint64 listSpan_ = 0;
};
