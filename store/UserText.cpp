/*
 * Turns the last database failure into a message: the busy text first, otherwise the engine's
 * error, with the database file's name when the handle has one.
 */
#include "store/UserText.h"
#include "store/Sqlite.h"

#include <sqlite3.h>

namespace UserText {

QString DatabaseError(const SqliteDb &db)
{
    if (db.Busy())
        return Msg(DatabaseBusy);
    const char *file = db.Handle() ? sqlite3_db_filename(db.Handle(), "main") : nullptr;
    if (!file || !*file)
        return Msg("데이터베이스 오류: %1").arg(db.LastError());
    return Msg("데이터베이스 오류: %1 (%2)").arg(QString::fromUtf8(file), db.LastError());
}

} // namespace UserText
