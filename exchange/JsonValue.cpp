/*
 * Writes one SQLite column value as JSON text at the end of a byte array. AppendColumn picks the
 * form by the value's storage type: text goes through AppendString's escaping and reals through
 * AppendReal. A BLOB, text that is not UTF-8 or a non-finite real is not written, and the returned
 * Form says why.
 */
#include "exchange/JsonValue.h"
#include "store/Sqlite.h"
#include "store/TextRules.h"

#include <cmath>
#include <sqlite3.h>

namespace JsonValue {

void AppendString(QByteArray &out, const char *utf8, qsizetype n)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype run = 0; // start of the bytes that need no escape
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Bytes from 0x20 up, except quote and backslash, are copied unchanged in runs; this
        // includes every byte of a multibyte UTF-8 character.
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

void AppendString(QByteArray &out, const QString &s)
{
    const QByteArray u = s.toUtf8();
    AppendString(out, u.constData(), u.size());
}

void AppendReal(QByteArray &out, double d)
{
    // 17 digits read back as the same double. A whole number would read
    // back as an integer: it keeps a fraction.
    const QByteArray digits = QByteArray::number(d, 'g', 17);
    out.append(digits);
    // E.g. 3.0 prints as "3" and is written "3.0"; 1e+20 keeps its exponent and gets no fraction.
    if (!digits.contains('.') && !digits.contains('e'))
        out.append(".0");
}

Form AppendColumn(QByteArray &out, const SqliteStatement &st, int c)
{
    switch (st.Type(c)) {
    case SQLITE_NULL: out.append("null", 4); return Form::Written;
    case SQLITE_INTEGER: out.append(QByteArray::number(st.Int64(c))); return Form::Written;
    case SQLITE_FLOAT: {
        const double d = st.Double(c);
        // NaN also fails this test and is reported as Infinite.
        if (!std::isfinite(d))
            return Form::Infinite;
        AppendReal(out, d);
        return Form::Written;
    }
    case SQLITE_TEXT: {
        qsizetype n = 0;
        const char *p = st.RawText(c, &n);
        if (!TextRules::IsUtf8(QByteArrayView(p, n)))
            return Form::NotUtf8;
        AppendString(out, p, n);
        return Form::Written;
    }
    default: return Form::Blob;
    }
}

} // namespace JsonValue
