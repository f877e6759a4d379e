#pragma once
// Shared helpers of the test suite that need no window: the unit tests link
// only the core with them (the window tests' helpers are in WindowSupport.h).
#include "store/ListQuery.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// Runs a statement on a database file with the C API of SQLite, outside Qt.
QStringList SqliteRows(const QString &dbPath, const QString &sql);
bool SqliteExec(const QString &dbPath, const QString &sql);

QByteArray ReadAll(const QString &path);
void WriteAll(const QString &path, const QByteArray &bytes);

// A database file with the table info and the given rows; each row is
// (lang, platform, title, summary, regday, URL, note), NULL for a null QString.
struct InfoRow {
    QString lang, platform, title, summary, regday, url, note;
};
bool CreateInfoDb(const QString &dbPath, const QList<InfoRow> &rows);

// A sqlite3 connection held open by the test (another process's lock).
class HeldConnection {
public:
    explicit HeldConnection(const QString &dbPath);
    ~HeldConnection();
    bool Exec(const QString &sql);

private:
    void *db_ = nullptr;
};

// Reads an autostart entry back the way a launcher does: the key=value pairs
// of its [Desktop Entry] group, and the program named by its Exec value (a
// text starting with "!" when the value is malformed).
QMap<QString, QString> DesktopEntryValues(const QByteArray &content);
// A Desktop Entry value of type string with its escapes read back.
QString DesktopStringValue(const QString &value);
QString DesktopExecProgram(const QString &execValue);

// Builds the search index's cache of the collection at dbPath to the end,
// as the window does in the background.
bool BuildSearchIndex(const QString &dbPath);
// The cache of the collection at dbPath holds every row of the file as it
// is now.
bool SearchIndexCurrent(const QString &dbPath);

class RecordStore;
// Runs the event loop pass by pass until the store's list holds more than n
// rows; false if it never does. A list still loading stops right after the
// slice that got there.
bool WaitForListRows(RecordStore &store, int n);
// The rows the store's list holds, every column joined by '|'.
QStringList StoreListRows(const RecordStore &store);

// The search controls' state; targets as letters: t title, s summary,
// n note, u URL.
ListQueryState SearchState(const QString &word, const QString &targets, int lang, int platform,
                           bool newestFirst = true);
