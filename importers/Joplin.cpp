// Joplin's RAW export (a folder) or JEX (a tar of the same): one
// "<32 hex>.md" per item holding its title, a blank line, its body, a blank
// line and "key: value" lines; type_ says what the item is.
#include "importers/Readers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace Import {

namespace {

enum ItemType { Note = 1, Notebook = 2, Resource = 4, Tag = 5, NoteTag = 6 };

struct RawItem {
    QString title;
    QString body;
    QHash<QString, QString> props;
};

// The item's text is taken apart in place: a long body is never copied.
RawItem parseRaw(QString text)
{
    static const QRegularExpression prop(QStringLiteral("^([A-Za-z0-9_]+): ?(.*)$"));
    RawItem r;
    const QStringView v(text);
    // The line that ends at end (exclusive, its "\r" left out); *start is
    // where it begins.
    auto lineBefore = [&](qsizetype end, qsizetype *start) {
        *start = end > 0 ? v.first(end).lastIndexOf(u'\n') + 1 : 0;
        QStringView line = v.sliced(*start, end - *start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        return line;
    };
    qsizetype end = v.size();
    auto dropEmptyLines = [&] {
        qsizetype start = 0;
        while (end > 0 && lineBefore(end, &start).isEmpty())
            end = start > 0 ? start - 1 : 0;
    };
    dropEmptyLines();
    // The "key: value" lines at the end.
    while (end > 0) {
        qsizetype start = 0;
        const QRegularExpressionMatch m = prop.match(lineBefore(end, &start));
        if (!m.hasMatch())
            break;
        r.props.insert(m.captured(1), m.captured(2));
        end = start > 0 ? start - 1 : 0;
    }
    dropEmptyLines();
    // The title, then the body after the blank lines that follow it.
    qsizetype titleEnd = v.first(end).indexOf(u'\n');
    if (titleEnd < 0)
        titleEnd = end;
    QStringView title = v.first(titleEnd);
    if (title.endsWith(u'\r'))
        title.chop(1);
    r.title = title.toString();
    qsizetype start = titleEnd < end ? titleEnd + 1 : end;
    while (start < end) {
        qsizetype next = v.first(end).indexOf(u'\n', start);
        if (next < 0)
            next = end;
        const QStringView line = v.sliced(start, next - start);
        if (!line.isEmpty() && line != u"\r")
            break;
        start = next < end ? next + 1 : end;
    }
    text.truncate(end);
    text.remove(0, start);
    r.body = std::move(text);
    return r;
}

bool isItemName(const QString &name)
{
    static const QRegularExpression idName(QStringLiteral("^[0-9a-f]{32}\\.md$"));
    return idName.match(name).hasMatch();
}

// Every "<32 hex>.md" of the source in order: entry(name, bytes); the
// entry may take the bytes (and free them once decoded).
using Entry = std::function<bool(const QString &name, QByteArray &bytes, QString *error)>;

struct ArchiveFree {
    void operator()(archive *a) const { archive_read_free(a); }
};

bool eachInTar(const ReadContext &c, bool withProgress, const Entry &entry, QString *error)
{
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    archive_read_support_format_tar(a.get());
    const qint64 total = QFileInfo(c.path).size();
    auto fail = [&](const QString &at) {
        *error = Msg("%1: tar 파일이 잘못되었거나 잘렸습니다 (위치 %2%3: %4)")
                     .arg(c.path)
                     .arg(archive_filter_bytes(a.get(), -1))
                     .arg(at.isEmpty() ? QString() : QStringLiteral(", ") + at)
                     .arg(QString::fromUtf8(archive_error_string(a.get())));
        return false;
    };
    auto tooLarge = [&](const QString &name, qint64 size) {
        *error = Msg("%1: %2 항목이 너무 큽니다 (%3 Byte, 한 항목은 %4 MB까지 읽습니다)")
                     .arg(c.path, name)
                     .arg(size)
                     .arg(MaxValueBytes >> 20);
        return false;
    };
    if (archive_read_open_filename(a.get(), QFile::encodeName(c.path).constData(), 1 << 16) != ARCHIVE_OK)
        return fail(QString());
    for (;;) {
        archive_entry *e = nullptr;
        const int rc = archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF)
            return true;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            return fail(QString());
        QString name = QString::fromUtf8(archive_entry_pathname(e));
        if (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        if (withProgress && c.progress && total > 0)
            c.progress(int(archive_filter_bytes(a.get(), -1) * 1000 / total));
        if (archive_entry_filetype(e) != AE_IFREG || name.contains(u'/') || !isItemName(name))
            continue; // resources/ and anything else: counted through their items, never read
        // An item is a few lines of text; one that claims more (a sparse
        // member can claim gigabytes in a few bytes) is refused unread.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > MaxValueBytes)
            return tooLarge(name, archive_entry_size(e));
        QByteArray bytes;
        if (archive_entry_size_is_set(e))
            bytes.reserve(archive_entry_size(e));
        char buffer[1 << 14];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n < 0)
                return fail(name);
            if (n == 0)
                break;
            if (bytes.size() + n > MaxValueBytes)
                return tooLarge(name, bytes.size() + n);
            bytes.append(buffer, n);
        }
        if (archive_entry_size_is_set(e) && bytes.size() != archive_entry_size(e))
            return fail(name);
        if (!entry(name, bytes, error))
            return false;
    }
}

// The items of a RAW export folder. As in every folder read, links and
// special files are never opened: the notes' pass names them as skipped.
bool eachInFolder(const ReadContext &c, bool withProgress, const Entry &entry, QString *error)
{
    const QFileInfoList items = QDir(c.path).entryInfoList({QStringLiteral("*.md")},
                                                           QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QFileInfo &fi = items[i];
        if (!isItemName(fi.fileName()))
            continue;
        if (fi.isSymLink() || !fi.isFile()) {
            if (withProgress)
                c.report->AddSkip(fi.isSymLink() ? Skip::Link : Skip::Special, fi.filePath());
            continue;
        }
        if (withProgress && c.progress)
            c.progress(int(i * 1000 / items.size()));
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly)) {
            *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(f.fileName(), f.errorString());
            return false;
        }
        if (f.size() > MaxValueBytes) {
            *error = Msg("%1: 파일이 너무 큽니다 (%2 Byte, 한 항목은 %3 MB까지 읽습니다)")
                         .arg(f.fileName())
                         .arg(f.size())
                         .arg(MaxValueBytes >> 20);
            return false;
        }
        QByteArray bytes = f.readAll();
        if (!entry(fi.fileName(), bytes, error))
            return false;
    }
    return true;
}

} // namespace

bool ReadJoplin(const ReadContext &c, QString *error)
{
    const QFileInfo source(c.path);
    const bool folder = source.isDir();
    if (!folder && source.size() == 0) {
        *error = Msg("%1: 빈 파일입니다 (Joplin의 JEX 파일이 아닙니다).").arg(c.path);
        return false;
    }
    auto each = [&](bool withProgress, const Entry &entry) {
        return folder ? eachInFolder(c, withProgress, entry, error) : eachInTar(c, withProgress, entry, error);
    };
    auto decode = [&](const QString &name, QByteArray &bytes, RawItem *item, QString *why) {
        QString text;
        if (!DecodeUtf8(bytes, QDir(c.path).filePath(name), &text, why))
            return false;
        bytes = QByteArray(); // the text holds it now
        *item = parseRaw(std::move(text));
        return true;
    };

    // First the notebooks, tags and links between notes and tags.
    struct Book {
        QString title;
        QString parent;
    };
    QHash<QString, Book> notebooks;
    QHash<QString, QString> tags;
    QHash<QString, QStringList> noteTags; // note id -> tag ids
    int items = 0;
    bool ok = each(false, [&](const QString &name, QByteArray &bytes, QString *why) {
        ++items;
        RawItem item;
        if (!decode(name, bytes, &item, why))
            return false;
        const int type = item.props.value(QStringLiteral("type_")).toInt();
        const QString id = item.props.value(QStringLiteral("id"));
        if (type == Notebook)
            notebooks.insert(id, {item.title, item.props.value(QStringLiteral("parent_id"))});
        else if (type == Tag)
            tags.insert(id, item.title);
        else if (type == NoteTag)
            noteTags[item.props.value(QStringLiteral("note_id"))] << item.props.value(QStringLiteral("tag_id"));
        return true;
    });
    if (!ok)
        return false;
    // Even an export of one empty notebook holds that notebook's item: a
    // source without any is no export, and "0 added" would hide that.
    if (items == 0) {
        *error = Msg("%1: Joplin 내보내기가 아닙니다 (<id>.md 항목이 하나도 없습니다).").arg(c.path);
        return false;
    }

    auto notebookPath = [&](QString id) {
        QStringList names;
        while (!id.isEmpty() && notebooks.contains(id) && names.size() < 64) {
            names.prepend(notebooks[id].title);
            id = notebooks[id].parent;
        }
        return names.join(u'/');
    };

    // Then the notes, one at a time.
    return each(true, [&](const QString &name, QByteArray &bytes, QString *why) {
        RawItem raw;
        if (!decode(name, bytes, &raw, why))
            return false;
        const QString where = QDir(c.path).filePath(name) + u' ' + raw.title;
        if (raw.props.value(QStringLiteral("encryption_applied")) == QLatin1String("1")) {
            c.report->AddSkip(Skip::Encrypted, where);
            return true;
        }
        const int type = raw.props.value(QStringLiteral("type_")).toInt();
        if (type == Resource) {
            c.report->AddSkip(Skip::Attachment, where);
            return true;
        }
        if (type == Notebook || type == Tag || type == NoteTag)
            return true; // carried by the notes
        if (type != Note) {
            c.report->AddSkip(Skip::NotANote, where);
            return true;
        }
        Item item;
        item.where = where;
        item.title = raw.title;
        item.url = raw.props.value(QStringLiteral("source_url"));
        item.fragments.append({QString(), QString(), raw.body});
        item.languageId = QStringLiteral("markdown");
        const QString created = raw.props.value(QStringLiteral("created_time"));
        if (!created.isEmpty()) {
            item.created = FromIsoText(created);
            if (!item.created.isValid())
                c.report->AddWarning(Msg("%1: 잘못된 날짜 %2").arg(where, created));
        }
        for (const QString &tagId : noteTags.value(raw.props.value(QStringLiteral("id")))) {
            if (tags.contains(tagId))
                item.tags << tags.value(tagId);
        }
        const QString book = notebookPath(raw.props.value(QStringLiteral("parent_id")));
        if (!book.isEmpty())
            item.extra.append({Msg("노트북"), book});
        if (raw.props.value(QStringLiteral("is_todo")) == QLatin1String("1"))
            item.extra.append({Msg("할 일"),
                               raw.props.value(QStringLiteral("todo_completed")) != QLatin1String("0")
                                   ? Msg("완료")
                                   : Msg("미완료")});
        return c.sink(std::move(item), why);
    });
}

} // namespace Import
