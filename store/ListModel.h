#pragma once
// The record list: a read-only table of the rows the list statement gives,
// kept compactly.
//
// Load reads a statement's rows with one model reset; Append reads more
// rows after them (one row insertion), so a long list can be read in
// slices while the view already shows its first rows. Every call reads its
// statement and finalizes it before returning, so no read cursor stays
// open on the file. The text columns of all rows sit as UTF-8 in one
// arena, each cell found by its end offset; the column named rec is kept as
// an integer. A cell becomes a QString only when a view asks for it.
#include "store/ListQuery.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

class SqliteDb;
class SqliteStatement;

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordListModel(QObject *parent = nullptr);

    // Runs the statement on db and loads every row, with one model reset.
    // On failure the list is empty and *error (if given) says why.
    bool Load(SqliteDb &db, const ListStatement &st, QString *error = nullptr);
    // Runs the statement on db and appends its rows after those already
    // loaded, with one row insertion; its result columns must be the list's.
    // Reading stops early once deadline has passed; *ended (if given) tells
    // whether the statement ran to its end. On failure the list is as it
    // was and *error (if given) says why.
    bool Append(SqliteDb &db, const ListStatement &st, QDeadlineTimer deadline, bool *ended = nullptr,
                QString *error = nullptr);
    // Empties the list and gives its memory back (one model reset).
    void Clear();

    // Whether more rows are still to come after those loaded. The reader
    // of the slices sets it (Load and Clear end it); FinishLoading ends it
    // and emits LoadingFinished.
    bool Loading() const { return loading_; }
    void StartLoading() { loading_ = true; }
    void CancelLoading() { loading_ = false; }
    void FinishLoading(bool complete);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The result column names, and the index of one by name
    // (case-insensitive), -1 if absent.
    QStringList ColumnNames() const { return names_; }
    int ColumnIndex(const QString &name) const;
    // A cell as text: NULL and out-of-range cells are empty.
    QString Text(int row, int column) const;
    // The rec column of a row, 0 when there is none.
    qint64 Rec(int row) const;
    // Bytes the loaded rows occupy (arena, offsets and record numbers).
    // Between loads the buffers keep the size of the largest list so far.
    qsizetype ByteSize() const;

signals:
    // A load in slices has ended: complete when every row is in, false when
    // a slice failed. Not emitted when a load is cancelled.
    void LoadingFinished(bool complete);

private:
    // Steps a prepared statement and appends its rows to the buffers after
    // the rows_ shown; returns how many, -1 on failure.
    int ReadRows(SqliteDb &db, SqliteStatement &stmt, QDeadlineTimer deadline, bool *ended, QString *error);
    bool Prepare(SqliteDb &db, const ListStatement &st, SqliteStatement &stmt, QString *error);
    void SetColumns(const QStringList &names);
    void Trim(int rows);
    void Reset(bool release);

    QStringList names_;
    int recColumn_ = -1;
    // For each result column: its slot among the text columns, -1 for rec.
    QList<int> textSlot_;
    int textColumns_ = 0;
    int rows_ = 0;
    // UTF-8 of every text cell, row by row, column by column.
    QByteArray arena_;
    // End offset in arena_ of each text cell, rows_ * textColumns_ entries;
    // a cell starts where the one before it ends.
    QList<quint32> ends_;
    QList<qint64> recs_;
    bool loading_ = false;
};
