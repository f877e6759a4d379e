#pragma once
// The program's own words where more than one part of the program needs
// them: how a message written in the source becomes text, and the messages
// that the window, the command line, the importers and the sync round share.
#include <QString>

class SqliteDb;

namespace UserText {

// A message in the program's own (Korean) words, written as UTF-8 in the
// source.
inline QString Msg(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Another program holds the collection's lock longer than we wait.
inline constexpr const char DatabaseBusy[] = "데이터베이스가 다른 프로그램에서 사용 중입니다. 잠시 후 다시 해 주세요.";

// What went wrong on db's last statement, in the user's words: the busy
// text, or the engine's message with the file it concerns ("disk I/O error"
// alone does not say which disk).
QString DatabaseError(const SqliteDb &db);

} // namespace UserText
