/*
 * Finds and fills {{name}} and {{name:default}} placeholders in a note. occurrences scans the note
 * once, trying parseAt at each "{{". Find merges the occurrences into one entry per name, keeping
 * the first default given. Fill decides one value per name and splices the values between the
 * untouched stretches of the note. If any name has no value, Fill returns only the missing names.
 * Compose and IsName apply the same character rules in the other direction, so what they write
 * reads back.
 */
#include "store/Placeholders.h"

#include <algorithm>

namespace Placeholders {

namespace {

const QString ClipboardName = QStringLiteral("clipboard");
const QString DateName = QStringLiteral("date");

// One occurrence in the note: [begin, end) covers the braces.
struct Occurrence {
    qsizetype begin = 0, end = 0;
    QString name;
    std::optional<QString> defaultValue;
};

bool isNameChar(char32_t c)
{
    // Letters and digits of any script count; testing whole code points lets a character written
    // as a surrogate pair pass.
    return QChar::isLetter(c) || QChar::isDigit(c) || c == U'_' || c == U'-';
}

// The code point at i (a surrogate pair read whole) and its length.
char32_t codePointAt(QStringView s, qsizetype i, int *length)
{
    const QChar c = s.at(i);
    // A lone surrogate is returned as its single unit and is neither letter nor digit, so it ends
    // a name.
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    *length = 1;
    return c.unicode();
}

bool isDefaultChar(QChar c)
{
    return c != u'{' && c != u'}' && c != u'\n' && c != u'\r';
}

// Tries a placeholder at pos, where "{{" stands. Names and defaults hold no
// "{", so the next "{{" after a failed one starts at pos + 1 or after the
// text read here: the note is read once from start to end.
bool parseAt(const QString &s, qsizetype pos, Occurrence *out)
{
    qsizetype i = pos + 2;
    while (i < s.size()) {
        int length = 1;
        if (!isNameChar(codePointAt(s, i, &length)))
            break;
        i += length;
    }
    // No name characters, or the text ends right after the name: not a placeholder.
    if (i == pos + 2 || i >= s.size())
        return false;
    const QString name = s.mid(pos + 2, i - pos - 2);
    std::optional<QString> defaultValue;
    // After the name only ":" or "}}" is accepted; "{{a b}}" stops at the space and fails below.
    if (s.at(i) == u':') {
        const qsizetype start = ++i;
        // The default stops at the first brace or line break; if "}}" does not stand there, the
        // whole occurrence fails, as in "{{a:x{y}}".
        while (i < s.size() && isDefaultChar(s.at(i)))
            ++i;
        defaultValue = s.mid(start, i - start);
    }
    if (i + 1 >= s.size() || s.at(i) != u'}' || s.at(i + 1) != u'}')
        return false;
    out->begin = pos;
    out->end = i + 2;
    out->name = name;
    out->defaultValue = defaultValue;
    return true;
}

QList<Occurrence> occurrences(const QString &note)
{
    QList<Occurrence> found;
    qsizetype pos = note.indexOf(QLatin1String("{{"));
    while (pos >= 0) {
        Occurrence o;
        // After a failure the search resumes one past pos, so "{{{x}}}" fails at the first brace,
        // then matches "{{x}}" one later, leaving the outer braces as text.
        qsizetype resume = pos + 1;
        if (parseAt(note, pos, &o)) {
            found.append(o);
            resume = o.end;
        }
        pos = note.indexOf(QLatin1String("{{"), resume);
    }
    return found;
}

bool isBuiltIn(const QString &name)
{
    return name == ClipboardName || name == DateName;
}

} // namespace

QList<Placeholder> Find(const QString &note)
{
    QList<Placeholder> names;
    QHash<QString, qsizetype> at;
    for (const Occurrence &o : occurrences(note)) {
        auto it = at.constFind(o.name);
        if (it == at.cend()) {
            at.insert(o.name, names.size());
            names.append({o.name, o.defaultValue.value_or(QString()), o.defaultValue.has_value(), isBuiltIn(o.name)});
        } else if (o.defaultValue && !names[*it].hasDefault) {
            names[*it].defaultValue = *o.defaultValue;
            names[*it].hasDefault = true;
        }
    }
    return names;
}

Filled Fill(const QString &note, const QHash<QString, QString> &values, const Context &context)
{
    const QList<Occurrence> found = occurrences(note);
    Filled filled;
    if (found.isEmpty()) {
        filled.text = note;
        return filled;
    }
    // One value per name, decided once.
    QHash<QString, std::optional<QString>> chosen;
    for (const Placeholder &p : Find(note)) {
        std::optional<QString> value;
        // A given value wins over a built-in, and a built-in over the default.
        if (auto it = values.constFind(p.name); it != values.cend())
            value = *it;
        else if (p.name == ClipboardName && context.clipboard)
            value = *context.clipboard;
        else if (p.name == DateName && context.today.isValid())
            value = context.today.toString(QStringLiteral("yyyy-MM-dd"));
        else if (p.hasDefault)
            value = p.defaultValue;
        // Missing names follow Find's order of first appearance.
        if (!value)
            filled.missing << p.name;
        chosen.insert(p.name, value);
    }
    if (!filled.missing.isEmpty())
        return filled;
    qsizetype copied = 0;
    for (const Occurrence &o : found) {
        // Values are spliced at positions found in the original note, so an inserted value is
        // never scanned for placeholders.
        filled.text += QStringView(note).mid(copied, o.begin - copied);
        // No name is missing here, so every chosen entry holds a value.
        filled.text += *chosen.value(o.name);
        copied = o.end;
    }
    filled.text += QStringView(note).mid(copied);
    return filled;
}

bool IsName(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size();) {
        int length = 1;
        if (!isNameChar(codePointAt(text, i, &length)))
            return false;
        i += length;
    }
    return true;
}

QString Compose(const QString &name, const std::optional<QString> &defaultValue)
{
    if (!IsName(name))
        return QString();
    if (!defaultValue)
        return QStringLiteral("{{%1}}").arg(name);
    // A default must avoid every character parseAt stops at; Compose("x", "") gives "{{x:}}",
    // which reads back with an empty default.
    if (!std::all_of(defaultValue->cbegin(), defaultValue->cend(), isDefaultChar))
        return QString();
    return QStringLiteral("{{%1:%2}}").arg(name, *defaultValue);
}

QString MissingMessage(const QStringList &missing)
{
    QStringList shown;
    for (const QString &name : missing)
        shown << QStringLiteral("{{%1}}").arg(name);
    // Each name is shown wrapped in braces again, and the names are joined by commas.
    return QStringLiteral("값이 없는 자리 표시자가 있습니다: %1").arg(shown.join(QStringLiteral(", ")));
}

} // namespace Placeholders
