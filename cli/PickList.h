#pragma once
// The rows of the terminal picker: the list statement's rows for one word,
// read on demand in short slices, each one read transaction of its own.
//
// A picker may stay open for a long time beside the window, whose saves
// wait for no lock: a slice reads without the file's lock, checked against
// the file's state before and after it (cli/UnlockedRead.h), and a slice
// that another program's commit may have mixed is read again; a file
// without such a state is read under its lock, a slice at a time, with
// nothing held between two slices. A slice reads at most a range of recs
// sized to end within its time (as the window's own list does). Through the search index, when it is current, the candidates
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
    // db is the collection at path opened read-only, for a file read under
    // its lock; the index of the collection is used when it is there (it is
    // never created here).
    PickList(SqliteDb &db, const QString &path);
    ~PickList();
    PickList(const PickList &) = delete;
    PickList &operator=(const PickList &) = delete;

    // Starts over with the rows of state (none read yet).
    void Start(const ListQueryState &state);
    const ListQueryState &State() const { return state_; }

    enum class Step { Read, Busy, Failed };
    // Reads one slice of at most about budgetMs, adding at most `wanted`
    // rows. Does nothing once Complete(). Busy: nothing was read (another
    // program is writing); read again a little later.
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
    // One slice through the connection db.
    Step Slice(SqliteDb &db, int wanted, int budgetMs);
    bool Column(qint64 rec, const char *column, QByteArray &out);
    static bool ReadColumn(SqliteDb &db, qint64 rec, const char *column, QByteArray &out);
    bool RecIsRowKey(SqliteDb &db);

    SqliteDb &db_;
    QString path_;
    std::unique_ptr<SearchIndex> index_;
    ListQueryState state_;
    QList<PickRow> rows_;
    std::optional<qint64> cursor_; // the rows after this rec are still to read
    qint64 span_ = 0;
    bool complete_ = true;
    bool usedIndex_ = false;
    std::optional<bool> recIsKey_;
    int waits_ = 0; // slices in a row that found a commit under way
    QString error_;
};

} // namespace Cli
