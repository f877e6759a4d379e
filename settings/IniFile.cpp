/*
 * Reads and edits INI text as raw bytes, leaving every other byte as it was. splitLines records
 * each line's offsets, lineText hides a leading UTF-8 byte order mark, and the name helpers
 * recognise headers and keys. LookUp and WithValue walk those lines, tracking whether the current
 * section matches. ReadString and ReadInt read the whole file once and fall back to the default.
 * WriteString reads, edits through WithValue, writes through WholeFile::Write, and turns any
 * failure into SettingsWriteError.
 */
#include "settings/IniFile.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QList>

namespace IniFile {

namespace {

// Offsets of one line: start and length leave out the terminator and end includes it, so end
// equals start plus length only for a final line with no break.
struct Line {
    qsizetype start;  // offset of the line in the content
    qsizetype length; // without its terminator
    qsizetype end;    // offset after its terminator
};

// Splits on '\n' and drops one '\r' before it; empty content gives no lines, and a trailing break
// adds no empty line. For "a\r\nb" the result is {0,1,3} and {3,1,4}.
QList<Line> splitLines(const QByteArray &c)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < c.size()) {
        qsizetype nl = c.indexOf('\n', pos);
        if (nl < 0) {
            lines.append({pos, c.size() - pos, c.size()});
            break;
        }
        qsizetype len = nl - pos;
        if (len > 0 && c.at(nl - 1) == '\r')
            --len;
        lines.append({pos, len, nl + 1});
        pos = nl + 1;
    }
    return lines;
}

QByteArray lineText(const QByteArray &c, const Line &l)
{
    QByteArray t = c.mid(l.start, l.length);
    // Only the file's first line can start with the byte order mark, so WithValue shifts its
    // offsets back by these 3 bytes.
    if (l.start == 0 && t.startsWith("\xEF\xBB\xBF"))
        t.remove(0, 3);
    return t;
}

bool sameName(const QByteArray &a, const QString &b)
{
    // Both names are trimmed and compared ignoring case, so " Control " matches "control".
    return QString::fromUtf8(a.trimmed()).compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The section name of a header line, or false when the line is no header.
bool sectionName(const QByteArray &text, QByteArray *name)
{
    const QByteArray t = text.trimmed();
    if (!t.startsWith('['))
        return false;
    // A header missing its ']' still counts and takes everything after '[' as its name.
    qsizetype close = t.indexOf(']');
    *name = close < 0 ? t.mid(1) : t.mid(1, close - 1);
    return true;
}

// The key of a key=value line, or false when the line has no '='.
bool keyName(const QByteArray &text, QByteArray *key, qsizetype *eq)
{
    // The first '=' splits the line, so a value may itself contain '='; eq is an offset into the
    // text after any byte order mark is removed.
    const qsizetype i = text.indexOf('=');
    if (i < 0)
        return false;
    *key = text.left(i);
    *eq = i;
    return true;
}

QString cleanValue(const QByteArray &raw)
{
    QByteArray v = raw.trimmed();
    // Removes one pair of matching quotes, so "a b" in quotes gives a b, while a lone quote or
    // mismatched quotes stay as written.
    if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
        v = v.mid(1, v.size() - 2);
    return QString::fromUtf8(v);
}

QString describeFailure(const QString &path, const QString &why)
{
    return QStringLiteral("설정 파일 \"%1\"에 쓸 수 없습니다.\n%2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

QString LookUp(const QByteArray &content, const QString &section, const QString &key, bool *found)
{
    *found = false;
    // Lines before any header belong to no section. A section name that appears more than once
    // switches inSection back on at each header, so the first matching key in any of them wins.
    bool inSection = false;
    const QList<Line> lines = splitLines(content);
    for (const Line &l : lines) {
        const QByteArray text = lineText(content, l);
        QByteArray name;
        if (sectionName(text, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection)
            continue;
        QByteArray k;
        qsizetype eq;
        if (keyName(text, &k, &eq) && sameName(k, key)) {
            *found = true;
            return cleanValue(text.mid(eq + 1));
        }
    }
    return QString();
}

QByteArray WithValue(const QByteArray &content, const QString &section, const QString &key, const QString &value)
{
    // An added line uses CRLF when any line of the file does, and LF otherwise.
    const QByteArray eol = content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const QByteArray v = value.toUtf8();
    const QList<Line> lines = splitLines(content);

    bool inSection = false;
    qsizetype sectionFound = -1;  // index of the first matching header
    qsizetype lastInSection = -1; // last non-blank line of that section
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &l = lines[i];
        const QByteArray text = lineText(content, l);
        QByteArray name;
        if (sectionName(text, &name)) {
            if (inSection)
                break; // the first matching section ends here
            inSection = sameName(name, section);
            if (inSection) {
                sectionFound = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        // Blank lines are not counted, so an added key goes right after the section's last content
        // and any trailing blanks stay below it.
        if (!text.trimmed().isEmpty())
            lastInSection = i;
        QByteArray k;
        qsizetype eq;
        if (keyName(text, &k, &eq) && sameName(k, key)) {
            // Replace the value in place; the key as written stays.
            const qsizetype bom = (l.start == 0 && content.startsWith("\xEF\xBB\xBF")) ? 3 : 0;
            // For "Lang = 3" at offset 0 with no mark, eq is 5, so "Lang =" is kept and the new
            // value replaces " 3"; the line's terminator is kept too.
            const qsizetype valueStart = l.start + bom + eq + 1;
            QByteArray out = content.left(valueStart);
            out += v;
            out += content.mid(l.start + l.length);
            return out;
        }
    }

    // Reached when the first matching section lacks the key or when no section matches; the key is
    // written untrimmed, as given.
    const QByteArray keyLine = key.toUtf8() + '=' + v;
    if (sectionFound >= 0) {
        const Line &after = lines[lastInSection];
        QByteArray out = content.left(after.end);
        if (after.end == after.start + after.length) // the line had no break
            out += eol;
        out += keyLine + eol;
        out += content.mid(after.end);
        return out;
    }

    QByteArray out = content;
    // Content that does not end with a line break gets one, so the new header starts its own line.
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol;
    out += '[' + section.toUtf8() + ']' + eol + keyLine + eol;
    return out;
}

int ParseInt(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // Takes one optional sign, then an optional 0x prefix, then digits up to the first other
    // character: "12ab" gives 12, and "abc" or an empty text gives 0.
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    qint64 n = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            break;
        n = n * base + d;
        // Keeping only the low 32 bits after each digit stops the 64-bit total from overflowing:
        // "4294967297" wraps to 1, and "4294967295" becomes -1.
        if (n > 0xFFFFFFFFLL)
            n &= 0xFFFFFFFFLL;
    }
    // The sign applies before the value is cut to 32 bits: negating the
    // 32-bit value would overflow for "-2147483648".
    return qint32(quint32(negative ? -n : n));
}

QString ReadString(const QString &path, const QString &section, const QString &key, const QString &def)
{
    QFile f(path);
    // A missing or unreadable file gives def, so reads never fail.
    if (!f.open(QIODevice::ReadOnly))
        return def;
    const QByteArray content = f.readAll();
    f.close();
    bool found = false;
    const QString v = LookUp(content, section, key, &found);
    // A key that is present with an empty value gives an empty text, not def.
    return found ? v : def;
}

int ReadInt(const QString &path, const QString &section, const QString &key, int def)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return def;
    const QByteArray content = f.readAll();
    f.close();
    bool found = false;
    const QString v = LookUp(content, section, key, &found);
    // A key that is present but whose value does not start with a number gives 0, not def.
    return found ? ParseInt(v) : def;
}

void WriteString(const QString &path, const QString &section, const QString &key, const QString &value)
{
    QByteArray content;
    QFile in(path);
    // A missing file starts from empty content, so the write creates the file with the section and
    // key. An existing file that cannot be read raises an error instead and is never overwritten.
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw SettingsWriteError(describeFailure(path, in.errorString()));
        content = in.readAll();
        in.close();
    }
    const QByteArray updated = WithValue(content, section, key, value);

    QString reason;
    // The reason filled in by WholeFile::Write goes into the thrown message.
    if (!WholeFile::Write(path, updated, &reason))
        throw SettingsWriteError(describeFailure(path, reason));
}

} // namespace IniFile
