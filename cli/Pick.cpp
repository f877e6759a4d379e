// pick: choose a record on the terminal, searching as the word is typed,
// and print its note (or title) on stdout.
//
// The screen is drawn on the controlling terminal (/dev/tty), never on
// stdout, so `$(scrivel-cli pick)` and pipes take only the chosen text. The
// database is read in short slices between keystrokes (PickList): an open
// picker holds no lock while it waits for a key.
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/PickList.h"
#include "store/Placeholders.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <wchar.h>

// The curses functions, not its macros: those would replace names such as
// clear() and erase() in every header after it.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace Cli {

namespace {

const Option In{"in", "찾을 곳: title,summary,note,url (기본: title,summary,note)", "목록"};
const Option *const options[] = {&In, &LangOption, &PlatformOption};
const Argument arguments[] = {{"낱말", "처음에 넣어 둘 낱말 (%와 _는 와일드카드)", "[낱말]", true}};

// The time of one slice of reading, and the pause after a busy file.
constexpr int SliceMs = 20;
constexpr int BusyRetryMs = 50;
// How long after Esc a key still counts as Alt with that key.
constexpr int AltDelayMs = 25;

// --- Text by display width ------------------------------------------------

// One character as it is drawn: control characters as blanks, what the
// terminal cannot show as U+FFFD; its width in columns (0, 1 or 2).
int Cell(char32_t &c)
{
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
        c = U' ';
    const int w = wcwidth(wchar_t(c));
    if (w < 0) {
        c = 0xFFFD;
        return 1;
    }
    return w;
}

// The text cut to at most `columns` columns, never inside a character (a
// wide character that does not fit whole is left out), padded with blanks
// to exactly `columns` when pad is set.
std::wstring Fit(const QString &text, int columns, bool pad = true, int *used = nullptr)
{
    std::wstring out;
    int width = 0;
    for (char32_t c : text.toUcs4()) {
        const int w = Cell(c);
        if (width + w > columns)
            break;
        out.push_back(wchar_t(c));
        width += w;
    }
    if (pad && width < columns) {
        out.append(size_t(columns - width), L' ');
        width = columns;
    }
    if (used)
        *used = width;
    return out;
}

int Width(const QString &text)
{
    int width = 0;
    for (char32_t c : text.toUcs4())
        width += Cell(c);
    return width;
}

// The end of the text that fits in `columns` (the word being typed shows its
// last characters when it is longer than its line).
QString Tail(const QString &text, int columns)
{
    const QList<uint> all = text.toUcs4();
    int width = 0;
    qsizetype first = all.size();
    while (first > 0) {
        char32_t c = all[first - 1];
        const int w = Cell(c);
        if (width + w > columns)
            break;
        width += w;
        --first;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(all.constData()) + first, all.size() - first);
}

void Put(int y, int x, const std::wstring &s, attr_t attr = A_NORMAL)
{
    attrset(attr);
    mvaddnwstr(y, x, s.c_str(), int(s.size()));
    attrset(A_NORMAL);
}

// CR LF and lone CR as LF, byte for byte otherwise.
QByteArray LfBytes(QByteArray b)
{
    if (b.contains('\r')) {
        b.replace("\r\n", "\n");
        b.replace('\r', '\n');
    }
    return b;
}

// --- The terminal ---------------------------------------------------------

// The controlling terminal under curses for the picker's lifetime.
class Terminal {
public:
    ~Terminal() { Close(); }

    // Empty when the screen is up, else the message why not.
    QString Open()
    {
        // Korean is read and drawn as UTF-8 whatever the locale says.
        std::setlocale(LC_ALL, "");
        if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
            std::setlocale(LC_CTYPE, "C.UTF-8");
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Msg("터미널이 없습니다. pick은 터미널(/dev/tty)에서 고릅니다. 고르지 않고 찾으려면 "
                       "scrivel-cli search를 쓰세요.");
        out_ = fdopen(fd, "w");
        in_ = fdopen(dup(fd), "r");
        if (!out_ || !in_)
            return Msg("터미널을 열 수 없습니다: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        screen_ = newterm(nullptr, out_, in_);
        if (!screen_)
            return Msg("이 터미널에서는 고르는 화면을 그릴 수 없습니다 (TERM을 확인해 주세요). 고르지 않고 찾으려면 "
                       "scrivel-cli search를 쓰세요.");
        // A terminal that cannot place the cursor (TERM=dumb) cannot hold
        // the screen.
        const char *cup = tigetstr(const_cast<char *>("cup"));
        if (cup == nullptr || cup == reinterpret_cast<char *>(-1) || !*cup) {
            Close();
            return Msg("이 터미널(TERM=dumb 등)에서는 고르는 화면을 그릴 수 없습니다. 고르지 않고 찾으려면 "
                       "scrivel-cli search를 쓰세요.");
        }
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(AltDelayMs);
        return QString();
    }

    void Close()
    {
        if (screen_) {
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
        }
        for (FILE **f : {&in_, &out_}) {
            if (FILE *open = std::exchange(*f, nullptr))
                fclose(open);
        }
    }

private:
    FILE *in_ = nullptr;
    FILE *out_ = nullptr;
    SCREEN *screen_ = nullptr;
};

// --- The picker -----------------------------------------------------------

enum class Outcome { Note, Title, Cancel };

class Picker {
public:
    Picker(PickList &list, ListQueryState state) : list_(list), state_(std::move(state)) {}

    // The outcome, and in *text what to print.
    Outcome Run(QByteArray *text);

private:
    enum Key { Again, Done };
    std::optional<QString> FillIn(const QList<Placeholders::Placeholder> &found, const QString &note);
    Key OnListKey(int kind, wint_t ch, Outcome *outcome);
    void Restart();
    void Draw();
    void DrawRow(int y, int row, int width);
    void DrawPreview(int top, int height, int width);
    int ListHeight() const;
    int Wanted() const;
    void Move(int by);

    PickList &list_;
    ListQueryState state_;
    int selected_ = 0;
    int top_ = 0;
    qint64 previewRec_ = -1;
    QByteArray preview_;
    bool busy_ = false;
    bool failed_ = false;
};

int Picker::ListHeight() const
{
    const int below = LINES - 1;
    // Half for the list, half for the preview; a short terminal shows only
    // the list.
    return below < 8 ? std::max(1, below) : (below - 1) / 2;
}

// Rows to have read: the screen, one more page, and the selected row.
int Picker::Wanted() const
{
    return std::max(top_ + 2 * ListHeight(), selected_ + 1) + 1;
}

void Picker::Restart()
{
    list_.Start(state_);
    selected_ = top_ = 0;
    failed_ = false;
}

void Picker::Move(int by)
{
    const int count = int(list_.Rows().size());
    if (count == 0)
        return;
    selected_ = std::clamp(selected_ + by, 0, count - 1);
    const int h = ListHeight();
    if (selected_ < top_)
        top_ = selected_;
    else if (selected_ >= top_ + h)
        top_ = selected_ - h + 1;
}

void Picker::DrawRow(int y, int row, int width)
{
    const PickRow &r = list_.Rows().at(row);
    // Title, language class and registration date; the narrower the
    // terminal, the fewer columns beside the title.
    const int dateWidth = width >= 32 ? 10 : 0;
    const int langWidth = width >= 22 ? 10 : 0;
    const int titleWidth = width - (dateWidth ? dateWidth + 1 : 0) - (langWidth ? langWidth + 1 : 0);
    std::wstring line = Fit(r.title, titleWidth);
    if (langWidth)
        line += L' ' + Fit(r.lang, langWidth);
    if (dateWidth)
        line += L' ' + Fit(r.regday.left(10), dateWidth);
    Put(y, 0, line, row == selected_ ? A_REVERSE : A_NORMAL);
}

void Picker::DrawPreview(int top, int height, int width)
{
    if (height <= 0)
        return;
    const int count = int(list_.Rows().size());
    if (count == 0)
        return;
    const qint64 rec = list_.Rows().at(selected_).rec;
    if (rec != previewRec_) {
        // One short statement when the selection moves.
        preview_.clear();
        list_.Note(rec, preview_);
        previewRec_ = rec;
    }
    const QString note = QString::fromUtf8(LfBytes(preview_));
    int y = top;
    for (QStringView line : QStringView(note).split(u'\n')) {
        if (y >= top + height)
            break;
        // Tabs to every fourth column, as the editor shows them.
        QString expanded;
        int column = 0;
        for (QChar c : line) {
            if (c == u'\t') {
                const int n = 4 - column % 4;
                expanded += QString(n, u' ');
                column += n;
            } else {
                expanded += c;
                ++column;
            }
        }
        Put(y++, 0, Fit(expanded, width, false));
    }
}

void Picker::Draw()
{
    erase();
    const int width = COLS;
    const int listHeight = ListHeight();
    const int count = int(list_.Rows().size());

    // The count (or what the reading is doing) at the right of the word.
    QString status;
    if (failed_)
        status = Msg("읽기 오류");
    else if (!list_.Complete())
        status = count > 0 ? Msg("%1+건").arg(count) : Msg("찾는 중");
    else
        status = Msg("%1건").arg(count);
    const QString prompt = Msg("찾기: ");
    const int statusWidth = std::min(Width(status), std::max(0, width - Width(prompt) - 2));
    Put(0, width - statusWidth, Fit(status, statusWidth));
    int promptWidth = 0;
    Put(0, 0, Fit(prompt, width, false, &promptWidth));
    const int wordColumns = std::max(0, width - promptWidth - statusWidth - 2);
    int wordWidth = 0;
    Put(0, promptWidth, Fit(Tail(state_.word, wordColumns), wordColumns, false, &wordWidth));

    for (int i = 0; i < listHeight && top_ + i < count; ++i)
        DrawRow(1 + i, top_ + i, width);
    if (failed_)
        Put(1, 0, Fit(list_.LastError(), width, false));
    else if (count == 0 && list_.Complete())
        Put(1, 0, Fit(Msg("찾은 레코드가 없습니다."), width, false));

    const int previewTop = 1 + listHeight + 1;
    if (previewTop <= LINES - 1) {
        move(previewTop - 1, 0);
        hline(ACS_HLINE, width);
        DrawPreview(previewTop, LINES - previewTop, width);
    }
    move(0, std::min(width - 1, promptWidth + wordWidth));
    refresh();
}

Picker::Key Picker::OnListKey(int kind, wint_t ch, Outcome *outcome)
{
    const int count = int(list_.Rows().size());
    const int page = std::max(1, ListHeight() - 1);
    if (kind == KEY_CODE_YES) {
        switch (ch) {
        case KEY_UP: Move(-1); break;
        case KEY_DOWN: Move(1); break;
        case KEY_PPAGE: Move(-page); break;
        case KEY_NPAGE: Move(page); break;
        case KEY_HOME: Move(-selected_); break;
        case KEY_END: Move(count); break;
        case KEY_BACKSPACE:
            if (!state_.word.isEmpty()) {
                // One whole character, a surrogate pair included.
                state_.word.chop(state_.word.size() >= 2 && state_.word.back().isLowSurrogate() ? 2 : 1);
                Restart();
            }
            break;
        case KEY_ENTER:
            if (count > 0) {
                *outcome = Outcome::Note;
                return Done;
            }
            break;
        case KEY_RESIZE: Move(0); break;
        default: break;
        }
        return Again;
    }
    switch (ch) {
    case L'\r':
    case L'\n':
        if (count > 0) {
            *outcome = Outcome::Note;
            return Done;
        }
        return Again;
    case L'\t':
        if (count > 0) {
            *outcome = Outcome::Title;
            return Done;
        }
        return Again;
    case 3: // Ctrl+C
        *outcome = Outcome::Cancel;
        return Done;
    case 27: {
        // Esc alone, or Alt with the key that follows at once.
        wint_t next = 0;
        timeout(AltDelayMs);
        const int k = get_wch(&next);
        if (k == OK && (next == L'\r' || next == L'\n')) {
            if (count > 0) {
                *outcome = Outcome::Title;
                return Done;
            }
            return Again;
        }
        if (k != ERR)
            unget_wch(wchar_t(next));
        *outcome = Outcome::Cancel;
        return Done;
    }
    case 21: // Ctrl+U
        if (!state_.word.isEmpty()) {
            state_.word.clear();
            Restart();
        }
        return Again;
    case 8:
    case 127: return OnListKey(KEY_CODE_YES, KEY_BACKSPACE, outcome);
    case 14: Move(1); return Again;  // Ctrl+N
    case 16: Move(-1); return Again; // Ctrl+P
    default:
        if (ch >= 0x20) {
            const char32_t c = char32_t(ch);
            state_.word += QString::fromUcs4(&c, 1);
            Restart();
        }
        return Again;
    }
}

Outcome Picker::Run(QByteArray *text)
{
    Restart();
    bool drawn = false;
    for (;;) {
        const bool more = !failed_ && !list_.Complete() && list_.Rows().size() < Wanted();
        if (!more && !drawn) {
            Draw();
            drawn = true;
        }
        timeout(more ? (busy_ ? BusyRetryMs : 0) : -1);
        wint_t ch = 0;
        const int kind = get_wch(&ch);
        if (kind == ERR) {
            if (more) {
                const PickList::Step step = list_.Read(Wanted() - int(list_.Rows().size()), SliceMs);
                busy_ = step == PickList::Step::Busy;
                failed_ = step == PickList::Step::Failed;
                Move(0);
                Draw();
                drawn = true;
            }
            continue;
        }
        drawn = false;
        Outcome outcome = Outcome::Cancel;
        if (OnListKey(kind, ch, &outcome) == Again)
            continue;
        if (outcome == Outcome::Cancel)
            return outcome;
        const qint64 rec = list_.Rows().at(selected_).rec;
        QByteArray bytes;
        if (!(outcome == Outcome::Note ? list_.Note(rec, bytes) : list_.Title(rec, bytes))) {
            // Deleted meanwhile, or the file is busy: the list says so.
            failed_ = true;
            continue;
        }
        *text = LfBytes(bytes);
        if (outcome == Outcome::Title)
            return outcome;
        // Placeholders are asked here, before anything is printed; a note
        // without them goes out byte for byte.
        const QString note = QString::fromUtf8(*text);
        const QList<Placeholders::Placeholder> found = Placeholders::Find(note);
        if (found.isEmpty())
            return outcome;
        if (const std::optional<QString> filled = FillIn(found, note)) {
            *text = filled->toUtf8();
            return outcome;
        }
    }
}

// A small form over the list: one line per name the program cannot fill
// itself (defaults filled in), Tab or Up/Down between them, Enter prints
// the filled note, Esc goes back to the list (nullopt).
std::optional<QString> Picker::FillIn(const QList<Placeholders::Placeholder> &found, const QString &note)
{
    // No clipboard on a terminal: {{clipboard}} is asked like any name.
    const Placeholders::Context context{std::nullopt, QDate::currentDate()};
    struct Field {
        Placeholders::Placeholder placeholder;
        QString value;
    };
    QList<Field> fields;
    for (const Placeholders::Placeholder &p : found) {
        const bool filledByProgram = p.builtIn && Placeholders::Fill(Placeholders::Compose(p.name), {}, context).Ok();
        if (!filledByProgram)
            fields.append({p, p.defaultValue});
    }
    const auto fill = [&] {
        QHash<QString, QString> values;
        for (const Field &f : fields) {
            // An empty line keeps the default's absence: such a name is
            // still missing.
            if (!f.value.isEmpty() || f.placeholder.hasDefault)
                values.insert(f.placeholder.name, f.value);
        }
        return Placeholders::Fill(note, values, context);
    };
    if (fields.isEmpty())
        return fill().text;

    int current = 0;
    QString problem;
    for (;;) {
        erase();
        const int width = COLS;
        Put(0, 0, Fit(Msg("자리 표시자 채우기: Enter 출력, Tab 다음 칸, Esc 목록"), width), A_REVERSE);
        const int room = std::max(1, LINES - 3);
        const int first = std::clamp(current - room + 1, 0, std::max(0, int(fields.size()) - room));
        int cursorY = 1, cursorX = 0;
        for (int i = first; i < fields.size() && i - first < room; ++i) {
            const int y = 1 + i - first;
            int nameWidth = 0;
            Put(y, 0, Fit(fields[i].placeholder.name + QStringLiteral(": "), width / 2, false, &nameWidth),
                i == current ? A_BOLD : A_NORMAL);
            const int valueColumns = std::max(1, width - nameWidth - 1);
            int valueWidth = 0;
            Put(y, nameWidth, Fit(Tail(fields[i].value, valueColumns), valueColumns, false, &valueWidth));
            if (i == current) {
                cursorY = y;
                cursorX = std::min(width - 1, nameWidth + valueWidth);
            }
        }
        if (!problem.isEmpty())
            Put(LINES - 1, 0, Fit(problem, width, false));
        move(cursorY, cursorX);
        refresh();

        timeout(-1);
        wint_t ch = 0;
        const int kind = get_wch(&ch);
        if (kind == ERR)
            continue;
        QString &value = fields[current].value;
        const int count = int(fields.size());
        if (kind == KEY_CODE_YES) {
            switch (ch) {
            case KEY_UP:
            case KEY_BTAB: current = (current + count - 1) % count; break;
            case KEY_DOWN: current = (current + 1) % count; break;
            case KEY_BACKSPACE: value.chop(value.size() >= 2 && value.back().isLowSurrogate() ? 2 : 1); break;
            case KEY_ENTER: {
                const Placeholders::Filled filled = fill();
                if (filled.Ok())
                    return filled.text;
                problem = Placeholders::MissingMessage(filled.missing);
                break;
            }
            default: break;
            }
            continue;
        }
        switch (ch) {
        case L'\t': current = (current + 1) % count; break;
        case L'\r':
        case L'\n': {
            const Placeholders::Filled filled = fill();
            if (filled.Ok())
                return filled.text;
            problem = Placeholders::MissingMessage(filled.missing);
            break;
        }
        case 3: // Ctrl+C: the whole picker ends
            ungetch(3);
            return std::nullopt;
        case 27: return std::nullopt;
        case 21: value.clear(); break;
        case 8:
        case 127: value.chop(value.size() >= 2 && value.back().isLowSurrogate() ? 2 : 1); break;
        default:
            if (ch >= 0x20) {
                const char32_t c = char32_t(ch);
                value += QString::fromUcs4(&c, 1);
            }
        }
    }
}

int run(Call &call)
{
    ListQueryState state;
    state.word = call.Arg(0);
    state.note = true;
    if (call.IsSet(In.name)) {
        const int status = ReadTargets(call.Value(In.name), state);
        if (status >= 0)
            return status;
    }
    state.langIndex = call.Row(LangOption, 0);
    state.platformIndex = call.Row(PlatformOption, 0);
    state.newestFirst = true;

    Terminal terminal;
    if (const QString why = terminal.Open(); !why.isEmpty()) {
        terminal.Close();
        return Fail(why, BadUsage);
    }
    SqliteDb *db = call.OpenDatabase();
    if (!db) {
        terminal.Close();
        return Failure;
    }
    PickList list(*db, call.DatabasePath());
    Picker picker(list, state);
    QByteArray text;
    const Outcome outcome = picker.Run(&text);
    terminal.Close();
    if (outcome == Outcome::Cancel)
        return Failure;
    // On a terminal the prompt that follows starts on a line of its own;
    // into a pipe or $(...) the text goes byte for byte.
    if (isatty(STDOUT_FILENO) && !text.endsWith('\n'))
        text += '\n';
    Out::Writer w(stdout);
    w.Add(text);
    if (!w.Flush())
        return OutputFailed();
    return Success;
}

} // namespace

extern const Command PickCommand{
    "pick",
    "터미널에서 낱말을 치며 골라 내용을 출력합니다",
    "낱말을 치는 대로 찾고 (제목, 요약, 내용; 최근 것부터) 고른 레코드의 내용을 표준 출력에 씁니다. "
    "화면은 터미널(/dev/tty)에 그리므로 $(scrivel-cli pick)과 파이프에서도 씁니다.\n"
    "키: 위/아래/PageUp/PageDown 이동, Enter 내용 출력, Alt+Enter 또는 Tab 제목 출력, "
    "Esc 또는 Ctrl+C 취소 (종료 상태 1), Ctrl+U 낱말 지우기.\n"
    "내용에 자리 표시자 {{이름}}이 있으면 출력하기 전에 값을 묻습니다.",
    arguments,
    options,
    Database::Read,
    run,
};

} // namespace Cli
