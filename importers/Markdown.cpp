// Folders of notes: Markdown or text files with optional YAML front matter
// (QOwnNotes, Obsidian-style vaults, our own Markdown export), and folders
// of source files, one record per file.
#include "importers/Languages.h"
#include "importers/Readers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <sstream>

namespace Import {

namespace {

QDateTime fileTime(const QFileInfo &fi)
{
    // The modification time: a copy's birth time is the copy's.
    return fi.lastModified();
}

// The file's folder below the source's, the same whichever way the source
// was named (relative, absolute, through "..", "." or a link to it), so a
// second import of one folder finds its notes already there.
QString folderOf(const QString &root, const QString &file)
{
    const QString rel = QDir(QFileInfo(root).absoluteFilePath()).relativeFilePath(QFileInfo(file).absolutePath());
    return rel == QLatin1String(".") ? QString() : rel;
}

bool tooLarge(const QString &file, qint64 size, QString *error)
{
    *error = Msg("%1: 파일이 너무 큽니다 (%2 Byte, 한 파일은 %3 MB까지 읽습니다)")
                 .arg(file)
                 .arg(size)
                 .arg(MaxValueBytes >> 20);
    return false;
}

bool readText(const QString &file, QString *text, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(file, f.errorString());
        return false;
    }
    if (f.size() > MaxValueBytes)
        return tooLarge(file, f.size(), error);
    return DecodeUtf8(f.readAll(), file, text, error);
}

// A first pass over front matter, building nothing: an alias (whose
// expansion can grow without bound, a few hundred bytes making gigabytes)
// or nesting past MaxNesting is found with its place.
struct FrontMatterRefused {
    YAML::Mark mark;
    bool alias;
};

class FrontMatterCheck : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark &mark, YAML::anchor_t) override { throw FrontMatterRefused{mark, true}; }
    void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t, const std::string &) override {}
    void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t,
                         YAML::EmitterStyle::value) override
    {
        Enter(mark);
    }
    void OnSequenceEnd() override { --depth_; }
    void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
        Enter(mark);
    }
    void OnMapEnd() override { --depth_; }

private:
    void Enter(const YAML::Mark &mark)
    {
        if (++depth_ > MaxNesting)
            throw FrontMatterRefused{mark, false};
    }
    int depth_ = 0;
};

QString scalarText(const YAML::Node &n)
{
    if (n.IsScalar()) {
        const std::string s = n.Scalar();
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    if (n.IsSequence()) {
        QStringList parts;
        for (const YAML::Node &e : n)
            parts << scalarText(e);
        return parts.join(QStringLiteral(", "));
    }
    return QString();
}

// A body that is one fenced code block (our own export writes a note so)
// gives its content and the fence's language.
void unwrapFence(QString *body, QString *language)
{
    static const QRegularExpression fenced(QStringLiteral("\\A(`{3,}|~{3,})([^\\n`]*)\\n(.*)\\n\\1[ \\t]*\\n*\\z"),
                                           QRegularExpression::DotMatchesEverythingOption);
    qsizetype start = 0, end = 0;
    {
        const QRegularExpressionMatch m = fenced.match(*body);
        if (!m.hasMatch() || m.capturedView(3).contains(QString(u'\n' + m.captured(1))))
            return;
        *language = m.captured(2).trimmed();
        start = m.capturedStart(3);
        end = m.capturedEnd(3);
    }
    // In place, once the match no longer holds the text.
    body->truncate(end);
    body->remove(0, start);
}

bool readNote(const ReadContext &c, const QString &file, QString *error)
{
    QString text;
    if (!readText(file, &text, error))
        return false;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QFileInfo fi(file);
    Item item;
    item.where = file;
    item.created = fileTime(fi);
    item.languageId = QStringLiteral("markdown");
    qsizetype bodyStart = 0; // after the front matter
    QString title;
    QString language;

    // Front matter: between a first line "---" and the next "---" or "...".
    if (text.startsWith(QStringLiteral("---\n"))) {
        static const QRegularExpression close(QStringLiteral("^(---|\\.\\.\\.)[ \\t]*$"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = close.match(text, 4);
        if (m.hasMatch()) {
            const QString yaml = text.mid(4, m.capturedStart() - 4);
            YAML::Node front;
            auto refuse = [&](const YAML::Mark &mark, const QString &why) {
                *error = Msg("%1: 머리말(YAML)%2 (%3번째 줄 %4번째 칸)")
                             .arg(file, why)
                             .arg(mark.line + 2)
                             .arg(mark.column + 1);
                return false;
            };
            try {
                const std::string bytes = yaml.toStdString();
                try {
                    std::istringstream in(bytes);
                    YAML::Parser parser(in);
                    FrontMatterCheck check;
                    while (parser.HandleNextDocument(check)) {}
                } catch (const FrontMatterRefused &r) {
                    return refuse(r.mark,
                                  r.alias ? Msg("의 별칭(*)은 가져오지 않습니다")
                                          : Msg("이 %1단계 넘게 중첩되어 있습니다").arg(MaxNesting));
                }
                front = YAML::Load(bytes);
            } catch (const YAML::Exception &e) {
                *error = Msg("%1: 머리말(YAML) 형식이 잘못되었습니다 (%2번째 줄 %3번째 칸: %4)")
                             .arg(file)
                             .arg(e.mark.line + 2)
                             .arg(e.mark.column + 1)
                             .arg(QString::fromStdString(e.msg));
                return false;
            }
            // Text between two "---" lines that is no map (a rule, a
            // paragraph, another rule) is the note's own text.
            if (front.IsMap()) {
                bodyStart = m.capturedEnd();
                while (bodyStart < text.size() && text.at(bodyStart) == u'\n')
                    ++bodyStart;
                for (const auto &kv : front) {
                    const QString key = QString::fromStdString(kv.first.as<std::string>(std::string()));
                    const YAML::Node &v = kv.second;
                    if (key == QLatin1String("title")) {
                        title = scalarText(v);
                    } else if (key == QLatin1String("tags")) {
                        if (v.IsSequence()) {
                            for (const YAML::Node &t : v)
                                item.tags << scalarText(t);
                        } else {
                            item.tags << scalarText(v).split(QRegularExpression(QStringLiteral("[,\\s]+")),
                                                             Qt::SkipEmptyParts);
                        }
                    } else if (key == QLatin1String("created") || key == QLatin1String("regday")) {
                        const QDateTime t = FromIsoText(scalarText(v));
                        if (t.isValid())
                            item.created = t;
                        else if (!scalarText(v).isEmpty())
                            c.report->AddWarning(Msg("%1: 잘못된 날짜 %2").arg(file, scalarText(v)));
                    } else if (key == QLatin1String("summary") || key == QLatin1String("description")) {
                        item.description = scalarText(v);
                    } else if (key.compare(QLatin1String("url"), Qt::CaseInsensitive) == 0 ||
                               key == QLatin1String("source")) {
                        item.url = scalarText(v);
                    } else if (key == QLatin1String("lang")) {
                        language = scalarText(v);
                    } else if (key != QLatin1String("rec")) {
                        // rec numbers a record of another collection: no meaning here.
                        const QString value = scalarText(v);
                        if (!value.isEmpty())
                            item.extra.append({key, value});
                    }
                }
            }
        }
    }
    // Cut in place: a long note is not copied for it.
    QString body = std::move(text);
    body.remove(0, bodyStart);
    QString fenceLanguage;
    unwrapFence(&body, &fenceLanguage);
    if (language.isEmpty())
        language = fenceLanguage;
    if (title.isEmpty()) {
        static const QRegularExpression heading(QStringLiteral("^#{1,6}[ \\t]+(.+?)[ \\t#]*$"),
                                                QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = heading.match(body);
        title = m.hasMatch() ? m.captured(1) : fi.completeBaseName();
    }
    item.title = title;
    item.fragments.append({QString(), language, body});
    const QString folder = folderOf(c.path, file);
    if (!folder.isEmpty())
        item.extra.prepend({Msg("폴더"), folder});
    return c.sink(std::move(item), error);
}

bool isBinary(const QByteArray &head)
{
    return head.contains('\0');
}

} // namespace

bool ReadMarkdown(const ReadContext &c, QString *error)
{
    return WalkFolder(
        c.path, c,
        [&](const QString &file) {
            const QString suffix = QFileInfo(file).suffix().toLower();
            if (suffix != QLatin1String("md") && suffix != QLatin1String("txt")) {
                c.report->AddSkip(Skip::Attachment, file);
                return true;
            }
            return readNote(c, file, error);
        },
        error);
}

bool ReadFiles(const ReadContext &c, QString *error)
{
    return WalkFolder(
        c.path, c,
        [&](const QString &file) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) {
                *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(file, f.errorString());
                return false;
            }
            // A binary file is known by its head and never read whole.
            QByteArray bytes = f.read(8192);
            if (isBinary(bytes)) {
                c.report->AddSkip(Skip::NotANote, file);
                return true;
            }
            if (f.size() > MaxValueBytes)
                return tooLarge(file, f.size(), error);
            bytes += f.readAll();
            QString text;
            if (!DecodeUtf8(bytes, file, &text, error))
                return false;
            const QFileInfo fi(file);
            Item item;
            item.where = file;
            item.title = fi.fileName();
            item.languageId = Languages::IdForFileName(fi.fileName());
            item.created = fileTime(fi);
            item.fragments.append({QString(), QString(), text});
            const QString folder = folderOf(c.path, file);
            if (!folder.isEmpty())
                item.extra.append({Msg("폴더"), folder});
            return c.sink(std::move(item), error);
        },
        error);
}

} // namespace Import
