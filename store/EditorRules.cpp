/*
 * Converts editor text between line-end styles and picks a title from lines. NoteText and
 * AppendNoteText turn every CR, LF or CR LF into CR LF, and LfText turns them into LF. NoteText
 * hands the work to AppendNoteText only when the text holds a break.
 */
#include "store/EditorRules.h"
#include "store/TextRules.h"

namespace EditorRules {

QString NoteText(const QString &editorText)
{
    // Text without any CR or LF comes back as it is, with no new string built.
    if (!editorText.contains(u'\n') && !editorText.contains(u'\r'))
        return editorText;
    QString t;
    AppendNoteText(t, editorText);
    return t;
}

void AppendNoteText(QString &out, QStringView piece)
{
    // One pass into a text of its final size: a long note is copied once.
    const qsizetype breaks = piece.count(u'\n') + piece.count(u'\r');
    // Each lone break grows by one character, so size plus break count is enough; a CR LF is
    // counted twice and reserves one spare.
    out.reserve(out.size() + piece.size() + breaks);
    const QChar *p = piece.data();
    const qsizetype n = piece.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(p + run, i - run);
        out.append(QStringView(u"\r\n"));
        // A CR followed by LF is one break: skipping the LF keeps "a\r\nb" from becoming
        // "a\r\n\r\nb".
        if (c == u'\r' && i + 1 < n && p[i + 1].unicode() == u'\n')
            ++i;
        run = i + 1;
    }
    out.append(p + run, n - run);
}

QString LfText(const QString &text)
{
    if (!text.contains(u'\r'))
        return text;
    QString t = text;
    // Pairs go first; replacing lone CRs before them would turn "\r\n" into "\n\n".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

QString FirstLineTitle(const QStringList &lines)
{
    for (const QString &line : lines) {
        QString t = TextRules::Trim(line);
        if (t.isEmpty())
            continue;
        // "  Foo | bar " gives "Foo"; "| x" trims to empty and the next line is tried.
        const qsizetype bar = t.indexOf(u'|');
        if (bar >= 0)
            t = TextRules::Trim(t.left(bar));
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

} // namespace EditorRules
