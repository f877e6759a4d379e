// massCode: db.json (version 3: folders, snippets with their fragments in
// "content", tags) or massCode.db (version 4: the same in SQLite tables).
// Times are milliseconds since the epoch.
#include "importers/JsonStream.h"
#include "importers/Readers.h"
#include "store/Sqlite.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace Import {

namespace {

struct Folder {
    QString name;
    QString parent;
};

// "Parent/Child" for a folder id; a loop in the parents stops the walk.
QString folderPath(const QHash<QString, Folder> &folders, const QString &id)
{
    QStringList names;
    QString at = id;
    while (!at.isEmpty() && folders.contains(at) && names.size() < 64) {
        names.prepend(folders[at].name);
        at = folders[at].parent;
    }
    return names.join(u'/');
}

QString idText(const QJsonValue &v)
{
    if (v.isString())
        return JsonStream::Text(v);
    if (v.isDouble())
        return QString::number(v.toInteger());
    return QString();
}

QDateTime timeOf(const QJsonValue &v, const QString &where, Report *report)
{
    if (v.isUndefined() || v.isNull())
        return {};
    if (v.isDouble() && v.toDouble() > 0) {
        // Out of range (1e300, a year past 9999): the file's time, said.
        if (const QDateTime t = FromEpochMs(v.toDouble() < 1e18 ? qint64(v.toDouble()) : -1); t.isValid())
            return t;
        report->AddWarning(Msg("%1: 범위를 벗어난 날짜 %2 (파일의 시각을 씁니다)").arg(where).arg(v.toDouble()));
        return {};
    }
    report->AddWarning(Msg("%1: 잘못된 날짜 %2").arg(where, v.isString() ? JsonStream::Text(v) : Msg("(숫자가 아님)")));
    return {};
}

void addCommon(Item &item, const QString &folder, bool favourite, const QDateTime &updated)
{
    if (!folder.isEmpty())
        item.extra.append({Msg("폴더"), folder});
    if (favourite)
        item.extra.append({Msg("즐겨찾기"), Msg("예")});
    if (updated.isValid())
        item.extra.append({Msg("수정"), updated.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
}

bool readJson(const ReadContext &c, QString *error)
{
    // The folders and tags first (small), then the snippets one at a time,
    // whatever order the file keeps its arrays in.
    QHash<QString, Folder> folders;
    QHash<QString, QString> tags;
    JsonStream::Result r = JsonStream::Read(c.path,
                                            {{{QStringLiteral("folders")},
                                              [&](const QJsonValue &v) {
                                                  const QJsonObject o = v.toObject();
                                                  folders.insert(idText(o.value(QStringLiteral("id"))),
                                                                 {JsonStream::Text(o.value(QStringLiteral("name"))),
                                                                  idText(o.value(QStringLiteral("parentId")))});
                                                  return true;
                                              }},
                                             {{QStringLiteral("tags")}, [&](const QJsonValue &v) {
                                                  const QJsonObject o = v.toObject();
                                                  tags.insert(idText(o.value(QStringLiteral("id"))),
                                                              JsonStream::Text(o.value(QStringLiteral("name"))));
                                                  return true;
                                              }}});
    if (!r.ok) {
        *error = r.error;
        return false;
    }
    Repairs repairs;
    if (r.repaired)
        repairs.Add(r.repaired, Msg("위치 %1").arg(r.firstRepairedAt));
    int index = 0;
    QString stopped;
    r = JsonStream::Read(c.path,
                         {{{QStringLiteral("snippets")},
                           [&](const QJsonValue &v) {
                               const QString where = Msg("%1: snippets[%2]").arg(c.path).arg(index++);
                               if (!v.isObject()) {
                                   stopped = Msg("%1: 스니펫이 객체가 아닙니다.").arg(where);
                                   return false;
                               }
                               const QJsonObject o = v.toObject();
                               Item item;
                               item.title = JsonStream::Text(o.value(QStringLiteral("name")));
                               item.where = item.title.isEmpty() ? where : where + QStringLiteral(" ") + item.title;
                               if (o.value(QStringLiteral("isDeleted")).toBool()) {
                                   c.report->AddSkip(Skip::Deleted, item.where);
                                   return true;
                               }
                               item.description = JsonStream::Text(o.value(QStringLiteral("description")));
                               for (const QJsonValue &t : o.value(QStringLiteral("tagsIds")).toArray()) {
                                   const QString name = tags.value(idText(t));
                                   if (!name.isEmpty())
                                       item.tags << name;
                               }
                               for (const QJsonValue &f : o.value(QStringLiteral("content")).toArray()) {
                                   const QJsonObject fo = f.toObject();
                                   item.fragments.append({JsonStream::Text(fo.value(QStringLiteral("label"))),
                                                          JsonStream::Text(fo.value(QStringLiteral("language"))),
                                                          JsonStream::Text(fo.value(QStringLiteral("value")))});
                               }
                               item.created = timeOf(o.value(QStringLiteral("createdAt")), item.where, c.report);
                               addCommon(item, folderPath(folders, idText(o.value(QStringLiteral("folderId")))),
                                         o.value(QStringLiteral("isFavorites")).toBool(),
                                         timeOf(o.value(QStringLiteral("updatedAt")), item.where, c.report));
                               return c.sink(std::move(item), &stopped);
                           }}},
                         c.progress);
    if (r.repaired)
        repairs.Add(r.repaired, Msg("위치 %1").arg(r.firstRepairedAt));
    repairs.Warn(c.report, c.path);
    return StreamOutcome(r, stopped, error);
}

bool readSqlite(const ReadContext &c, QString *error)
{
    SqliteDb db;
    if (!OpenSourceDb(db, c.path, error))
        return false;
    if (!CheckSourceTables(
            db, c.path, "massCode",
            {{"folders", {"id", "name", "parentId"}},
             {"snippets",
              {"id", "name", "description", "folderId", "isDeleted", "isFavorites", "createdAt", "updatedAt"}},
             {"snippet_contents", {"id", "snippetId", "label", "language", "value"}},
             {"snippet_tags", {"snippetId", "tagId"}},
             {"tags", {"id", "name"}}},
            error))
        return false;
    auto failed = [&](const char *what) { return SourceDbFailed(db, c.path, "massCode", what, error); };
    // Text that is no UTF-8 is read with U+FFFD and said.
    Repairs repairs;
    QHash<QString, Folder> folders;
    {
        SqliteStatement st(db, QStringLiteral("SELECT id, name, parentId FROM folders"));
        for (qint64 row = 1; st.Next(); ++row)
            folders.insert(st.Text(0),
                           {repairs.Cell(st, 1, "folders", "name", "행", row), st.IsNull(2) ? QString() : st.Text(2)});
        if (st.Failed())
            return failed("folders");
    }
    // The tags of every snippet, read once: a look-up per snippet would
    // read the whole table again for each one when it has no index.
    QHash<qint64, QStringList> tagsOf;
    {
        SqliteStatement st(db,
                           QStringLiteral("SELECT s.snippetId, t.name, t.id FROM snippet_tags s JOIN tags t "
                                          "ON t.id=s.tagId ORDER BY s.snippetId, t.name"));
        while (st.Next())
            tagsOf[st.Int64(0)] << repairs.Cell(st, 1, "tags", "name", "id", st.Int64(2));
        if (st.Failed())
            return failed("snippet_tags, tags");
    }
    SqliteStatement snippets(db,
                             QStringLiteral("SELECT id, name, description, folderId, isDeleted, isFavorites, "
                                            "createdAt, updatedAt FROM snippets ORDER BY id"));
    SqliteStatement contents(db,
                             QStringLiteral("SELECT label, language, value, id FROM snippet_contents "
                                            "WHERE snippetId=? ORDER BY id"));
    if (!snippets.Prepared())
        return failed("snippets");
    if (!contents.Prepared())
        return failed("snippet_contents");
    while (snippets.Next()) {
        const qint64 id = snippets.Int64(0);
        Item item;
        item.title = repairs.Cell(snippets, 1, "snippets", "name", "id", id);
        item.where = Msg("%1: snippets id %2 %3").arg(c.path).arg(id).arg(item.title);
        if (snippets.Int64(4)) {
            c.report->AddSkip(Skip::Deleted, item.where);
            continue;
        }
        item.description = repairs.Cell(snippets, 2, "snippets", "description", "id", id);
        contents.BindInt64(1, id);
        while (contents.Next()) {
            const qint64 row = contents.Int64(3);
            item.fragments.append({repairs.Cell(contents, 0, "snippet_contents", "label", "id", row),
                                   repairs.Cell(contents, 1, "snippet_contents", "language", "id", row),
                                   repairs.Cell(contents, 2, "snippet_contents", "value", "id", row)});
        }
        if (contents.Failed())
            return failed("snippet_contents");
        contents.Reset();
        item.tags = tagsOf.value(id);
        item.created = FromEpochMs(snippets.Int64(6));
        addCommon(item, folderPath(folders, snippets.IsNull(3) ? QString() : snippets.Text(3)), snippets.Int64(5),
                  FromEpochMs(snippets.Int64(7)));
        if (!c.sink(std::move(item), error)) {
            snippets.Reset();
            return false;
        }
    }
    if (snippets.Failed())
        return failed("snippets");
    repairs.Warn(c.report, c.path);
    return true;
}

} // namespace

bool ReadMassCode(const ReadContext &c, QString *error)
{
    QFile f(c.path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(c.path, f.errorString());
        return false;
    }
    const bool sqlite = f.read(16) == QByteArrayView("SQLite format 3\0", 16);
    f.close();
    return sqlite ? readSqlite(c, error) : readJson(c, error);
}

} // namespace Import
