// check: the file's integrity, the table's columns, the number of records.
#include "cli/Command.h"
#include "cli/Exchange.h"
#include "cli/Output.h"
#include "store/Statements.h"
#include "sync/Round.h"

namespace Cli {

namespace {

// Good results are gathered in the writer and printed together at the end, while problems go at
// once to the error stream. The record count is read only when both earlier checks passed.
int check(Call &call)
{
    SqliteDb *db = call.OpenDatabase();
    if (!db)
        return Failure;
    bool healthy = true;
    Out::Writer w(stdout);
    {
        SqliteStatement st(*db, QString::fromLatin1(Statements::IntegrityCheck));
        QStringList lines;
        // Prepared() is tested on each pass so that a statement which failed to prepare is never
        // stepped; the check below then reports the database error.
        while (st.Prepared() && st.Next())
            lines << st.Text(0);
        if (!st.Prepared() || st.Failed()) {
            w.Flush();
            return Fail(DatabaseError(*db));
        }
        // The file is healthy only when the check yields exactly one line, "ok". An empty result
        // is also unhealthy but prints no line.
        if (lines == QStringList{QStringLiteral("ok")}) {
            w.Add(Msg("무결성: ok\n"));
        } else {
            healthy = false;
            for (const QString &l : lines)
                Out::Err(Msg("무결성 문제: %1").arg(l));
        }
    }
    {
        SqliteStatement st(*db, QString::fromLatin1(Statements::InfoColumns));
        QStringList names;
        while (st.Prepared() && st.Next())
            names << st.Text(1);
        if (!st.Prepared() || st.Failed()) {
            // Flushing first keeps the integrity line already gathered ahead of the error message.
            w.Flush();
            return Fail(DatabaseError(*db));
        }
        QStringList expected;
        for (const char *c : Exchange::Columns)
            expected << QString::fromLatin1(c);
        QStringList missing;
        for (const QString &e : expected) {
            if (!names.contains(e, Qt::CaseInsensitive))
                missing << e;
        }
        // No rows means the table is absent. Names are compared case-insensitively, and an extra
        // column fails the size test even when none is missing.
        if (names.isEmpty()) {
            healthy = false;
            Out::Err(Msg("info 테이블이 없습니다."));
        } else if (!missing.isEmpty() || names.size() != expected.size()) {
            healthy = false;
            Out::Err(Msg("info 테이블의 열이 8개가 아닙니다: %1 (필요한 열: %2)")
                         .arg(names.join(QStringLiteral(", ")), expected.join(QStringLiteral(", "))));
        } else {
            w.Add(Msg("info 테이블: 열 8개 (%1)\n").arg(names.join(QStringLiteral(", "))));
        }
    }
    if (healthy) {
        SqliteStatement st(*db, QString::fromLatin1(Statements::CountRecords));
        if (!st.Prepared() || !st.Next()) {
            w.Flush();
            return Fail(DatabaseError(*db));
        }
        w.Add(Msg("레코드: %1개\n").arg(st.Int64(0)));
        st.Reset();
    }
    if (!w.Flush())
        return OutputFailed();
    // A collection copied by a file-sync tool while open can arrive broken.
    const QString warning = Sync::FileSyncWarning(call.DatabasePath());
    if (!warning.isEmpty())
        Out::Err(warning);
    // A damaged map beside the collection stops every sync round.
    const QString syncProblem = Sync::MapProblem(call.DatabasePath());
    if (!syncProblem.isEmpty())
        Out::Err(syncProblem);
    // The file-sync warning alone does not fail the check; a map problem does.
    return healthy && syncProblem.isEmpty() ? Success : Failure;
}

} // namespace

extern const Command CheckCommand{
    "check",
    "데이터베이스를 검사합니다",
    "데이터베이스의 무결성, info 테이블의 열, 레코드 수를 검사합니다.",
    {},
    {},
    Database::Read,
    check,
};

} // namespace Cli
