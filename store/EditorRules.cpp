#include "store/EditorRules.h"
#include "store/TextRules.h"

namespace EditorRules {

QString NoteText(const QString &editorText)
{
    const qsizetype breaks = editorText.count(u'\n') + editorText.count(u'\r');
    if (breaks == 0)
        return editorText;
    // One pass into a text of its final size: a long note is copied once.
    QString t;
    t.reserve(editorText.size() + breaks);
    const QChar *p = editorText.constData();
    const qsizetype n = editorText.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        t.append(p + run, i - run);
        t.append(QStringView(u"\r\n"));
        if (c == u'\r' && i + 1 < n && p[i + 1].unicode() == u'\n')
            ++i;
        run = i + 1;
    }
    t.append(p + run, n - run);
    return t;
}

QString LfText(const QString &text)
{
    if (!text.contains(u'\r'))
        return text;
    QString t = text;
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
        const qsizetype bar = t.indexOf(u'|');
        if (bar >= 0)
            t = TextRules::Trim(t.left(bar));
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

} // namespace EditorRules
