#pragma once
// Placeholders in a note, filled at the moment the note is used (pasted from
// the quick search, printed by `scrivel-cli show --fill`, picked on a
// terminal). Filling never changes the record; it only builds the text that
// leaves the program. Pure: the clipboard's text and today's date are handed
// in by the caller.
//
// The syntax:
//   {{name}}           a value asked from the user
//   {{name:default}}   the same, with a default used when no value is given
//   {{clipboard}}      built in: the clipboard's text at the moment of use
//   {{date}}           built in: today, yyyy-MM-dd
// A name is one or more letters (Hangul and other scripts included), digits,
// "_" or "-", nothing else: "{{ value }}", "{{.Name}}" or "{{#each}}" of a
// template language are not placeholders and stay text as they are. A
// default is any text up to the closing "}}" without "{", "}" or a line
// break ("{{name:}}" has the empty default). Braces around a placeholder stay
// text: "{{{x}}}" is "{" + the value of x + "}". A value is inserted as it is
// and never read again for placeholders.
//
// Failures are reported by the result (the names left without a value), as
// everywhere in the store.
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Placeholders {

// One name of a note, once however often it occurs.
struct Placeholder {
    QString name;
    // The first default the note gives the name, in any of its occurrences.
    QString defaultValue;
    bool hasDefault = false;
    // clipboard or date: filled by the program, not asked (a value given
    // for it still wins).
    bool builtIn = false;
};

// The names of a note in the order of their first appearance; empty for a
// note without placeholders.
QList<Placeholder> Find(const QString &note);

// What the program knows at the moment of use. A built-in the caller cannot
// provide (nullopt, an invalid date; the command line has no clipboard) is
// treated as an ordinary name: a value, else its default, else missing.
struct Context {
    std::optional<QString> clipboard;
    QDate today;
};

struct Filled {
    QString text;
    // Names with neither a value, a built-in value nor a default, in the
    // order of their first appearance. text is not to be used when any is.
    QStringList missing;
    bool Ok() const { return missing.isEmpty(); }
};

// Each occurrence of a name becomes, in this order: values[name], the
// built-in's value, the name's default (the first one given). A note
// without placeholders comes back unchanged.
Filled Fill(const QString &note, const QHash<QString, QString> &values, const Context &context);

// Whether text is a name a placeholder may have.
bool IsName(QStringView text);

// The placeholder for a name, and a default when given, as Find reads it
// back; empty when the name or the default cannot be written as one (a
// default with a brace or a line break).
QString Compose(const QString &name, const std::optional<QString> &defaultValue = std::nullopt);

// The message for names left without a value, in the program's words.
QString MissingMessage(const QStringList &missing);

} // namespace Placeholders
