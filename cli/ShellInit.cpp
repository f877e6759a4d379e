// shell-init: the lines a shell's start-up file needs for the picker's key.
//
// The key (Alt+K by default: none of bash, zsh and fish binds it) hands the
// word before the cursor to `pick`, and the chosen note takes that word's
// place on the command line, with the cursor after it; nothing is run. On
// Esc the line stays as it was. A note of several lines stays several lines
// (each shell holds line breaks in its edit buffer).
#include "cli/Command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace Cli {

namespace {

const Option Key{"key", "단축키 (셸의 표기로, 예: bash '\\eg', zsh '^G', fish \\cg; 기본 Alt+K)", "키"};
const Option *const options[] = {&Key};
const Argument arguments[] = {{"셸", "bash, zsh 또는 fish", "bash|zsh|fish"}};

// A word for the shell, in single quotes.
QString Quoted(const QString &s)
{
    QString t = s;
    t.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + t + u'\'';
}

// The picker as the shell calls it: this program, by its full path (a
// program folder need not be on PATH), and the collection it was given.
QString PickCommandLine(const Call &call)
{
    QString line = Quoted(QCoreApplication::applicationFilePath());
    if (call.IsSet("db"))
        line += QStringLiteral(" --db ") + Quoted(QFileInfo(call.Value("db")).absoluteFilePath());
    return line + QStringLiteral(" pick");
}

const char *const Bash = R"(# Scrivel: %KEYNAME% puts a snippet on the command line (scrivel-cli pick)
__scrivel_pick() {
  local before=${READLINE_LINE:0:READLINE_POINT} word note
  word=${before##*[[:space:]]}
  note=$(%PICK% -- "$word" && printf x) || return 0
  note=${note%x}
  before=${before:0:${#before}-${#word}}
  READLINE_LINE=$before$note${READLINE_LINE:READLINE_POINT}
  READLINE_POINT=$(( ${#before} + ${#note} ))
}
bind -x '"%KEY%": __scrivel_pick'
)";

const char *const Zsh = R"(# Scrivel: %KEYNAME% puts a snippet on the command line (scrivel-cli pick)
__scrivel_pick() {
  local word=${LBUFFER##*[[:space:]]} note
  note=$(%PICK% -- "$word" </dev/tty && printf x)
  if (( $? == 0 )); then
    note=${note%x}
    LBUFFER=${LBUFFER:0:$(( ${#LBUFFER} - ${#word} ))}$note
  fi
  zle reset-prompt
}
zle -N __scrivel_pick
bindkey '%KEY%' __scrivel_pick
)";

const char *const Fish = R"(# Scrivel: %KEYNAME% puts a snippet on the command line (scrivel-cli pick)
function __scrivel_pick
    set -l line (string join \n -- (commandline -b))
    set -l point (commandline -C)
    set -l word (string sub -l $point -- "$line" | string match -r '\S*$')
    set word $word[-1]
    set -l note (%PICK% -- "$word" | string collect -N)
    if test $pipestatus[1] -eq 0
        set -l before (string join \n -- (string sub -l (math $point - (string length -- "$word")) -- "$line"))
        set -l after (string join \n -- (string sub -s (math $point + 1) -- "$line"))
        commandline -r -- "$before$note$after"
        commandline -C (math (string length -- "$before$note"))
    end
    commandline -f repaint
end
bind %KEY% __scrivel_pick
)";

int run(Call &call)
{
    const QString shell = call.Arg(0);
    struct Form {
        const char *shell;
        const char *text;
        const char *defaultKey;
    };
    static const Form forms[] = {{"bash", Bash, "\\ek"}, {"zsh", Zsh, "\\ek"}, {"fish", Fish, "\\ek"}};
    const Form *form = nullptr;
    for (const Form &f : forms) {
        if (shell == QLatin1String(f.shell))
            form = &f;
    }
    if (!form)
        return Usage(Msg("알 수 없는 셸입니다: %1 (bash, zsh, fish)").arg(shell));
    QString key = QString::fromLatin1(form->defaultKey);
    if (call.IsSet(Key.name)) {
        key = call.Value(Key.name);
        // Put between the shell's own quotes as it is: a key sequence has
        // no quotes, blanks or line breaks.
        if (key.isEmpty() || key.contains(QRegularExpression(QStringLiteral("[\\s'\"`$;&|<>(){}]"))))
            return Usage(Msg("--key에 쓸 수 없는 키입니다: %1").arg(key));
    }
    QString text = QString::fromUtf8(form->text);
    text.replace(QStringLiteral("%KEYNAME%"), call.IsSet(Key.name) ? key : QStringLiteral("Alt+K"));
    text.replace(QStringLiteral("%KEY%"), key);
    text.replace(QStringLiteral("%PICK%"), PickCommandLine(call));
    Print(text);
    return Success;
}

} // namespace

extern const Command ShellInitCommand{
    "shell-init",
    "셸의 시작 파일에 넣을 줄 (Alt+K로 고른 내용을 명령 줄에)",
    "셸(bash, zsh, fish)의 시작 파일에 넣을 줄을 출력합니다. 명령 줄에서 낱말을 치고 Alt+K를 누르면 pick이 "
    "그 낱말로 열리고, 고른 내용이 그 낱말 자리에 들어갑니다 (실행하지 않습니다).\n"
    "  bash: eval \"$(scrivel-cli shell-init bash)\"        (~/.bashrc)\n"
    "  zsh:  eval \"$(scrivel-cli shell-init zsh)\"         (~/.zshrc)\n"
    "  fish: scrivel-cli shell-init fish | source         (~/.config/fish/config.fish)",
    arguments,
    options,
    Database::None,
    run,
};

} // namespace Cli
