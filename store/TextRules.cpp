/*
 * Trims text by character code, measures and cuts text in CP949 bytes by a fixed rule without
 * encoding it, and checks bytes as strict UTF-8. Each function walks its input once and builds
 * only its result.
 */
#include "store/TextRules.h"

namespace TextRules {

namespace {
bool isTrimmed(QChar c)
{
    return c.unicode() <= 32;
}
} // namespace

QString Trim(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmed(s.at(b)))
        ++b;
    while (e > b && isTrimmed(s.at(e - 1)))
        --e;
    // When nothing is removed, the text is returned as given instead of being cut with mid; "\t x
    // \n" becomes "x".
    if (b == 0 && e == s.size())
        return s;
    return s.mid(b, e - b);
}

int Cp949Length(const QString &s)
{
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.unicode() < 0x80) {
            n += 1;
        } else {
            n += 2;
            // a surrogate pair is one character
            if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
                ++i;
        }
    }
    return n;
}

QString Cp949Prefix(const QString &s, int maxBytes)
{
    int n = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        int w = c.unicode() < 0x80 ? 1 : 2;
        qsizetype step = (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
        // Stops before the first character that would pass the limit. Cp949Prefix("a가b", 2) keeps
        // "a", because 1 + 2 > 2. A zero or negative limit gives an empty text.
        if (n + w > maxBytes)
            break;
        n += w;
        i += step;
    }
    return s.left(i);
}

qsizetype FirstBadUtf8(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = uchar(bytes[i]);
        int len = 0;
        // Following RFC 3629, the range of the first continuation byte narrows after E0 (no
        // overlong form), ED (no surrogate), F0 (no overlong form) and F4 (nothing above
        // U+10FFFF). C0, C1 and F5 upward never start a sequence.
        uchar lo = 0x80, hi = 0xBF; // the second byte's range
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (i + len > n)
            return i;
        const uchar second = uchar(bytes[i + 1]);
        if (second < lo || second > hi)
            return i;
        for (int k = 2; k < len; ++k) {
            if ((uchar(bytes[i + k]) & 0xC0) != 0x80)
                return i;
        }
        i += len;
    }
    return n;
}

} // namespace TextRules
