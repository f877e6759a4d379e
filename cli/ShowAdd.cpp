// show and add: one record out, one record in.
#include "cli/Command.h"
#include "cli/Exchange.h"
#include "cli/Output.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/EditorRules.h"
#include "store/Placeholders.h"
#include "store/Record.h"
#include "store/RecordRules.h"
#include "store/SearchIndex.h"
#include "store/Statements.h"
#include "store/TextRules.h"
#include "store/Vocabulary.h"

#include <QFile>
#include <QStringDecoder>

namespace Cli {

namespace {

// A flag with no value name, so only whether it was given counts. With it, show prints the note
// alone, without the column lines and the blank line after them.
const Option NoteOnly{"note-only", "내용만 LF 줄바꿈으로 출력", nullptr};
const Option Fill{"fill", "내용의 자리 표시자 {{이름}}에 넣을 값 (여러 번 줄 수 있음)", "이름=값"};
const Option *const showOptions[] = {&NoteOnly, &Fill};

// The values of --fill name=value, each name once.
bool fillValues(const QStringList &given, QHash<QString, QString> *values, QString *error)
{
    // Each pair splits at its first '=', so a value may hold '=' itself: "a=b=c" gives name a and
    // value b=c. A pair with no '=' (eq -1) or with no name, as in "=x" (eq 0), is refused. The
    // loop stops at the first bad or repeated pair.
    for (const QString &pair : given) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq <= 0) {
            *error = Msg("--fill에는 이름=값을 줍니다: %1").arg(pair);
            return false;
        }
        const QString name = pair.left(eq);
        if (values->contains(name)) {
            *error = Msg("--fill에 같은 이름이 두 번 있습니다: %1").arg(name);
            return false;
        }
        values->insert(name, pair.mid(eq + 1));
    }
    return true;
}

const Argument showArguments[] = {{"REC", "레코드 번호 (rec)", nullptr}};

int show(Call &call)
{
    bool ok = false;
    // toLongLong sets ok false for an empty or non-numeric argument, and for a number outside
    // qint64's range.
    const qint64 rec = call.Arg(0).toLongLong(&ok);
    if (!ok)
        return Usage(Msg("레코드 번호가 잘못되었습니다: %1").arg(call.Arg(0)));
    const bool filling = call.IsSet(Fill.name);
    QHash<QString, QString> values;
    // The --fill pairs are checked before the database is opened, so a malformed pair is a usage
    // error whatever the state of the collection.
    if (QString error; !fillValues(call.Values(Fill.name), &values, &error))
        return Usage(error);

    SqliteDb *db = call.OpenDatabase();
    if (!db)
        return Failure;
    // As in the window, a rec below 1 is no record.
    if (rec < 1)
        return Fail(Msg("레코드가 없습니다: %1").arg(rec));
    // rec is already a parsed integer of at least 1, so only digits reach the statement text
    // through arg.
    SqliteStatement st(*db, QString::fromLatin1(Statements::SelectRecord).arg(rec));
    if (!st.Prepared())
        return Fail(DatabaseError(*db));
    // Next returning false without Failed means the query ran and found no row. That is reported
    // as a missing record rather than as a database error.
    if (!st.Next())
        return Fail(st.Failed() ? DatabaseError(*db) : Msg("레코드가 없습니다: %1").arg(rec));
    // Every column the table has, by the names it gives them; the note last.
    QStringList names, fields;
    int noteColumn = -1;
    // Columns beyond Exchange::ColumnCount are left out. The note column is matched by name,
    // ignoring case. If no column is named note, noteColumn stays -1 and the printed note is
    // empty.
    for (int c = 0; c < st.ColumnCount() && c < Exchange::ColumnCount; ++c) {
        names << QString::fromUtf8(st.ColumnName(c));
        fields << st.Text(c);
        if (names.last().compare(QLatin1String("note"), Qt::CaseInsensitive) == 0)
            noteColumn = c;
    }
    st.Reset(); // the read lock ends before anything is written

    Out::Writer w(stdout);
    // The note goes through EditorRules::LfText before any filling, so placeholders are looked for
    // in that text.
    QString note = noteColumn >= 0 ? EditorRules::LfText(fields[noteColumn]) : QString();
    if (filling) {
        // The command line has no clipboard: {{clipboard}} takes a value
        // from --fill or its default like any other name.
        Placeholders::Context context;
        context.today = QDate::currentDate();
        const Placeholders::Filled filled = Placeholders::Fill(note, values, context);
        // A placeholder with neither a --fill value nor a default makes the result not Ok. This
        // returns BadUsage rather than a plain failure, since another --fill is the remedy.
        if (!filled.Ok())
            return Fail(Placeholders::MissingMessage(filled.missing) + Msg("\n값은 --fill 이름=값으로 줍니다."),
                        BadUsage);
        // values is pruned only after Fill has used it. Every name Find reports in the note is
        // removed, and what is left are names the note never uses. For example, --fill a=1 --fill
        // b=2 on a note with only {{a}} warns about b on stderr, and the note is still printed.
        QStringList unknown;
        for (const Placeholders::Placeholder &p : Placeholders::Find(note))
            values.remove(p.name);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            unknown << it.key();
        unknown.sort();
        if (!unknown.isEmpty())
            Out::Err(Msg("이 레코드에 없는 자리 표시자라 쓰지 않았습니다: %1").arg(unknown.join(QStringLiteral(", "))));
        note = filled.text;
    }
    // A non-empty note always ends the output with a line break. An empty note stays empty and
    // prints nothing.
    if (!note.isEmpty() && !note.endsWith(u'\n'))
        note += u'\n';
    // Each column except the note prints as "name: value" through LineField, then one blank line
    // separates these lines from the note.
    if (!call.IsSet(NoteOnly.name)) {
        for (int c = 0; c < names.size(); ++c) {
            if (c != noteColumn)
                w.Add(names.at(c) + QStringLiteral(": ") + LineField(fields[c]) + u'\n');
        }
        w.Add(QStringLiteral("\n"));
    }
    w.Add(note);
    // All output goes through one Writer and is flushed once. A failed flush returns
    // OutputFailed's status instead of Success.
    if (!w.Flush())
        return OutputFailed();
    return Success;
}

// The byte limits in these texts are not checked here. The trimmed values go to
// RecordRules::Check.
const Option Title{"title", "제목 (필수, 150 Byte 이내)", "제목"};
const Option Summary{"summary", "요약 (80 Byte 이내)", "요약"};
const Option Url{"url", "출처/URL (200 Byte 이내)", "URL"};
const Option *const addOptions[] = {&Title, &Summary, &Url, &LangOption, &PlatformOption};

int add(Call &call)
{
    // The defaults of a new record are those of the options dialog.
    Main_CMain.LoadSettings();
    // LoadSettings must run first, so that G_STRUCT holds the saved language and platform that
    // call.Row falls back to when --lang or --platform is absent.
    const int langIndex = call.Row(LangOption, G_STRUCT.iLang);
    const int platformIndex = call.Row(PlatformOption, G_STRUCT.iPlatform);

    // The note: stdin as UTF-8; the line end that closes the input's last
    // line is not part of the note.
    QFile in;
    // stdin is read whole before the database is opened, so no lock is held while input is still
    // arriving.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return Fail(Msg("표준 입력을 읽을 수 없습니다."));
    const QByteArray bytes = in.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // Any invalid byte sequence sets hasError, and the whole input is then refused.
    if (decode.hasError())
        return Fail(Msg("표준 입력이 UTF-8 텍스트가 아닙니다."));
    // Only one line end is dropped: "a\n\n" keeps "a\n", and "a\r\n" loses both characters as a
    // single end.
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    else if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);

    Record r;
    r.title = TextRules::Trim(call.Value(Title.name));
    r.summary = TextRules::Trim(call.Value(Summary.name));
    r.URL = TextRules::Trim(call.Value(Url.name));
    r.note = EditorRules::NoteText(text);
    r.lang = Vocabulary::LangValue(langIndex);
    r.platform = Vocabulary::PlatformValue(platformIndex);
    // The record is checked before the database is opened, so a rejected record never reaches it.
    const RecordRules::Problem problem = RecordRules::Check(r.title, r.note, r.summary, r.URL);
    if (problem.field != RecordRules::Field::None)
        return Fail(Msg(problem.message));
    r.regday = Main_CMain.GetNowText();

    SqliteDb *db = call.OpenDatabase();
    if (!db)
        return Failure;
    if (!db->EnsureInfoTable())
        return Fail(DatabaseError(*db));
    // The search index's cache, when there is one, takes the record in the
    // same step.
    const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(call.DatabasePath());
    // indexWrite follows the transaction: Begin after BEGIN, Added with the new rec, and Committed
    // only once COMMIT has succeeded. With no index, it is handed a null pointer.
    SearchIndexWrite indexWrite(index.get());
    // BEGIN IMMEDIATE takes the write lock at the start of the transaction rather than at the
    // insert.
    if (!db->Exec(QStringLiteral("BEGIN IMMEDIATE")))
        return Fail(DatabaseError(*db));
    indexWrite.Begin(*db);
    SqliteStatement st(*db, QString::fromLatin1(Statements::InsertRecord));
    // The error text is read before ROLLBACK, which could otherwise replace the connection's last
    // error.
    const auto failed = [&] {
        const QString why = DatabaseError(*db);
        db->Exec(QStringLiteral("ROLLBACK"));
        return Fail(why);
    };
    if (!st.Prepared())
        return failed();
    // An empty value is stored as NULL, as the window stores it.
    const std::pair<const char *, const QString *> values[] = {
        {":lang", &r.lang},     {":platform", &r.platform}, {":title", &r.title}, {":summary", &r.summary},
        {":regday", &r.regday}, {":URL", &r.URL},           {":note", &r.note},
    };
    // Each parameter is looked up by name in InsertRecord. An empty string binds NULL, so a
    // missing --summary stores NULL rather than ''.
    for (const auto &[name, value] : values) {
        if (value->isEmpty())
            st.BindNull(st.ParameterIndex(name));
        else
            st.BindText(st.ParameterIndex(name), *value);
    }
    if (!st.Run())
        return failed();
    // The new rowid is read on this connection inside the transaction, before COMMIT.
    const qint64 rec = db->LastInsertRowId();
    indexWrite.Added(rec);
    if (!db->Exec(QStringLiteral("COMMIT")))
        return failed();
    indexWrite.Committed();
    // Only the new rec goes to stdout, so a script can capture it.
    Print(QString::number(rec) + u'\n');
    return Success;
}

} // namespace

extern const Command ShowCommand{
    "show", "레코드 하나를 보여 줍니다", "레코드 하나를 보여 줍니다.", showArguments, showOptions, Database::Read, show,
};

extern const Command AddCommand{
    "add",
    "레코드를 추가합니다 (내용은 표준 입력에서)",
    "레코드를 추가합니다. 내용(note)은 표준 입력에서 읽습니다.",
    {},
    addOptions,
    Database::Write,
    add,
};

} // namespace Cli
