// SnippetsLab's JSON export: contents.snippets, each with a title, a folder,
// tags and its fragments (title, content, language, note).
#include "importers/JsonStream.h"
#include "importers/Readers.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Import {

bool ReadSnippetsLab(const ReadContext &c, QString *error)
{
    int index = 0;
    QString stopped;
    const JsonStream::Result r = JsonStream::Read(
        c.path,
        {{{QStringLiteral("contents"), QStringLiteral("snippets")},
          [&](const QJsonValue &v) {
              const QString where = Msg("%1: contents.snippets[%2]").arg(c.path).arg(index++);
              if (!v.isObject()) {
                  stopped = Msg("%1: 스니펫이 객체가 아닙니다.").arg(where);
                  return false;
              }
              const QJsonObject o = v.toObject();
              Item item;
              item.title = JsonStream::Text(o.value(QStringLiteral("title")));
              item.where = item.title.isEmpty() ? where : where + QStringLiteral(" ") + item.title;
              for (const QJsonValue &t : o.value(QStringLiteral("tags")).toArray())
                  item.tags << JsonStream::Text(t);
              const QString folder = JsonStream::Text(o.value(QStringLiteral("folder")));
              if (!folder.isEmpty())
                  item.extra.append({Msg("폴더"), folder});
              for (const QJsonValue &f : o.value(QStringLiteral("fragments")).toArray()) {
                  const QJsonObject fo = f.toObject();
                  const QString label = JsonStream::Text(fo.value(QStringLiteral("title")));
                  item.fragments.append({label, JsonStream::Text(fo.value(QStringLiteral("language"))),
                                         JsonStream::Text(fo.value(QStringLiteral("content")))});
                  const QString note = JsonStream::Text(fo.value(QStringLiteral("note")));
                  if (!note.trimmed().isEmpty())
                      item.extra.append({label.isEmpty() ? Msg("메모") : Msg("메모 (%1)").arg(label), note});
              }
              return c.sink(std::move(item), &stopped);
          }}},
        c.progress);
    Repairs repairs;
    if (r.repaired)
        repairs.Add(r.repaired, Msg("위치 %1").arg(r.firstRepairedAt));
    repairs.Warn(c.report, c.path);
    return StreamOutcome(r, stopped, error);
}

} // namespace Import
