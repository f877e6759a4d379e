#pragma once
// Consistent copies of the collection through SQLite's online backup: the
// copy reads the database in short steps, so another program's writes wait
// at most for one step, and a write by another connection between steps
// starts the copy over from a consistent state.
#include <QDate>
#include <QString>

namespace Backup {

// Copies the database at source into dest. The copy is built in a
// temporary file beside dest and takes dest's name only when complete, so
// a failure leaves dest (and everything else) as it was. Without replace an
// existing dest is refused. On failure *reason says why, in the program's
// words. busyTimeoutMs bounds the wait for another connection's lock.
bool Copy(const QString &source, const QString &dest, bool replace, int busyTimeoutMs, QString *reason);

// The daily copies: "Backups" beside the database, one file a day named
// after the date, the newest seven kept.
inline constexpr const char *DailyFolderName = "Backups";
inline constexpr int DailyKeep = 7;
QString DailyFolder(const QString &dbPath);
QString DailyFileName(const QDate &day);

enum class DailyResult { Made, AlreadyMade, NoDatabase, Failed };

// Makes today's copy unless one exists, then removes the oldest daily
// copies beyond the newest seven. A failure removes nothing.
DailyResult Daily(const QString &dbPath, const QDate &today, QString *reason = nullptr);

} // namespace Backup
