#include "cli/UnlockedRead.h"

#include "store/Sqlite.h"

#include <QFile>
#include <QUrl>

namespace Cli::Unlocked {

QString Uri(const QString &collection)
{
    return QString::fromLatin1(QUrl::fromLocalFile(collection).toEncoded()) + QStringLiteral("?immutable=1");
}

bool CommitUnderWay(const QString &collection)
{
    // A journal that a connection in PERSIST or TRUNCATE mode keeps after
    // its commit is empty or starts with zeros, and no writer is busy then.
    QFile journal(collection + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = journal.read(8);
    return head.size() == 8 && head != QByteArray(8, '\0');
}

bool Open(SqliteDb &reader, const QString &collection)
{
    return reader.Open(Uri(collection), SqliteDb::Mode::ReadOnly, 0);
}

bool ReadState(SqliteDb &reader, CollectionState *state)
{
    if (!reader.Exec(QStringLiteral("BEGIN")))
        return false;
    *state = SearchIndex::ReadState(reader);
    reader.Exec(QStringLiteral("COMMIT"));
    return state->known;
}

bool ReadState(const QString &collection, CollectionState *state)
{
    SqliteDb reader;
    return Open(reader, collection) && ReadState(reader, state);
}

} // namespace Cli::Unlocked
