#pragma once
// Builds the list statement from the state of the search controls.
#include <QString>
#include <QStringList>
#include <optional>

// What the search controls hold when the list query runs.
struct ListQueryState {
    QString word;            // text of EditSearch, untrimmed
    bool title = true;       // CBTitle
    bool summary = true;     // CBSummary
    bool note = false;       // CBNote
    bool url = false;        // CBURL
    int langIndex = 0;       // CBoxLang item index; 0 or -1 = no filter
    int platformIndex = 0;   // CBoxPlatform item index; 0 or -1 = no filter
    bool newestFirst = true; // CBOrderBy1
};

// The statement and the values of its placeholders, in order. The search
// pattern "%" + word + "%" is bound once for every text term, so quotes and
// every other character in the word match literally (% and _ stay wildcards).
// A word holding a NUL matches only text holding that exact sequence.
struct ListStatement {
    QString sql;
    QStringList binds;
};

ListStatement BuildListSQL(const ListQueryState &state);

// How a search word (already trimmed) is looked for in a text column, for
// every reader of the collection (the list, the quick search): LIKE with
// "%" + word + "%", so ASCII case is folded and % and _ stay wildcards.
// SQLite's LIKE reads its pattern and the text only up to the first NUL, so
// a word holding a NUL is looked for as that exact sequence instead (instr
// compares every byte).
struct WordMatch {
    bool exact = false; // the word holds a NUL
    QString pattern;    // the value bound to the placeholder
    // The condition on column with the pattern bound at placeholder ("?",
    // "?3").
    QString Condition(const QString &column, const QString &placeholder) const;
};
WordMatch MatchWord(const QString &word);

// A part of the list, in its order: the rows after the one whose rec is
// `after` (none: from the first row) up to rec `upto` (none: to the last),
// at most `limit` of them (0: all). The list is read in such parts.
struct ListPart {
    std::optional<qint64> after;
    std::optional<qint64> upto;
    int limit = 0;
    // The lowest and highest rec the part can hold, in a list ordered
    // newest first or not (the row `after` itself included).
    qint64 LowestRec(bool newestFirst) const;
    qint64 HighestRec(bool newestFirst) const;
};

// The same statement with one more condition in front of the others:
// `restriction` (SQL with one placeholder, bound to `restrictionValue`) is
// joined with AND to exactly the conditions, filters and order above. The
// search index narrows the rows this way without changing which of them
// match or their order. A part of the list adds its bounds on rec (numbers
// in the text) after the conditions and its limit after the order.
ListStatement BuildListSQL(const ListQueryState &state, const QString &restriction, const QString &restrictionValue,
                           const ListPart &part = {});

// The result columns of the list statement, in the order it selects them.
// Every reader of a list row (the grid, its delegate, the command line)
// names a column through this, never by a bare index.
enum class ListColumn : int { Title = 0, Language, Platform, RegDay, Rec };
inline constexpr int ListColumnCount = 5;
inline constexpr int ListIndex(ListColumn c)
{
    return static_cast<int>(c);
}

// The head and tail of the list statement around condition and direction.
extern const char *const ListStatementFormat;
