#pragma once
// A JSON file read as a stream: the elements of chosen arrays are handed
// over one at a time as small Qt JSON values, so memory holds one element,
// not the document; everything else is passed over without being kept. The
// reader is strict (no comments, no trailing commas, valid UTF-8 only, no
// key twice in one object). A string whose escapes make no text (a lone
// surrogate "\udc00") is taken with U+FFFD in its place and counted.
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

namespace JsonStream {

// Arrays and objects nested deeper than this refuse the file, naming the
// byte where the limit is passed.
constexpr int MaxDepth = 256;

// One array to hand over: the path of object keys from the top that leads
// to it ({"snippets"}, {"contents", "snippets"}).
struct Target {
    QStringList path;
    // Returns false to stop the reading (with *error set by the caller).
    std::function<bool(const QJsonValue &element)> element;
};

struct Result {
    bool ok = false;
    bool stopped = false;        // a callback asked to stop
    QString error;               // what was wrong and where (byte offset)
    int repaired = 0;            // strings of the elements given U+FFFD for a lone surrogate
    qint64 firstRepairedAt = -1; // the byte after the first of them
};

// The text of a string of an element. Long strings are handed over aside
// (a Qt JSON value would hold a second copy and make a third when read), so
// every string of an element is read through this, during its callback.
QString Text(const QJsonValue &v);

// Reads file; progress (0..1000) is called now and then when given.
Result Read(const QString &file, const QList<Target> &targets, const std::function<void(int)> &progress = {});

// The keys of the top-level object in the order met, up to the first key
// for which stopAt returns true; '[' documents give isArray.
struct Shape {
    bool ok = false;
    bool isArray = false;
    QStringList keys;
    QString error;
};
Shape TopLevel(const QString &file, const std::function<bool(const QString &key)> &stopAt);

} // namespace JsonStream
