/*
 * Builds the SQL text and bound values for the record list from the search controls. The search
 * word becomes one bound pattern per checked text column, joined with OR. Language and platform
 * filters are joined with AND as literal values from Vocabulary. An optional restriction comes
 * first, with its value put before the other binds. Part bounds and the limit come last, and
 * everything is placed into ListStatementFormat.
 */
#include "store/ListQuery.h"
#include "store/TextRules.h"
#include "store/Vocabulary.h"

#include <limits>

const char *const ListStatementFormat =
    "SELECT title Title, lang Language, platform Platform, regday RegDay, rec FROM info %1 ORDER BY rec %2;";

ListStatement BuildListSQL(const ListQueryState &state)
{
    return BuildListSQL(state, QString(), QString());
}

qint64 ListPart::LowestRec(bool newestFirst) const
{
    // Newest first, rec falls along the list, so the bounds swap: `upto` is the floor and `after`
    // the ceiling. An absent bound gives the extreme qint64.
    const std::optional<qint64> &low = newestFirst ? upto : after;
    return low ? *low : std::numeric_limits<qint64>::min();
}

qint64 ListPart::HighestRec(bool newestFirst) const
{
    const std::optional<qint64> &high = newestFirst ? after : upto;
    return high ? *high : std::numeric_limits<qint64>::max();
}

WordMatch MatchWord(const QString &word)
{
    WordMatch m;
    // A word with a NUL is bound as it is, without wildcards, for the instr condition.
    m.exact = word.contains(QChar(u'\0'));
    m.pattern = m.exact ? word : QStringLiteral("%") + word + QStringLiteral("%");
    return m;
}

QString WordMatch::Condition(const QString &column, const QString &placeholder) const
{
    return exact ? QStringLiteral("instr(%1, %2) > 0").arg(column, placeholder)
                 : QStringLiteral("%1 LIKE %2").arg(column, placeholder);
}

ListStatement BuildListSQL(const ListQueryState &state, const QString &restriction, const QString &restrictionValue,
                           const ListPart &part)
{
    ListStatement st;
    const QString word = TextRules::Trim(state.word);

    QStringList textTerms;
    if (!word.isEmpty()) {
        const WordMatch match = MatchWord(word);
        // Binds are appended in this same order, so the nth "?" in the text gets the nth value.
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
                textTerms << match.Condition(QString::fromLatin1(t.column), QStringLiteral("?"));
                st.binds << match.pattern;
            }
        }
    }

    QStringList catTerms;
    // Index 0, negative or past the row count adds no filter. The values are written into the
    // text, not bound, so they add no binds.
    if (state.langIndex > 0 && state.langIndex < LangRowCount)
        catTerms << QStringLiteral("lang='%1'").arg(Vocabulary::LangValue(state.langIndex));
    if (state.platformIndex > 0 && state.platformIndex < PlatformRowCount)
        catTerms << QStringLiteral("platform='%1'").arg(Vocabulary::PlatformValue(state.platformIndex));

    QStringList parts;
    if (!restriction.isEmpty()) {
        parts << restriction;
        // The restriction's placeholder is the first in the text, so its value must be the first
        // bind.
        st.binds.prepend(restrictionValue);
    }
    const QString t = textTerms.join(QStringLiteral(" OR "));
    const QString c = catTerms.join(QStringLiteral(" AND "));
    if (!t.isEmpty())
        parts << QStringLiteral("(%1)").arg(t);
    if (!c.isEmpty())
        parts << QStringLiteral("(%1)").arg(c);
    const bool desc = state.newestFirst;
    // `after` is exclusive and `upto` inclusive. Newest first with after 100 and upto 50 gives
    // "rec < 100 AND rec >= 50"; ascending with after 50 gives "rec > 50".
    if (part.after)
        parts << (desc ? QStringLiteral("rec < ") : QStringLiteral("rec > ")) + QString::number(*part.after);
    if (part.upto)
        parts << (desc ? QStringLiteral("rec >= ") : QStringLiteral("rec <= ")) + QString::number(*part.upto);
    const QString condition =
        parts.isEmpty() ? QString() : QStringLiteral("WHERE ") + parts.join(QStringLiteral(" AND "));

    QString order = desc ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // The limit follows the direction, since the format puts %2 right after ORDER BY rec.
    if (part.limit > 0)
        order += QStringLiteral(" LIMIT ") + QString::number(part.limit);
    // arg with two strings replaces %1 and %2 in one pass, so a % inside the condition is not read
    // again as a marker.
    st.sql = QString::fromLatin1(ListStatementFormat).arg(condition, order);
    return st;
}
