// Another tool's SQLite file read as untrusted input: opened immutable and
// read-only, its schema not trusted, only real tables of the expected
// shape, each value bounded, and the whole reading bounded by the file's
// size.
#include "importers/Readers.h"
#include "store/Sqlite.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace Import {

namespace {

// The engine's work allowed for reading a source: a fixed part and a part
// per byte of the file, far above what reading every row a few times costs.
constexpr qint64 WorkFixed = 1000000000;
constexpr qint64 WorkPerByte = 1000;
constexpr int WorkStep = 1000; // instructions between two looks

struct Budget {
    qint64 left = 0;
    bool spent = false;
};
// One source database is open at a time on a thread.
thread_local Budget budget;

int spend(void *)
{
    budget.left -= WorkStep;
    if (budget.left > 0)
        return 0;
    budget.spent = true;
    return 1;
}

bool isRealTable(SqliteDb &db, const char *name, std::initializer_list<const char *> columns, QString *why)
{
    SqliteStatement master(db, QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name=? COLLATE NOCASE"));
    master.BindText(1, QString::fromLatin1(name));
    if (!master.Next()) {
        *why = Msg("표가 없습니다");
        return false;
    }
    const QString type = master.Text(0);
    const QString sql = master.Text(1);
    master.Reset();
    if (type != QLatin1String("table")) {
        *why = Msg("표가 아니라 %1입니다").arg(type);
        return false;
    }
    if (sql.trimmed().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)) {
        *why = Msg("가상 표입니다");
        return false;
    }
    // hidden: 2 and 3 are generated columns, computed on every read.
    SqliteStatement info(db, QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?)"));
    info.BindText(1, QString::fromLatin1(name));
    QStringList have;
    while (info.Next()) {
        if (info.Int64(1) == 2 || info.Int64(1) == 3) {
            *why = Msg("계산되는 열 %1이 있습니다").arg(info.Text(0));
            return false;
        }
        have << info.Text(0).toLower();
    }
    if (info.Failed()) {
        *why = db.LastError();
        return false;
    }
    for (const char *c : columns) {
        if (!have.contains(QString::fromLatin1(c).toLower())) {
            *why = Msg("열 %1이 없습니다").arg(QString::fromLatin1(c));
            return false;
        }
    }
    return true;
}

QString reasonOf(SqliteDb &db)
{
    switch (db.LastCode() & 0xff) {
    case SQLITE_CORRUPT: return Msg("파일이 손상되었습니다");
    case SQLITE_NOTADB: return Msg("SQLite 데이터베이스가 아니거나 손상되었습니다");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Msg("다른 프로그램이 잠가 두었습니다");
    case SQLITE_TOOBIG: return Msg("값 하나가 %1 MB를 넘습니다").arg(MaxValueBytes >> 20);
    case SQLITE_INTERRUPT:
        if (budget.spent)
            return Msg("파일 크기에 비해 읽는 데 너무 많은 일이 들어 멈췄습니다");
        break;
    case SQLITE_CANTOPEN: return Msg("열 수 없습니다");
    case SQLITE_IOERR: return Msg("읽기 오류입니다");
    default: break;
    }
    return db.LastError();
}

} // namespace

bool OpenSourceDb(SqliteDb &db, const QString &path, QString *error)
{
    const QFileInfo fi(path);
    if (QFileInfo::exists(path + QStringLiteral("-wal"))) {
        // Its last changes may be only in the -wal: reading the file alone
        // would miss them, and opening it the tool's way writes beside it.
        *error =
            Msg("%1: 옆에 -wal 파일이 있습니다. 이 데이터베이스를 쓰는 프로그램을 종료한 뒤 다시 해 주세요.").arg(path);
        return false;
    }
    if (!db.Open(fi.absoluteFilePath(), SqliteDb::Mode::ReadOnlyImmutable, 0)) {
        *error = Msg("%1: SQLite 파일을 열 수 없습니다 (%2)").arg(path, reasonOf(db));
        return false;
    }
    sqlite3 *h = db.Handle();
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, int(MaxValueBytes));
    budget = Budget{WorkFixed + WorkPerByte * fi.size(), false};
    sqlite3_progress_handler(h, WorkStep, spend, nullptr);
    // Nothing the file declares (views, triggers, generated columns) may
    // call a function that is not harmless; a damaged schema shows here.
    if (!db.Exec(QStringLiteral("PRAGMA trusted_schema=OFF")) ||
        !db.Exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        *error = Msg("%1: SQLite 파일을 읽을 수 없습니다 (%2)").arg(path, reasonOf(db));
        db.Close();
        return false;
    }
    return true;
}

bool CheckSourceTables(SqliteDb &db, const QString &path, const char *tool, std::initializer_list<SourceTable> tables,
                       QString *error)
{
    for (const SourceTable &t : tables) {
        QString why;
        if (!isRealTable(db, t.name, t.columns, &why)) {
            *error = Msg("%1: %2의 데이터베이스가 아닙니다 (%3: %4)")
                         .arg(path, QString::fromLatin1(tool), QString::fromLatin1(t.name), why);
            return false;
        }
    }
    return true;
}

bool SourceTableIs(SqliteDb &db, const char *name, std::initializer_list<const char *> columns)
{
    QString why;
    return isRealTable(db, name, columns, &why);
}

bool SourceDbFailed(SqliteDb &db, const QString &path, const char *tool, const char *what, QString *error)
{
    *error = Msg("%1: %2의 데이터베이스를 읽을 수 없습니다 (%3: %4)")
                 .arg(path, QString::fromLatin1(tool), QString::fromLatin1(what), reasonOf(db));
    return false;
}

} // namespace Import
