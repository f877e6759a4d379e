// search: the window's list query from the command line.
#include "cli/Command.h"
#include "cli/Output.h"
#include "store/ListQuery.h"
#include "store/SearchIndex.h"

#include <unistd.h>

namespace Cli {

namespace {

// The value is a comma-separated list that ReadTargets checks. ReadTargets clears all four places
// and then sets only the ones named.
const Option In{"in", "찾을 곳: title,summary,note,url (기본: title,summary)", "목록"};
const Option Oldest{"oldest-first", "오래된 것부터", nullptr};
const Option Json{"json", "JSON으로 출력", nullptr};
const Option *const options[] = {&In, &LangOption, &PlatformOption, &Oldest, &Json};
const Argument arguments[] = {{"낱말", "찾을 낱말 (%와 _는 와일드카드)", "[낱말]", true}};

// The columns a row is printed with, in printed order.
constexpr ListColumn Printed[] = {ListColumn::Rec, ListColumn::Title, ListColumn::Language, ListColumn::Platform,
                                  ListColumn::RegDay};
// Sizes the width array in tableRows. In lines, the last printed column ends a line instead of
// taking a tab.
constexpr int PrintedCount = int(std::size(Printed));

// Each listed column has a key. The empty string is reached only for a value outside the enum.
const char *jsonName(ListColumn c)
{
    switch (c) {
    case ListColumn::Title: return "title";
    case ListColumn::Language: return "lang";
    case ListColumn::Platform: return "platform";
    case ListColumn::RegDay: return "regday";
    case ListColumn::Rec: return "rec";
    }
    return "";
}

const char *heading(ListColumn c)
{
    switch (c) {
    case ListColumn::Title: return "제목";
    case ListColumn::Language: return "언어";
    case ListColumn::Platform: return "플랫폼";
    case ListColumn::RegDay: return "등록일";
    case ListColumn::Rec: return "rec";
    }
    return "";
}

// Each form reads every row into memory before anything is written: the
// read lock ends with the last row, so a terminal or a pipe that is slow to
// take the output never holds the file (the window saves with no wait).
QByteArray jsonRows(SqliteStatement &st)
{
    QByteArray b;
    b.append('[');
    bool first = true;
    // An empty result gives "[]\n". Two rows give "[\n{…},\n{…}\n]\n", with each object on its own
    // line.
    while (st.Next()) {
        b.append(first ? "\n{" : ",\n{");
        first = false;
        for (ListColumn c : Printed) {
            // A comma goes before every column except Rec, the first one printed.
            if (c != Printed[0])
                b.append(',');
            b.append('"').append(jsonName(c)).append("\":");
            // A column the helper does not write becomes null, so every object keeps all five
            // keys.
            if (Out::AppendJsonColumn(b, st, ListIndex(c)) != Out::Json::Written)
                b.append("null");
        }
        b.append('}');
    }
    b.append(first ? "]\n" : "\n]\n");
    return b;
}

// A table aligned for the eye on a terminal.
QByteArray tableRows(SqliteStatement &st)
{
    QList<QStringList> rows;
    QStringList head;
    for (ListColumn c : Printed)
        head << Msg(heading(c));
    // The heading row takes part in the width pass, so a column is never narrower than its
    // heading.
    rows.append(head);
    while (st.Next()) {
        QStringList row;
        for (ListColumn c : Printed)
            row << LineField(st.Text(ListIndex(c)));
        rows.append(row);
    }
    // Widths are measured in terminal cells rather than characters, so wide characters still line
    // up.
    int width[PrintedCount] = {};
    for (const QStringList &r : rows)
        for (int c = 0; c < PrintedCount; ++c)
            width[c] = std::max(width[c], Out::TerminalWidth(r[c]));
    QString text;
    for (const QStringList &r : rows) {
        for (int c = 0; c < PrintedCount; ++c) {
            text += r[c];
            if (c + 1 < PrintedCount)
                text += QString(width[c] - Out::TerminalWidth(r[c]) + 2, u' ');
        }
        text += u'\n';
    }
    return text.toUtf8();
}

// Tab-separated lines for a pipe, straight from the engine's bytes.
QByteArray lines(SqliteStatement &st)
{
    QByteArray b;
    while (st.Next()) {
        for (ListColumn c : Printed) {
            qsizetype n = 0;
            const char *p = st.RawText(ListIndex(c), &n);
            const QByteArrayView u(p, n);
            // Only fields holding a backslash, tab, CR or LF go through LineField, so a record
            // stays one line with tab-separated columns. Other fields are copied as the engine's
            // bytes, without a UTF-8 round trip.
            if (u.contains('\\') || u.contains('\t') || u.contains('\n') || u.contains('\r'))
                b.append(LineField(QString::fromUtf8(u)).toUtf8());
            else
                b.append(p, n);
            b.append(c == Printed[PrintedCount - 1] ? '\n' : '\t');
        }
    }
    return b;
}

} // namespace

// Returns -1 when the list is accepted. Otherwise it returns Usage's status, which the caller
// returns as the exit status.
int ReadTargets(const QString &list, ListQueryState &state)
{
    state.title = state.summary = state.note = state.url = false;
    // Empty parts are skipped and names are trimmed and case-folded. So "title,, Note" sets title
    // and note, and an unknown name is quoted as it was given.
    for (const QString &part : list.split(u',', Qt::SkipEmptyParts)) {
        const QString t = part.trimmed().toLower();
        if (t == QLatin1String("title"))
            state.title = true;
        else if (t == QLatin1String("summary"))
            state.summary = true;
        else if (t == QLatin1String("note"))
            state.note = true;
        else if (t == QLatin1String("url"))
            state.url = true;
        else
            return Usage(Msg("--in에 쓸 수 없는 이름입니다: %1 (title, summary, note, url)").arg(part));
    }
    // A list with no names, such as ",", leaves all four places false and is refused.
    if (!state.title && !state.summary && !state.note && !state.url)
        return Usage(Msg("--in에 찾을 곳이 없습니다 (title, summary, note, url)"));
    return -1;
}

namespace {

int run(Call &call)
{
    ListQueryState state;
    state.word = call.Arg(0);
    if (call.IsSet(In.name)) {
        if (const int status = ReadTargets(call.Value(In.name), state); status >= 0)
            return status;
    }
    state.langIndex = call.Row(LangOption, 0);
    state.platformIndex = call.Row(PlatformOption, 0);
    state.newestFirst = !call.IsSet(Oldest.name);

    SqliteDb *db = call.OpenDatabase();
    if (!db)
        return Failure;
    // The search index (when its cache is there and current) narrows the
    // rows; the index's check and the statement read one snapshot, ended as
    // soon as the rows are read.
    const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(call.DatabasePath());
    // The index is used only inside a snapshot. If BEGIN fails, reading stays false and the plain
    // list statement is built instead.
    bool reading = index && db->Exec(QStringLiteral("BEGIN"));
    // Commits at most once, since clearing reading makes later calls do nothing.
    const auto doneReading = [&] {
        if (reading)
            db->Exec(QStringLiteral("COMMIT"));
        reading = false;
    };
    const ListStatement ls = reading ? index->Statement(*db, state) : BuildListSQL(state);
    SqliteStatement st(*db, ls.sql);
    if (!st.Prepared()) {
        // The error text is taken before COMMIT, so it describes the prepare and not the commit.
        const QString why = DatabaseError(*db);
        doneReading();
        return Fail(why);
    }
    for (int i = 0; i < ls.binds.size(); ++i)
        st.BindText(i + 1, ls.binds.at(i));

    // --json always gives JSON. Otherwise a terminal gets the aligned table and a pipe gets
    // tab-separated lines.
    const QByteArray out = call.IsSet(Json.name) ? jsonRows(st) : isatty(STDOUT_FILENO) ? tableRows(st) : lines(st);
    // A read that fails partway drops the whole buffer, so no partial output is written.
    if (st.Failed()) {
        const QString why = DatabaseError(*db);
        st.Reset();
        doneReading();
        return Fail(why);
    }
    // The statement is reset before the commit, so it no longer reads when the snapshot ends.
    st.Reset();
    doneReading();
    // Output starts only after the snapshot is closed.
    Out::Writer w(stdout);
    w.Add(out);
    if (!w.Flush())
        return OutputFailed();
    return Success;
}

} // namespace

extern const Command SearchCommand{
    "search",
    "제목과 요약에서 찾습니다 (창의 검색과 같은 결과)",
    "창의 검색과 같은 조건으로 레코드를 찾습니다. 낱말이 없으면 모든 레코드입니다.",
    arguments,
    options,
    Database::Read,
    run,
};

} // namespace Cli
