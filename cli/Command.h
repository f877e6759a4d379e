#pragma once
// One command of scrivel-cli as data: its name, help, arguments, options,
// how it reaches the database and the function that runs it. The parsing,
// the help texts, the opening of the database and their messages live once
// (Command.cpp) and serve every command; a command's file holds only what
// the command itself does. Errors: a command's function returns the exit
// status and has written its message on stderr.
#include "cli/Commands.h"
#include "store/Sqlite.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <span>

struct ListQueryState;

namespace Cli {

// A positional argument after the command's name. Names and texts are UTF-8.
struct Argument {
    const char *name;   // in the command's help
    const char *help;   // its line in the command's help
    const char *syntax; // in the usage lines; nullptr: the name
    bool optional = false;
};

// The classes of a record that an option names by label or stored value.
enum class Choice { None, Lang, Platform };

// An option of one command. Every command also has --help and --db.
struct Option {
    const char *name;      // long name; also accepted with one dash
    const char *help;      // "%1" stands for the choices of a Choice option
    const char *valueName; // nullptr for a switch
    const char *defaultValue = nullptr;
    Choice choice = Choice::None; // checked once, before the command runs
};

// The options shared by the commands that file a record under a class.
extern const Option LangOption;
extern const Option PlatformOption;

// How a command reaches the database. A command opens it through
// Call::OpenDatabase once its own input is checked, so bad usage is told
// before a missing file, bad input creates no file, and no lock is held
// while the command waits on a terminal.
enum class Database {
    None,  // not at all
    Path,  // only its path (checked before the command runs): it copies the file itself
    Read,  // read-only; a missing file is an error
    Write, // read-write; created when missing
};

class Call;

struct Command {
    const char *name;
    const char *summary;     // its line in the overview
    const char *description; // the head of its own help
    std::span<const Argument> arguments;
    std::span<const Option *const> options;
    Database database;
    int (*run)(Call &);
};

// The table: every command, in the order of the overview.
std::span<const Command *const> Table();

// One run of a command: its parsed arguments and its database.
class Call {
public:
    explicit Call(const Command &command) : command_(command) {}

    // The positional arguments after the command's name.
    QString Arg(int i) const { return positional_.value(i); }
    bool IsSet(const char *option) const;
    QString Value(const char *option) const;
    // Every value of an option given several times, in the given order.
    QStringList Values(const char *option) const;
    // The row of the class a Choice option names (already checked); fallback
    // when the option is not given.
    int Row(const Option &option, int fallback) const;
    // The database file: --db, or Scrivel.rdb in the program folder.
    const QString &DatabasePath() const { return dbPath_; }

    // Opens the database as the command's row says, waiting up to
    // BusyTimeoutMs for another program's lock. Null after the message is
    // written.
    SqliteDb *OpenDatabase();

    // Parses arguments (the program's name first, the command's name
    // anywhere among them). Returns -1 to go on, else the exit status (help
    // shown or bad usage).
    int Parse(const QStringList &arguments);

private:
    const Command &command_;
    QCommandLineParser parser_;
    QStringList positional_;
    QString dbPath_;
    SqliteDb db_;
};

// Shared messages and output.
QString Msg(const char *utf8);
// A failed command: the message on stderr, and the status.
int Fail(const QString &message, int status = Failure);
// Bad usage: the message and where to find help, status BadUsage.
int Usage(const QString &message);
// What went wrong in the database, in the user's words.
QString DatabaseError(const SqliteDb &db);
// The failed write of the output.
int OutputFailed();
// The whole of s on stdout.
void Print(const QString &s);
// A field on one line: backslash, tab and line ends escaped.
QString LineField(const QString &s);
// The search targets of --in (title,summary,note,url) into state; -1 to go
// on, else the exit status after the message.
int ReadTargets(const QString &list, ListQueryState &state);

} // namespace Cli
