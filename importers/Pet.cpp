// pet's snippet.toml: [[snippets]] with description, command, tag and
// output. The description is the title, the command the note.
#include "importers/Readers.h"
#include "store/Placeholders.h"

#include <QFile>

#include <toml++/toml.h>

namespace Import {

namespace {

// pet's parameters <name> and <name=default> as the program's placeholders
// {{name}} and {{name:default}}, so a pet user's snippets still ask for
// their values. pet's several choices <name=|_a_||_b_|> keep the first as
// the default. What is no placeholder name ("a < b > c", "<file.txt>")
// stays text as it is; a parameter whose default cannot be written as one
// (braces) stays too, with a warning.
QString petPlaceholders(const QString &command, const QString &where, Report *report, int *converted)
{
    QString out;
    qsizetype copied = 0;
    for (qsizetype open = command.indexOf(u'<'); open >= 0; open = command.indexOf(u'<', open + 1)) {
        // A parameter ends at the first ">" on its line; another "<" first
        // means this one is none, and the scan goes on from there, so a long
        // line is read once.
        qsizetype close = open + 1;
        while (close < command.size() && command.at(close) != u'>' && command.at(close) != u'<' &&
               command.at(close) != u'\n' && command.at(close) != u'\r')
            ++close;
        if (close >= command.size() || command.at(close) != u'>')
            continue;
        const QString inner = command.mid(open + 1, close - open - 1);
        const qsizetype eq = inner.indexOf(u'=');
        const QString name = inner.left(eq);
        if (!Placeholders::IsName(name))
            continue;
        std::optional<QString> fallback;
        if (eq >= 0) {
            fallback = inner.mid(eq + 1);
            if (fallback->startsWith(QLatin1String("|_")) && fallback->endsWith(QLatin1String("_|")))
                fallback = fallback->mid(2, fallback->size() - 4).section(QLatin1String("_||_"), 0, 0);
        }
        const QString placeholder = Placeholders::Compose(name, fallback);
        if (placeholder.isEmpty()) {
            report->AddWarning(Msg("%1: 자리 표시자로 바꿀 수 없어 그대로 둔 매개변수 <%2>").arg(where, inner));
            continue;
        }
        out += QStringView(command).mid(copied, open - copied);
        out += placeholder;
        copied = close + 1;
        open = close;
        ++*converted;
    }
    if (*converted == 0)
        return command;
    out += QStringView(command).mid(copied);
    return out;
}

} // namespace

bool ReadPet(const ReadContext &c, QString *error)
{
    QFile f(c.path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(c.path, f.errorString());
        return false;
    }
    // A pet file is small: it is read whole.
    const QByteArray bytes = f.readAll();
    QString text;
    if (!DecodeUtf8(bytes, c.path, &text, error))
        return false;
    toml::table doc;
    try {
        doc = toml::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const toml::parse_error &e) {
        *error = Msg("%1: TOML 형식이 잘못되었습니다 (%2번째 줄 %3번째 칸: %4)")
                     .arg(c.path)
                     .arg(e.source().begin.line)
                     .arg(e.source().begin.column)
                     .arg(QString::fromUtf8(e.description().data(), qsizetype(e.description().size())));
        return false;
    }
    const toml::array *snippets = doc["snippets"].as_array();
    if (!snippets) {
        *error = Msg("%1: pet의 snippet.toml이 아닙니다 ([[snippets]]가 없습니다).").arg(c.path);
        return false;
    }
    auto text_of = [](const toml::node_view<const toml::node> &v) {
        const std::string s = v.value_or(std::string());
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    };
    for (size_t i = 0; i < snippets->size(); ++i) {
        const toml::table *t = snippets->get(i)->as_table();
        const QString where = Msg("%1: snippets[%2]").arg(c.path).arg(i);
        if (!t) {
            c.report->AddSkip(Skip::NotANote, where);
            continue;
        }
        const toml::node_view<const toml::node> s(*t);
        Item item;
        item.title = text_of(s["description"]);
        item.where = item.title.isEmpty() ? where : where + QStringLiteral(" ") + item.title;
        int converted = 0;
        item.fragments.append(
            {Msg("command"), QString(), petPlaceholders(text_of(s["command"]), item.where, c.report, &converted)});
        if (converted) {
            ++c.report->placeholderItems;
            c.report->placeholders += converted;
        }
        item.languageId = QStringLiteral("sh");
        if (const toml::array *tags = s["tag"].as_array()) {
            for (const toml::node &tag : *tags) {
                const std::string name = tag.value_or(std::string());
                item.tags << QString::fromUtf8(name.data(), qsizetype(name.size()));
            }
        }
        const QString output = text_of(s["output"]);
        if (!output.trimmed().isEmpty())
            item.extra.append({Msg("출력"), output});
        if (!c.sink(std::move(item), error))
            return false;
    }
    return true;
}

} // namespace Import
