#pragma once
// What the command line writes: UTF-8 text on stdout in large blocks and
// messages on stderr (values of the database as JSON: exchange/JsonValue).
#include <QByteArray>
#include <QString>
#include <cstdio>

namespace Out {

// One message line on stderr.
void Err(const QString &message);

// Buffered UTF-8 output to a stream; Finish reports a failed write.
class Writer {
public:
    explicit Writer(FILE *f) : f_(f) { buf_.reserve(Block); }
    ~Writer() { Flush(); }
    void Add(const QByteArray &b) { Add(b.constData(), b.size()); }
    void Add(const char *p, qsizetype n);
    void Add(const QString &s) { Add(s.toUtf8()); }
    QByteArray &Buffer() { return buf_; }
    // Writes out what is buffered once it is large.
    void Spill()
    {
        if (buf_.size() >= Block)
            Flush();
    }
    bool Flush();
    bool Failed() const { return failed_; }

private:
    static constexpr qsizetype Block = 1 << 20;
    FILE *f_;
    QByteArray buf_;
    bool failed_ = false;
};

// The width of a text on a terminal: two columns for wide characters.
int TerminalWidth(const QString &s);

} // namespace Out
