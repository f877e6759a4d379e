#pragma once
// Bringing in a collection kept by another tool. A reader per source format
// yields items as the source holds them; one mapping turns each item into a
// record the window can edit and save later (its byte limits, its line
// ends, its registration-time text) and tallies what it did in a report.
// The same run serves the preview (nothing written) and the import (every
// record or none, in one transaction).
#include "store/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

class SearchIndex;
class SqliteDb;

namespace Import {

enum class Format { Unknown, Scrivel, MassCode, Joplin, Markdown, CherryTree, SnippetsLab, Pet, Files };

// The names --from takes, in the order they are listed to the user.
QStringList FormatNames();
QString FormatName(Format f);
Format FormatFromName(const QString &name); // Unknown for anything else

// The format of a file or folder by its content (see Recognise in
// Import.cpp for the order). Unknown with *error naming the formats when
// nothing fits; a source that cannot be read gives Unknown with its reason.
// For a folder, *why (when given) says what decided it, for the preview.
Format Recognise(const QString &path, QString *error, QString *why = nullptr);

// One piece of an item's content: a massCode fragment, a CherryTree
// codebox, a file.
struct Fragment {
    QString label;
    QString language; // the source's own language id, empty when it names none
    QString text;
};

// An item as a source holds it, before any mapping.
struct Item {
    QString where; // file, and the item's place in it, for messages
    QString title;
    QString description;
    QStringList tags;
    QString url;
    QList<Fragment> fragments;
    QDateTime created;                        // invalid: the source file's time
    QList<std::pair<QString, QString>> extra; // what has no field of ours, in order
    QString languageId;                       // when no fragment names one
};

// Why an item of the source becomes no record.
enum class Skip {
    Encrypted,
    Attachment,
    Empty,
    NotANote,
    Deleted,
    Hidden,
    Link,
    Duplicate,
    Special,
    Unreadable,
    BadName
};
QString SkipReason(Skip s);

struct Report {
    Format format = Format::Unknown;
    QString path;
    QString recognisedBy;             // why a folder was taken for its format, when recognised
    int records = 0;                  // records that will be (or were) stored
    std::map<int, int> perLang;       // language row -> records
    int titlesCut = 0;                // titles cut to the limit
    QStringList cutTitles;            // the first few of them, in full
    int joinedRecords = 0;            // records whose note joins fragments
    int joinedFragments = 0;          // the fragments they joined
    int summaryMoved = 0;             // summaries whose rest opens the note
    int urlMoved = 0;                 // URLs that open the note instead
    std::map<QString, int> extraKeys; // trailing block: key -> records
    int placeholderItems = 0;         // items whose parameters became {{name}} placeholders
    int placeholders = 0;             // the parameters so converted
    std::map<Skip, int> skipped;
    QStringList skippedWhere; // the first few skipped items with their reason
    QStringList warnings;
    int warningCount = 0;
    QList<Record> samples; // the first three records as stored

    void AddSkip(Skip why, const QString &where);
    void AddWarning(const QString &text);
};

struct Options {
    Format format = Format::Unknown; // Unknown: recognised from the content
    QString lang;                    // class value for no or unknown language; empty: "기타"
    QString platform;                // class value of every record
    bool allowDuplicates = false;
    bool dryRun = false; // only a preview is wanted (the progress then spans it)
    // Called now and then with the part of the work done (0..1000): for the
    // preview its reading; for an import, 0..500 while the source is checked
    // and 500..1000 while it is written (the transaction is open then).
    std::function<void(int)> progress;
    // The search index's cache of the collection, when there is one: the
    // store keeps it current in the same step.
    SearchIndex *index = nullptr;
};

// Reads the source and maps every item without writing anything: the
// preview. With db (read-only is enough) records equal to stored ones are
// counted as duplicates. False with *error naming the file and the
// position when the source is bad. Our own JSON export (Format::Scrivel)
// is read by exchange/ strictly and its records are added as they are: no
// mapping, no duplicate check, the classes of the options unused.
bool Preview(SqliteDb *db, const QString &path, const Options &options, Report *report, QString *error);

// Reads the source again and stores its records in one transaction (db
// open for writing): every record or none. A bad source, a failed statement
// or a record the save checks refuse adds nothing and sets *error.
bool Store(SqliteDb &db, const QString &path, const Options &options, Report *report, QString *error);

// Preview without duplicates, then Store: a bad source is found before the
// write lock is taken.
bool Run(SqliteDb &db, const QString &path, const Options &options, Report *report, QString *error);

// The preview as text: counts, classes, what moved where, skipped items,
// warnings and the sample records.
QString PreviewText(const Report &report, bool dryRun);

// The mapping of one item, exposed for the tests. False when the item makes
// no record (counted in the report).
bool MapItem(const Item &item, const QDateTime &fileTime, const Options &options, Report *report, Record *out);

} // namespace Import
