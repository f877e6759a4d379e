/*
 * Dispatches scrivel-cli's commands. Run picks the command name out of the arguments, finds its
 * row in Table, and gives a Call to Call::Parse, which builds a QCommandLineParser from that row's
 * options and arguments, checks the counts and choice values, and settles the database path. Parse
 * returns -1 when the command should run, or an exit status when it has already ended (help or a
 * usage error); only on -1 is the row's run function called. A run function that needs the
 * collection calls OpenDatabase, which opens it read-only or writable according to the row's
 * Database mode. The remaining helpers format messages and errors and return the exit statuses.
 */
#include "cli/Command.h"
#include "cli/Output.h"
#include "settings/Cmain.h"
#include "store/Vocabulary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <sqlite3.h>

namespace Cli {

const Option LangOption{"lang", "언어: %1", "언어", nullptr, Choice::Lang};
const Option PlatformOption{"platform", "플랫폼: %1", "플랫폼", nullptr, Choice::Platform};

// The commands, each defined in the file of its group. A new command is
// one more declaration here and one more row below.
extern const Command SearchCommand;
extern const Command ShowCommand;
extern const Command AddCommand;
extern const Command ExportCommand;
extern const Command ImportCommand;
extern const Command BackupCommand;
extern const Command CheckCommand;
extern const Command WindowCommand;
extern const Command QuickCommand;
extern const Command OpenCommand;
extern const Command CaptureCommand;
extern const Command SyncCommand;
extern const Command PickCommand;
extern const Command ShellInitCommand;
extern const Command IndexCommand;

// The order of this array is the order of the overview's command list, and overview matches each
// summary to its head by the same position.
std::span<const Command *const> Table()
{
    static const Command *const table[] = {
        &SearchCommand,
        &ShowCommand,
        &AddCommand,
        &ExportCommand,
        &ImportCommand,
        &BackupCommand,
        &CheckCommand,
        &SyncCommand,
        &WindowCommand,
        &QuickCommand,
        &OpenCommand,
        &CaptureCommand,
        // At the prompt: choosing on the terminal and the search index.
        &PickCommand,
        &ShellInitCommand,
        &IndexCommand,
    };
    return table;
}

// The Korean messages are UTF-8 in the source, so they are read with fromUtf8, while option and
// command names go through fromLatin1.
QString Msg(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

int Fail(const QString &message, int status)
{
    Out::Err(message);
    return status;
}

int Usage(const QString &message)
{
    Out::Err(message);
    Out::Err(Msg("도움말: scrivel-cli --help"));
    return BadUsage;
}

QString DatabaseError(const SqliteDb &db)
{
    if (db.Busy())
        return Msg("데이터베이스가 다른 프로그램에서 사용 중입니다. 잠시 후 다시 해 주세요.");
    // The file is named: "disk I/O error" alone does not say which disk.
    const char *file = db.Handle() ? sqlite3_db_filename(db.Handle(), "main") : nullptr;
    // SQLite gives an empty filename for temporary and in-memory databases, so in that case only
    // the error text is shown.
    if (!file || !*file)
        return Msg("데이터베이스 오류: %1").arg(db.LastError());
    return Msg("데이터베이스 오류: %1 (%2)").arg(QString::fromUtf8(file), db.LastError());
}

int OutputFailed()
{
    return Fail(Msg("출력을 쓰지 못했습니다."));
}

void Print(const QString &s)
{
    Out::Writer w(stdout);
    w.Add(s);
}

// Escapes the backslash, tab, newline and carriage return so a field stays on one tab-separated
// line. For example, "x", a line break, "y" becomes x\ny. The backslash itself is escaped so that
// a literal "\t" in the text reads back differently from a tab. Strings with none of these
// characters are returned as they are.
QString LineField(const QString &s)
{
    if (!s.contains(u'\\') && !s.contains(u'\t') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString t;
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\': t += QStringLiteral("\\\\"); break;
        case '\t': t += QStringLiteral("\\t"); break;
        case '\n': t += QStringLiteral("\\n"); break;
        case '\r': t += QStringLiteral("\\r"); break;
        default: t += c;
        }
    }
    return t;
}

namespace {

QString noFolder()
{
    return Msg("데이터베이스가 있는 폴더를 찾을 수 없습니다. --db로 지정해 주세요.");
}

// The classes a Choice option names: their labels (row 0, the "no filter"
// prompt, is not a choice) and the row of a label or stored value.
QStringList choiceLabels(Choice c)
{
    const QStringList all = c == Choice::Lang ? Vocabulary::LangLabels() : Vocabulary::PlatformLabels();
    return all.mid(1);
}

// Returns the first row from 1 whose label or stored value equals the name exactly, case included,
// or -1. Row 0 is never matched, so the no-filter prompt cannot be chosen.
int choiceRow(Choice c, const QString &name)
{
    const bool lang = c == Choice::Lang;
    const int rows = lang ? LangRowCount : PlatformRowCount;
    for (int i = 1; i < rows; ++i) {
        if (lang ? (name == Vocabulary::LangLabel(i) || name == Vocabulary::LangValue(i))
                 : (name == Vocabulary::PlatformLabel(i) || name == Vocabulary::PlatformValue(i)))
            return i;
    }
    return -1;
}

QString optionHelp(const Option &o)
{
    const QString help = Msg(o.help);
    if (o.choice == Choice::None)
        return help;
    // A Choice option's help holds a %1, which is filled with its labels joined by commas.
    return help.arg(choiceLabels(o.choice).join(QStringLiteral(", ")));
}

// The Korean help of a parser: Qt's headings are replaced by ours.
QString helpText(const QCommandLineParser &p)
{
    QString t = p.helpText();
    t.replace(QStringLiteral("Usage:"), Msg("사용법:"));
    t.replace(QStringLiteral("Options:"), Msg("옵션:"));
    t.replace(QStringLiteral("Arguments:"), Msg("인수:"));
    t.replace(QStringLiteral("[options]"), Msg("[옵션]"));
    return t;
}

const QCommandLineOption &helpOption()
{
    // Built once on first use and shared by every Call's parser.
    static const QCommandLineOption o{{QStringLiteral("h"), QStringLiteral("help")}, Msg("이 도움말을 보여 줍니다.")};
    return o;
}

const QCommandLineOption &dbOption()
{
    static const QCommandLineOption o{QStringLiteral("db"),
                                      Msg("사용할 데이터베이스 파일 (기본: 프로그램의 Scrivel.rdb)"), Msg("경로")};
    return o;
}

QString syntax(const Argument &a)
{
    return Msg(a.syntax ? a.syntax : a.name);
}

// The overview: every row of the table, with its arguments.
QString overview()
{
    QStringList heads;
    int width = 0;
    for (const Command *c : Table()) {
        QString head = QString::fromLatin1(c->name);
        for (const Argument &a : c->arguments)
            head += u' ' + syntax(a);
        width = std::max(width, Out::TerminalWidth(head));
        heads << head;
    }
    QString t = Msg("사용법: scrivel-cli [--db 경로] 명령 [옵션]\n\n"
                    "Scrivel 모음을 터미널에서 다룹니다.\n\n"
                    "명령:\n");
    for (qsizetype i = 0; i < heads.size(); ++i) {
        // Widths are counted in terminal cells, not characters, so the summaries line up even past
        // wide characters. For example, a head of 5 cells beside a widest head of 12 gets 12 - 5 +
        // 3 = 10 spaces.
        t += QStringLiteral("  ") + heads.at(i) + QString(width - Out::TerminalWidth(heads.at(i)) + 3, u' ') +
            Msg(Table()[i]->summary) + u'\n';
    }
    t += Msg("\n명령마다 도움말: scrivel-cli 명령 --help\n"
             "종료 상태: 0 성공, 1 실패, 2 잘못된 사용법\n");
    return t;
}

// Whether the file has a journal left by a writer that ended mid-commit,
// which a read-only connection cannot roll back.
bool needsRollback(SqliteDb &db)
{
    // A read-only connection that meets a hot journal fails its first read with
    // SQLITE_READONLY_ROLLBACK, so one small query serves as the probe. Success means there is
    // nothing to roll back. Any other failure also returns false and is left to the caller's own
    // statements.
    SqliteStatement probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (probe.Prepared() && probe.Next()) {
        probe.Reset();
        return false;
    }
    return sqlite3_extended_errcode(db.Handle()) == SQLITE_READONLY_ROLLBACK;
}

// Whether an option of some command, or --db, takes the next argument as its
// value; such a value is never the command's name.
bool takesValue(const QString &argument)
{
    // Values joined with '=' and plain words never take the next argument. One or two dashes are
    // accepted, as with ParseAsLongOptions. Names are searched across every command, so in
    // `--title x capture` the x is skipped and capture is found.
    if (!argument.startsWith(u'-') || argument.contains(u'='))
        return false;
    QString name = argument.mid(1);
    if (name.startsWith(u'-'))
        name.remove(0, 1);
    if (name == QLatin1String("db"))
        return true;
    for (const Command *c : Table()) {
        for (const Option *o : c->options) {
            if (o->valueName && name == QLatin1String(o->name))
                return true;
        }
    }
    return false;
}

} // namespace

bool Call::IsSet(const char *option) const
{
    return parser_.isSet(QString::fromLatin1(option));
}

QString Call::Value(const char *option) const
{
    return parser_.value(QString::fromLatin1(option));
}

QStringList Call::Values(const char *option) const
{
    return parser_.values(QString::fromLatin1(option));
}

int Call::Row(const Option &option, int fallback) const
{
    // An unset option gives the fallback without any lookup; a set value that matches no row gives
    // -1.
    return IsSet(option.name) ? choiceRow(option.choice, Value(option.name)) : fallback;
}

int Call::Parse(const QStringList &arguments)
{
    parser_.setApplicationDescription(Msg(command_.description));
    // Single-dash words are read as long options, so -db means the same as --db, just as
    // takesValue assumes.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addOption(helpOption());
    parser_.addOption(dbOption());
    for (const Option *o : command_.options) {
        QCommandLineOption option(QString::fromLatin1(o->name), optionHelp(*o));
        if (o->valueName)
            option.setValueName(Msg(o->valueName));
        if (o->defaultValue)
            option.setDefaultValue(QString::fromLatin1(o->defaultValue));
        parser_.addOption(option);
    }
    const QString name = QString::fromLatin1(command_.name);
    // The command's name is registered as the first positional argument so the parser accepts it
    // and the usage line shows it; it is dropped again below.
    parser_.addPositionalArgument(name, QString(), name);
    int required = 0;
    for (const Argument &a : command_.arguments) {
        parser_.addPositionalArgument(Msg(a.name), Msg(a.help), syntax(a));
        required += a.optional ? 0 : 1;
    }

    if (!parser_.parse(arguments)) {
        if (!parser_.unknownOptionNames().isEmpty())
            return Usage(Msg("알 수 없는 옵션: %1").arg(parser_.unknownOptionNames().join(QStringLiteral(", "))));
        return Usage(Msg("옵션이 잘못되었습니다: %1").arg(parser_.errorText()));
    }
    // Help is checked before the argument counts, so `add --help` works without any arguments.
    if (parser_.isSet(helpOption())) {
        Print(helpText(parser_));
        return Success;
    }
    // The first positional argument is the command's name.
    positional_ = parser_.positionalArguments().mid(1);
    if (positional_.size() < required)
        return Usage(Msg("인수가 모자랍니다."));
    // For example, with two declared arguments and four given, the message lists the third and
    // fourth.
    if (positional_.size() > qsizetype(command_.arguments.size()))
        return Usage(Msg("인수가 너무 많습니다: %1").arg(positional_.mid(command_.arguments.size()).join(u' ')));
    for (const Option *o : command_.options) {
        // With fallback 0, Row gives -1 only when the option was set to a value that matches no
        // label or stored value.
        if (o->choice != Choice::None && Row(*o, 0) < 0) {
            const char *unknown = o->choice == Choice::Lang ? "알 수 없는 언어: %1 (%2)" : "알 수 없는 플랫폼: %1 (%2)";
            return Usage(Msg(unknown).arg(Value(o->name), choiceLabels(o->choice).join(QStringLiteral(", "))));
        }
    }

    // Database::Path needs a path here; the other modes leave an empty path for OpenDatabase to
    // report.
    if (command_.database != Database::None) {
        if (parser_.isSet(dbOption())) {
            dbPath_ = QFileInfo(parser_.value(dbOption())).absoluteFilePath();
        } else {
            const QString folder = CMain::DataFolder();
            if (!folder.isEmpty())
                dbPath_ = folder + QStringLiteral("Scrivel.rdb");
        }
        if (command_.database == Database::Path && dbPath_.isEmpty())
            return Fail(noFolder());
    }
    // -1 means "run the command"; any status of 0 or more ends the program with that status.
    return -1;
}

SqliteDb *Call::OpenDatabase()
{
    if (dbPath_.isEmpty()) {
        Fail(noFolder());
        return nullptr;
    }
    const bool write = command_.database == Database::Write;
    // A reading command checks first that the file exists, so the message names the missing file
    // instead of an SQLite open error.
    if (!write && !QFileInfo(dbPath_).isFile()) {
        Fail(Msg("데이터베이스 파일이 없습니다: %1").arg(dbPath_));
        return nullptr;
    }
    if (!OpenCollection(db_, dbPath_, write ? SqliteDb::Mode::ReadWriteCreate : SqliteDb::Mode::ReadOnly,
                        DbCaller::CommandLine)) {
        Fail(Msg("데이터베이스를 열 수 없습니다: %1 (%2)").arg(dbPath_, db_.LastError()));
        return nullptr;
    }
    if (!write && needsRollback(db_)) {
        // A writer ended in the middle of a commit and left its journal:
        // the first reader must roll it back, which a read-only connection
        // cannot. The file is opened for writing (never created) for that.
        if (!OpenCollection(db_, dbPath_, SqliteDb::Mode::ReadWrite, DbCaller::CommandLine) || needsRollback(db_)) {
            Fail(Msg("중단된 쓰기의 저널(%1-journal)을 되돌려야 하지만 데이터베이스를 쓰기로 열 수 없습니다: %2 (%3) "
                     "이 파일에 쓸 수 있는 사용자로 다시 실행해 주세요.")
                     .arg(dbPath_, dbPath_, db_.LastError()));
            return nullptr;
        }
    }
    return &db_;
}

int Run(const QStringList &arguments)
{
    // The command is the first argument that is neither an option nor an
    // option's value; options may stand before or after it.
    QString name;
    // For example, in `--db x.rdb search foo`, --db takes x.rdb and search is the name. After
    // `--`, the next argument is the name whatever it looks like.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--")) {
            name = arguments.value(i + 1);
            break;
        }
        if (takesValue(a)) {
            ++i;
            continue;
        }
        if (a.startsWith(u'-'))
            continue;
        name = a;
        break;
    }
    for (const Command *c : Table()) {
        if (name == QLatin1String(c->name)) {
            Call call(*c);
            // The whole list, including options before the name, is parsed again by the command's
            // own parser. A program name is put in front because QCommandLineParser skips the
            // first entry.
            const int status = call.Parse(QStringList{QStringLiteral("scrivel-cli")} + arguments.mid(1));
            return status >= 0 ? status : c->run(call);
        }
    }
    // --version and --help are honoured here only when no command name was found; with a command,
    // --help goes to that command's parser.
    if (name.isEmpty()) {
        const QStringList rest = arguments.mid(1);
        if (rest.contains(QStringLiteral("--version")) || rest.contains(QStringLiteral("-v"))) {
            Print(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                QCoreApplication::applicationVersion()));
            return Success;
        }
        if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
            Print(overview());
            return Success;
        }
        return Usage(Msg("명령이 없습니다."));
    }
    return Usage(Msg("알 수 없는 명령: %1").arg(name));
}

} // namespace Cli
