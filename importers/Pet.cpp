// pet's snippet.toml: [[snippets]] with description, command, tag and
// output. The description is the title, the command the note. The file is
// read one snippet at a time.
#include "importers/Readers.h"
#include "store/Placeholders.h"
#include "store/TextRules.h"

#include <QFile>

#include <toml++/toml.h>

#include <vector>

namespace Import {

namespace {

// The place where a TOML text nests tables or arrays deeper than
// MaxNesting (a table header, a dotted key, arrays and inline tables within
// each other), found by scanning it without building anything; false when
// there is none. Strings and comments are passed over; the parser checks
// everything else.
bool tooDeep(QByteArrayView t, qsizetype *line, qsizetype *column)
{
    qsizetype at = 0, lineNo = 1, lineStart = 0;
    std::vector<char> open;    // '[' and '{' of the values around
    qsizetype headerParts = 0; // the current table's header
    qsizetype keyParts = 0;    // the key being read, or 0 in a value
    bool lineStartTop = true;  // at the start of a top-level line
    const qsizetype n = t.size();
    auto over = [&] {
        if (headerParts + keyParts + qsizetype(open.size()) <= MaxNesting)
            return false;
        *line = lineNo;
        *column = at - lineStart + 1;
        return true;
    };
    auto newline = [&] {
        ++lineNo;
        lineStart = at + 1;
    };
    auto skipString = [&] {
        const char q = t[at];
        const bool triple = at + 2 < n && t[at + 1] == q && t[at + 2] == q;
        at += triple ? 3 : 1;
        while (at < n) {
            const char ch = t[at];
            if (ch == '\\' && q == '"') {
                at += 2;
                continue;
            }
            if (ch == '\n') {
                if (!triple)
                    return;
                newline();
            }
            if (ch == q && (!triple || (at + 2 < n && t[at + 1] == q && t[at + 2] == q))) {
                at += triple ? 3 : 1;
                while (triple && at < n && t[at] == q)
                    ++at;
                return;
            }
            ++at;
        }
    };
    while (at < n) {
        const char ch = t[at];
        if (ch == '\n') {
            newline();
            ++at;
            if (open.empty()) {
                lineStartTop = true;
                keyParts = 0;
            }
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++at;
            continue;
        }
        if (ch == '#') {
            while (at < n && t[at] != '\n')
                ++at;
            continue;
        }
        if (lineStartTop) {
            lineStartTop = false;
            if (ch == '[') {
                // A table header: its dotted parts up to the closing bracket.
                headerParts = 1;
                ++at;
                while (at < n && t[at] != ']' && t[at] != '\n') {
                    if (t[at] == '"' || t[at] == '\'') {
                        skipString();
                        continue;
                    }
                    if (t[at] == '.') {
                        ++headerParts;
                        if (over())
                            return true;
                    }
                    ++at;
                }
                continue;
            }
            keyParts = 1;
        }
        if (ch == '"' || ch == '\'') {
            skipString();
            continue;
        }
        if (keyParts > 0) {
            if (ch == '.') {
                ++keyParts;
                if (over())
                    return true;
            } else if (ch == '=') {
                keyParts = 0;
            }
            ++at;
            continue;
        }
        if (ch == '[' || ch == '{') {
            open.push_back(ch);
            if (ch == '{')
                keyParts = 1;
            if (over())
                return true;
        } else if ((ch == ']' || ch == '}') && !open.empty()) {
            open.pop_back();
        } else if (ch == ',' && !open.empty() && open.back() == '{') {
            keyParts = 1;
        }
        ++at;
    }
    return false;
}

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

namespace {

// The file one "[[snippets]]" table at a time: a section runs from its
// header line to the next top-level "[[snippets]]" line (a line inside a
// multi-line string is text, whatever it holds), with the lines before the
// first header a section of their own. Memory holds one section, never the
// file: each section is a TOML document of its own for the parser.
class Sections {
public:
    explicit Sections(QFile &f) : f_(f) {}

    // The next section, the number of its first line and its byte offset;
    // false at the end of the file or, with *error set, when a section is
    // too large.
    bool Next(QByteArray *section, qsizetype *firstLine, qint64 *offset, const QString &path, QString *error)
    {
        section->clear();
        *firstLine = lineNo_ + 1;
        *offset = f_.pos() - pending_.size();
        if (!pending_.isEmpty()) {
            section->swap(pending_);
            ++lineNo_;
        }
        while (!f_.atEnd()) {
            QByteArray line;
            if (!readLine(&line, MaxValueBytes - section->size())) {
                *error = Msg("%1: %2번째 줄에서 시작하는 스니펫이 너무 큽니다 (한 스니펫은 %3 MB까지 읽습니다)")
                             .arg(path)
                             .arg(*firstLine)
                             .arg(MaxValueBytes >> 20);
                return false;
            }
            if (line.isEmpty())
                break;
            if (lineNo_ == 0 && line.startsWith("\xEF\xBB\xBF")) {
                line.remove(0, 3);
                *offset += 3;
            }
            const bool header = quote_ == 0 && isSnippetsHeader(line);
            scan(line);
            if (header && !section->isEmpty()) {
                pending_ = std::move(line);
                return true;
            }
            ++lineNo_;
            if (section->size() + line.size() > MaxValueBytes) {
                *error = Msg("%1: %2번째 줄에서 시작하는 스니펫이 너무 큽니다 (한 스니펫은 %3 MB까지 읽습니다)")
                             .arg(path)
                             .arg(*firstLine)
                             .arg(MaxValueBytes >> 20);
                return false;
            }
            section->append(line);
        }
        return !section->isEmpty();
    }

private:
    // One line, in pieces, so a line without end is refused past the limit
    // instead of read whole.
    bool readLine(QByteArray *line, qint64 limit)
    {
        char buffer[1 << 16];
        for (;;) {
            const qint64 n = f_.readLine(buffer, sizeof buffer);
            if (n <= 0)
                return true;
            line->append(buffer, n);
            if (buffer[n - 1] == '\n')
                return true;
            if (line->size() > limit)
                return false;
        }
    }

    static bool isSnippetsHeader(QByteArrayView line)
    {
        line = line.trimmed();
        if (!line.startsWith("[["))
            return false;
        line = line.sliced(2).trimmed();
        if (!line.startsWith("snippets"))
            return false;
        return line.sliced(8).trimmed().startsWith("]]");
    }

    // Follows the multi-line strings (three quotes of either kind) a line
    // opens or closes; one-line strings and comments are passed over.
    void scan(QByteArrayView line)
    {
        qsizetype at = 0;
        const qsizetype n = line.size();
        auto triple = [&](char q) { return at + 2 < n && line[at] == q && line[at + 1] == q && line[at + 2] == q; };
        while (at < n) {
            const char ch = line[at];
            if (quote_) {
                if (ch == '\\' && quote_ == '"') {
                    at += 2;
                } else if (triple(quote_)) {
                    at += 3;
                    while (at < n && line[at] == quote_)
                        ++at;
                    quote_ = 0;
                } else {
                    ++at;
                }
                continue;
            }
            if (ch == '#')
                return;
            if (ch == '"' || ch == '\'') {
                if (triple(ch)) {
                    quote_ = ch;
                    at += 3;
                    continue;
                }
                for (++at; at < n && line[at] != ch; ++at) {
                    if (line[at] == '\\' && ch == '"')
                        ++at;
                }
                ++at;
                continue;
            }
            ++at;
        }
    }

    QFile &f_;
    QByteArray pending_; // the header line that opens the next section
    qsizetype lineNo_ = 0;
    char quote_ = 0; // inside a multi-line string: its quote
};

} // namespace

bool ReadPet(const ReadContext &c, QString *error)
{
    QFile f(c.path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(c.path, f.errorString());
        return false;
    }
    const qint64 total = f.size();
    Sections sections(f);
    QByteArray bytes;
    qsizetype firstLine = 1;
    qint64 offset = 0;
    bool anySnippets = false;
    size_t index = 0;
    auto text_of = [](const toml::node_view<const toml::node> &v) {
        // A view of the parsed string: no copy of it on the way.
        const std::string_view s = v.value_or(std::string_view());
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    };
    QString tooLarge;
    while (sections.Next(&bytes, &firstLine, &offset, c.path, &tooLarge)) {
        if (const qsizetype bad = TextRules::FirstBadUtf8(bytes); bad < bytes.size()) {
            *error = Msg("%1: UTF-8 텍스트가 아닙니다 (위치 %2)").arg(c.path).arg(offset + bad);
            return false;
        }
        if (qsizetype line = 0, column = 0; tooDeep(bytes, &line, &column)) {
            *error = Msg("%1: TOML이 너무 깊게 중첩되어 있습니다 (%2번째 줄 %3번째 칸: %4단계 넘게 중첩됨)")
                         .arg(c.path)
                         .arg(firstLine + line - 1)
                         .arg(column)
                         .arg(MaxNesting);
            return false;
        }
        toml::table doc;
        try {
            doc = toml::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
        } catch (const toml::parse_error &e) {
            *error = Msg("%1: TOML 형식이 잘못되었습니다 (%2번째 줄 %3번째 칸: %4)")
                         .arg(c.path)
                         .arg(firstLine + qsizetype(e.source().begin.line) - 1)
                         .arg(e.source().begin.column)
                         .arg(QString::fromUtf8(e.description().data(), qsizetype(e.description().size())));
            return false;
        }
        bytes = QByteArray(); // the parsed values hold the text now: once is enough
        if (c.progress && total > 0)
            c.progress(int(f.pos() * 1000 / total));
        const toml::array *snippets = doc["snippets"].as_array();
        if (!snippets)
            continue;
        anySnippets = true;
        // The section's items first, then the parsed values freed: a long
        // command is held once while it is mapped.
        std::vector<Item> items;
        for (size_t i = 0; i < snippets->size(); ++i, ++index) {
            const toml::table *t = snippets->get(i)->as_table();
            const QString where = Msg("%1: snippets[%2]").arg(c.path).arg(index);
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
            items.push_back(std::move(item));
        }
        doc.clear();
        for (Item &item : items) {
            if (!c.sink(std::move(item), error))
                return false;
        }
    }
    if (!tooLarge.isEmpty()) {
        *error = tooLarge;
        return false;
    }
    if (!anySnippets) {
        *error = Msg("%1: pet의 snippet.toml이 아닙니다 ([[snippets]]가 없습니다).").arg(c.path);
        return false;
    }
    return true;
}

} // namespace Import
