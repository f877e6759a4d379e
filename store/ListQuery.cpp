#include "store/ListQuery.h"
#include "store/TextRules.h"
#include "store/Vocabulary.h"

const char *const ListStatementFormat =
    "SELECT title Title, lang Language, platform Platform, regday RegDay, rec FROM info %1 ORDER BY rec %2;";

ListStatement BuildListSQL(const ListQueryState &state)
{
    ListStatement st;
    const QString word = TextRules::Trim(state.word);

    QStringList textTerms;
    if (!word.isEmpty()) {
        // SQLite's LIKE reads its pattern up to the first NUL; a NUL in the
        // word is mapped to a noncharacter so that such a word matches only
        // itself instead of a shortened pattern.
        QString pattern = QStringLiteral("%") + word + QStringLiteral("%");
        pattern.replace(QChar(u'\0'), QChar(0xFFFF));
        const struct {
            bool on;
            const char *column;
        } targets[] = {
            {state.title, "title"},
            {state.summary, "summary"},
            {state.note, "note"},
            {state.url, "URL"},
        };
        for (const auto &t : targets) {
            if (t.on) {
                textTerms << QString::fromLatin1(t.column) + QStringLiteral(" LIKE ?");
                st.binds << pattern;
            }
        }
    }

    QStringList catTerms;
    if (state.langIndex > 0 && state.langIndex < LangRowCount)
        catTerms << QStringLiteral("lang='%1'").arg(Vocabulary::LangValue(state.langIndex));
    if (state.platformIndex > 0 && state.platformIndex < PlatformRowCount)
        catTerms << QStringLiteral("platform='%1'").arg(Vocabulary::PlatformValue(state.platformIndex));

    QString condition;
    const QString t = textTerms.join(QStringLiteral(" OR "));
    const QString c = catTerms.join(QStringLiteral(" AND "));
    if (!t.isEmpty() && !c.isEmpty())
        condition = QStringLiteral("WHERE (%1) AND (%2)").arg(t, c);
    else if (!t.isEmpty())
        condition = QStringLiteral("WHERE (%1)").arg(t);
    else if (!c.isEmpty())
        condition = QStringLiteral("WHERE (%1)").arg(c);

    st.sql = QString::fromLatin1(ListStatementFormat)
                 .arg(condition, state.newestFirst ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    return st;
}
