#include "store/EditorRules.h"
#include "store/TextRules.h"

namespace EditorRules {

QString NoteText(const QString &editorText)
{
    if (!editorText.contains(u'\n') && !editorText.contains(u'\r'))
        return editorText;
    QString t = editorText;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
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
