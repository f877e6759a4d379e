#pragma once
// A JSON file read as a stream: the elements of chosen arrays are handed
// over one at a time as small Qt JSON values, so memory holds one element,
// not the document. The reader is strict (no comments, no trailing commas,
// valid UTF-8 only).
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
    bool stopped = false; // a callback asked to stop
    QString error;        // what was wrong and where (byte offset)
};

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
