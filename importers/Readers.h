#pragma once
// The readers, one per source format. Each hands its items to the sink in
// the source's order and notes in the report what it skips and why; it
// returns false with *error naming the file and the position when the
// source is bad (or when the sink stops it). Internal to the importers.
#include "importers/Import.h"
#include "importers/JsonStream.h"
#include "store/Sqlite.h"
#include "store/UserText.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <initializer_list>

namespace Import {

// Returns false to stop, with *error set.
using Sink = std::function<bool(Item &&item, QString *error)>;

struct ReadContext {
    QString path;
    Report *report = nullptr;
    Sink sink;
    std::function<void(int)> progress; // may be empty
};

bool ReadMassCode(const ReadContext &c, QString *error);
bool ReadJoplin(const ReadContext &c, QString *error);
bool ReadMarkdown(const ReadContext &c, QString *error);
bool ReadFiles(const ReadContext &c, QString *error);
bool ReadCherryTree(const ReadContext &c, QString *error);
bool ReadSnippetsLab(const ReadContext &c, QString *error);
bool ReadPet(const ReadContext &c, QString *error);

// Shared helpers of the readers.
using UserText::Msg;
// Decodes UTF-8 strictly; on failure *error names the file and the byte
// offset of the first bad sequence.
bool DecodeUtf8(const QByteArray &bytes, const QString &where, QString *text, QString *error);
// Text of bytes that are not all UTF-8 (an encoded lone surrogate, a stray
// byte): U+FFFD for each bad sequence.
QString RepairedUtf8(QByteArrayView bytes);
// The values of one source read with U+FFFD for bytes that were no text:
// counted, and the first named, for one warning of the preview.
struct Repairs {
    int count = 0;
    QString first;
    void Add(int n, const QString &where)
    {
        if (count == 0)
            first = where;
        count += n;
    }
    // A text cell of a source database; it is named only when it needs
    // repair ("snippets.name (id 3)").
    QString Cell(const SqliteStatement &st, int column, const char *table, const char *name, const char *keyName,
                 qint64 key);
    // The warning, when anything was repaired.
    void Warn(Report *report, const QString &path) const;
};
// A time in milliseconds or seconds since the epoch (UTC); invalid for 0.
QDateTime FromEpochMs(qint64 ms);
QDateTime FromEpochSeconds(double s);
// An ISO 8601 date or date-time ("2024-01-31", "2024-01-31T10:00:00.000Z").
QDateTime FromIsoText(const QString &text);
// The folder walk shared by the Markdown and source-file readers: files in
// name order, depth first; symbolic links and hidden entries are skipped
// and counted; a link that points back into a loop is an error.
bool WalkFolder(const QString &root, const ReadContext &c, const std::function<bool(const QString &file)> &visit,
                QString *error);

// Elements, objects, tables or nodes nested deeper than this refuse a
// source, naming the file and the place.
constexpr int MaxNesting = 256;
// One value (a cell, a note's text) larger than this refuses a source.
constexpr qint64 MaxValueBytes = qint64(64) << 20;

// Opens a source database for reading alone: immutable (the source's folder
// is never written, no -shm appears beside it), its schema not trusted
// (nothing it declares runs our functions), a value at most MaxValueBytes,
// and its reading stopped when it takes far more work than its size can
// explain. A -wal beside it (the tool still has it open) refuses it.
// *error says what is wrong: missing, locked, damaged, not SQLite.
bool OpenSourceDb(SqliteDb &db, const QString &path, QString *error);
struct SourceTable {
    const char *name;
    std::initializer_list<const char *> columns;
};
// The tables a reader needs: each a real table (not a view, no virtual
// table, no generated column) with at least these columns. False with
// *error naming the first that is missing or of another shape.
bool CheckSourceTables(SqliteDb &db, const QString &path, const char *tool, std::initializer_list<SourceTable> tables,
                       QString *error);
// An optional table: present, real and of this shape.
bool SourceTableIs(SqliteDb &db, const char *name, std::initializer_list<const char *> columns);
// The message for a statement on a source database that failed: damaged,
// too large a value, too long a read, or the engine's own words. False,
// for the reader to return.
bool SourceDbFailed(SqliteDb &db, const QString &path, const char *tool, const char *what, QString *error);
// The outcome of a streamed JSON read: a stop asked for by the sink keeps
// the sink's message, any other failure the reader's.
bool StreamOutcome(const JsonStream::Result &r, const QString &stopped, QString *error);

} // namespace Import
