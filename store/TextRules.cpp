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
        if (n + w > maxBytes)
            break;
        n += w;
        i += step;
    }
    return s.left(i);
}

} // namespace TextRules
