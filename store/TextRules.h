#pragma once
// Text rules shared by every part of the program.
#include <QByteArrayView>
#include <QString>

namespace TextRules {

// Removes leading and trailing characters with codes 0 to 32
// (blanks, tabs, line breaks and other control characters).
QString Trim(const QString &s);

// Length of a text in bytes of the Korean interface code page (CP949):
// one byte for an ASCII character, two for every other character.
// A character that CP949 cannot encode counts two bytes as well; the text
// itself is never altered.
int Cp949Length(const QString &s);

// The longest prefix of s whose CP949 length is at most maxBytes
// (never splitting a character).
QString Cp949Prefix(const QString &s, int maxBytes);

// The offset of the first byte of bytes that starts no valid UTF-8
// sequence (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), or bytes.size() when all of it is UTF-8 that every reader
// (JSON, SQLite, Qt) takes as it is.
qsizetype FirstBadUtf8(QByteArrayView bytes);
inline bool IsUtf8(QByteArrayView bytes)
{
    return FirstBadUtf8(bytes) == bytes.size();
}

} // namespace TextRules
