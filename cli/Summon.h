#pragma once
// Calls to the running program on the session bus, shared by the commands
// that summon it. They never start it.
#include <QVariantList>

namespace Cli {

// Calls method of io.github.scrivel.Scrivel with args; the exit status,
// after the message when it failed (none running: "스크리벨이 실행되어 있지
// 않습니다."). rec names the record in ShowRecord's failure.
int CallProgram(const char *method, const QVariantList &args, qint64 rec = 0);

} // namespace Cli
