#pragma once
// Values of the collection as JSON, as our export and the command line's
// `search --json` write them. Every value keeps its kind: an integer is
// written as an integer, a REAL always with a fraction or an exponent (3.0,
// never 3), text as a string, NULL as null, so a reader gets back exactly
// what was stored.
#include <QByteArray>
#include <QString>

class SqliteStatement;

namespace JsonValue {

// Appends s as a JSON string (quotes included); UTF-8 passes unchanged.
void AppendString(QByteArray &out, const char *utf8, qsizetype n);
void AppendString(QByteArray &out, const QString &s);

// Appends a REAL in the shortest form that reads back as the same double,
// with a fraction or an exponent so that it reads back as a REAL.
void AppendReal(QByteArray &out, double d);

// Whether a stored value has a JSON form.
enum class Form {
    Written,
    Blob,     // bytes, not text
    NotUtf8,  // text in another encoding (CP949 bytes an older program stored)
    Infinite, // a REAL of infinite size
};

// Appends column c of the current row as JSON: a number, a string or null.
// A value without a JSON form appends nothing and says why.
Form AppendColumn(QByteArray &out, const SqliteStatement &st, int c);

} // namespace JsonValue
