#include "cli/Output.h"
#include "store/Sqlite.h"
#include "store/TextRules.h"

#include <sqlite3.h>

namespace Out {

void Err(const QString &message)
{
    const QByteArray b = message.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

void Writer::Add(const char *p, qsizetype n)
{
    buf_.append(p, n);
    Spill();
}

bool Writer::Flush()
{
    if (!buf_.isEmpty()) {
        if (std::fwrite(buf_.constData(), 1, size_t(buf_.size()), f_) != size_t(buf_.size()))
            failed_ = true;
        buf_.resize(0); // keeps the block for the next lines
    }
    if (std::fflush(f_) != 0)
        failed_ = true;
    return !failed_;
}

void AppendJsonString(QByteArray &out, const char *utf8, qsizetype n)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype run = 0; // start of the bytes that need no escape
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8 + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        default: {
            const char e[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(e, 6);
        }
        }
    }
    out.append(utf8 + run, n - run);
    out.append('"');
}

void AppendJsonString(QByteArray &out, const QString &s)
{
    const QByteArray u = s.toUtf8();
    AppendJsonString(out, u.constData(), u.size());
}

bool AppendJsonColumn(QByteArray &out, const SqliteStatement &st, int c)
{
    switch (st.Type(c)) {
    case SQLITE_NULL: out.append("null", 4); return true;
    case SQLITE_INTEGER: out.append(QByteArray::number(st.Int64(c))); return true;
    case SQLITE_FLOAT: out.append(QByteArray::number(st.Double(c), 'g', 17)); return true;
    case SQLITE_TEXT: {
        qsizetype n = 0;
        const char *p = st.RawText(c, &n);
        AppendJsonString(out, p, n);
        return true;
    }
    default: return false;
    }
}

int TerminalWidth(const QString &s)
{
    return TextRules::Cp949Length(s);
}

} // namespace Out
