#pragma once
// The record database: the connection ASQLite3DB1 over Scrivel.rdb, the list
// dataset ASQLite3Query1 and the statement executor ASQLite3Query2.
// Every operation reports failure by its result; callers show the messages.
//
// Inside, the three go by their roles:
//   ASQLite3DB1     db_         the connection (ASQLite3DB1() hands it out)
//   ASQLite3Query1  listModel_  the list dataset behind the grid (ListModel())
//   ASQLite3Query2  executor_   single-record statements
#include "store/ListModel.h"
#include "store/ListQuery.h"
#include "store/Record.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>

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
    bool ReopenList();
    bool ListOpen() const { return listOpen_; }
    RecordListModel *ListModel() const { return listModel_.get(); }
    int ListRowCount() const;
    // Values of a list row by result column name (case-insensitive).
    QString ListText(int row, const QString &column) const;
    int ListRec(int row) const;

    // Single-record statements on the executor.
    bool ReadRecord(int rec, Record &out);
    bool InsertRecord(const Record &r);
    bool UpdateRecord(int rec, const Record &r);
    bool DeleteRecord(int rec);

    QString FileName() const { return fileName_; }
    QString AbsolutePath() const { return absPath_; }
    QSqlDatabase ASQLite3DB1() const { return db_; }
    QString LastError() const { return lastError_; }

private:
    bool EnsureOpen();
    bool Exec(QSqlQuery &q);
    bool Execute(const QString &sql, const std::function<void(QSqlQuery &)> &bind);
    bool LoadList();

    QString fileName_;
    QString absPath_;
    QString connName_;
    QString lastError_;
    QSqlDatabase db_;
    std::unique_ptr<RecordListModel> listModel_;
    // How the list reads its rows; decided when the connection opens.
    RecordListModel::Reader listReader_ = RecordListModel::Reader::QtSql;
    std::unique_ptr<QSqlQuery> executor_;
    ListStatement listStatement_;
    bool listOpen_ = false;
};
