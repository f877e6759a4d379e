#pragma once
// The rows of the terminal picker: the list statement's rows for one word,
// read on demand in short slices, each one read transaction of its own.
//
// A picker may stay open for a long time beside the window, whose saves
// wait for no lock: between two slices nothing is held, and a slice reads
// at most a range of recs sized to end within its time (as the window's own
// list does). Through the search index, when it is current, the candidates
// are looked up once per word and each slice checks only its own; the rows
// are always those of the list statement (same conditions, newest first).
#include "store/ListQuery.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class SqliteDb;
class SearchIndex;

namespace Cli {

struct PickRow {
    qint64 rec = 0;
    QString title;
    QString lang;
    QString regday;
};

class PickList {
public:
    // db is the collection opened read-only; the index of the collection at
    // path is used when it is there (it is never created here).
    PickList(SqliteDb &db, const QString &path);
    ~PickList();
    PickList(const PickList &) = delete;
    PickList &operator=(const PickList &) = delete;

    // Starts over with the rows of state (none read yet).
    void Start(const ListQueryState &state);
    const ListQueryState &State() const { return state_; }

    enum class Step { Read, Busy, Failed };
    // Reads one slice of at most about budgetMs, adding at most `wanted`
    // rows. Does nothing once Complete().
    Step Read(int wanted, int budgetMs);
    // Every row of the list is read.
    bool Complete() const { return complete_; }
    const QList<PickRow> &Rows() const { return rows_; }
    QString LastError() const { return error_; }
    // Whether the last slice read through the index.
    bool UsedIndex() const { return usedIndex_; }

    // The stored bytes of a record's note (one statement); false when it is
    // not there or cannot be read.
    bool Note(qint64 rec, QByteArray &out);
    // The stored bytes of a record's title.
    bool Title(qint64 rec, QByteArray &out);

private:
    bool Column(qint64 rec, const char *column, QByteArray &out);
    bool RecIsRowKey();

    SqliteDb &db_;
    std::unique_ptr<SearchIndex> index_;
    ListQueryState state_;
    QList<PickRow> rows_;
    std::optional<qint64> cursor_; // the rows after this rec are still to read
    qint64 span_ = 0;
    bool complete_ = true;
    bool usedIndex_ = false;
    std::optional<bool> recIsKey_;
    QString error_;
};

} // namespace Cli
