#include "BenchData.h"

#include "store/Statements.h"
#include "store/Vocabulary.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>
#include <QTimeZone>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace BenchData {

namespace {

// Bump when the generated content changes, so stale cache files are not used.
constexpr int GeneratorVersion = 2;
constexpr std::uint64_t Seed = 0x5C121BE1u;

// Small, portable generator: the same sequence on every compiler and library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int Range(int lo, int hi) { return lo + int(Next() % std::uint64_t(hi - lo + 1)); }
    bool Chance(int percent) { return int(Next() % 100) < percent; }
    template <typename T, size_t N> const T &Pick(const T (&a)[N]) { return a[Next() % N]; }

private:
    std::uint64_t s_;
};

const char *const AsciiWords[] = {
    "pipe",       "TListView", "DLL",       "API",      "Win32",   "COM",      "string",      "file",     "memory",
    "timer",      "registry",  "SQL",       "query",    "XML",     "HTTP",     "window",      "dialog",   "button",
    "grid",       "font",      "bitmap",    "service",  "process", "pointer",  "template",    "class",    "event",
    "handle",     "message",   "hook",      "unicode",  "ANSI",    "encoding", "tray",        "icon",     "printer",
    "serial",     "port",      "TCP",       "UDP",      "ADO",     "DataSet",  "ListBox",     "ComboBox", "how",
    "to",         "use",       "the",       "with",     "in",      "from",     "and",         "example",  "sample",
    "tip",        "convert",   "read",      "write",    "create",  "delete",   "get",         "set",      "list",
    "path",       "directory", "clipboard", "drag",     "drop",    "mutex",    "semaphore",   "callback", "STL",
    "vector",     "map",       "LINQ",      "delegate", "WinCE",   "PDA",      "JSP",         "PHP",      "ASP.NET",
    "JavaScript", "CSS",       "MySQL",     "SQLite",   "Oracle",  "cursor",   "transaction", "index",
};

const char *const KoreanWords[] = {
    "설정",         "방법",     "사용법", "파일",   "함수",   "예제",   "정리",     "문제",     "해결",
    "데이터베이스", "연결",     "스레드", "메모리", "처리",   "변환",   "문자열",   "출력",     "입력",
    "창",           "버튼",     "컨트롤", "이벤트", "오류",   "패킷",   "통신",     "서버",     "클라이언트",
    "레지스트리",   "폰트",     "그리드", "쿼리",   "트레이", "아이콘", "만들기",   "읽기",     "쓰기",
    "삭제",         "검색",     "정렬",   "한글",   "인코딩", "경로",   "디렉토리", "클립보드", "타이머",
    "서비스",       "프로세스", "포인터", "클래스", "에서",   "하는",   "관련",     "간단한",   "팁",
    "주의",         "사항",     "속도",   "개선",
};

const char *const ProseEn[] = {
    "This works only when the handle is still valid.",
    "Remember to free the buffer after the call returns.",
    "The same thing can be done with a timer and an event.",
    "Found this on a forum; it fixed the crash on exit.",
    "Do not call this from inside the callback.",
    "The pipe must be in blocking mode for this to work.",
    "Returns zero on success and the error code otherwise.",
    "Tested on Windows XP and Windows 7, both 32-bit.",
    "Note: the path must end with a backslash.",
    "See the sample below for the complete sequence.",
};

const char *const ProseKo[] = {
    "핸들이 유효할 때만 동작합니다.",
    "호출이 끝나면 버퍼를 반드시 해제해야 합니다.",
    "타이머와 이벤트를 써서 같은 일을 할 수 있습니다.",
    "포럼에서 찾은 방법인데 종료할 때 죽는 문제가 해결되었습니다.",
    "콜백 안에서는 이 함수를 부르면 안 됩니다.",
    "파이프가 블로킹 모드여야 제대로 동작합니다.",
    "성공하면 0을, 실패하면 오류 코드를 돌려줍니다.",
    "경로는 반드시 역슬래시로 끝나야 합니다.",
    "아래 예제에 전체 순서가 있습니다.",
    "한글 파일 이름에서는 인코딩을 먼저 확인할 것.",
};

const char *const CodeLines[] = {
    "#include <windows.h>",
    "#include <winsock2.h>",
    "int main(int argc, char *argv[])",
    "{",
    "}",
    "    HANDLE hPipe = CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, NULL);",
    "    if (hPipe == INVALID_HANDLE_VALUE) return false;",
    "    for (int i = 0; i < Count; ++i) {",
    "        Items->Add(IntToStr(i));",
    "    }",
    "    HANDLE hEvent = CreateEvent(NULL, TRUE, FALSE, NULL);",
    "    WaitForSingleObject(hEvent, INFINITE);",
    "    CloseHandle(hEvent);",
    "procedure TForm1.Button1Click(Sender: TObject);",
    "begin",
    "  ShowMessage('Hello, world');",
    "end;",
    "    string sql = \"SELECT * FROM info WHERE rec = \" + id;",
    "    var reader = cmd.ExecuteReader();",
    "    while (reader.Read()) Console.WriteLine(reader[0]);",
    "public static void main(String[] args) {",
    "    System.out.println(\"done\");",
    "    memset(&addr, 0, sizeof(addr));",
    "    addr.sin_port = htons(8080);",
    "    // read the whole file into memory",
    "    std::vector<char> buf(size);",
    "    fread(&buf[0], 1, size, fp);",
    "    return 0;",
    "Dim conn As New ADODB.Connection",
    "    conn.Open \"Provider=SQLOLEDB;Data Source=.\"",
};

// The lines of CodeLines that make up a C function, in the order LargeNote
// repeats them.
const int FunctionLines[] = {0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 24, 25, 26, 27, 4};

const char *const LongProse[] = {
    "Remember to free the buffer after the call returns; the handle stays valid until then.",
    "The pipe must be in blocking mode for this to work, see the sample above.",
    "호출이 끝나면 버퍼를 반드시 해제해야 합니다. 핸들이 유효할 때만 동작합니다.",
    "Found this on a forum; it fixed the crash on exit with the tray icon still shown.",
    "Tested on Windows XP and Windows 7, both 32-bit, with the same result every time.",
};

// The searched words appear only in the records of their topic, so each
// is in a known share of the rows: 'socket' and '소켓' are rare words (about
// 2% and 1.5% of the rows), 'thread' a common one (about 10%).
struct Topic {
    int perMille;         // share of the records
    const char *word;     // put into some titles
    const char *lines[3]; // one of them goes into the note
};
const Topic Topics[] = {
    {20,
     "socket",
     {"    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);",
      "The socket must be in blocking mode for this to work.", "    if (s == INVALID_SOCKET) return false;"}},
    {15,
     "소켓",
     {"소켓이 블로킹 모드여야 제대로 동작합니다.", "소켓을 닫기 전에 연결을 먼저 끊을 것.",
      "소켓 오류 코드를 확인합니다."}},
    {100,
     "thread",
     {"    HANDLE hThread = CreateThread(NULL, 0, ThreadProc, this, 0, &dwId);",
      "The same thing can be done with a thread and an event.", "    WaitForSingleObject(hThread, INFINITE);"}},
};

const char *const Hosts[] = {
    "http://www.codeproject.com/KB/",
    "http://msdn.microsoft.com/en-us/library/",
    "http://www.devpia.com/MAEUL/Contents/Detail.aspx?BoardID=",
    "http://blog.naver.com/",
    "http://www.experts-exchange.com/Programming/",
    "http://stackoverflow.com/questions/",
    "http://www.delphi.co.kr/zboard/view.php?id=",
    "http://cafe.daum.net/",
};

void AppendWord(Rng &rng, std::string &s, bool korean)
{
    const bool first = s.empty();
    if (!first)
        s += ' ';
    if (korean && (first || rng.Chance(55)))
        s += rng.Pick(KoreanWords);
    else
        s += rng.Pick(AsciiWords);
}

// Cuts s to at most maxChars characters (UTF-8 aware) and trims the end.
void CutToChars(std::string &s, int maxChars)
{
    int chars = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (chars == maxChars) {
            s.resize(i);
            break;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
}

int CharCount(const std::string &s)
{
    int n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string MakeLine(Rng &rng, int minChars, int maxChars, bool korean)
{
    const int target = rng.Range(minChars, maxChars);
    std::string s;
    while (CharCount(s) < target)
        AppendWord(rng, s, korean && (s.empty() || rng.Chance(60)));
    CutToChars(s, target);
    while (CharCount(s) < minChars)
        AppendWord(rng, s, false);
    return s;
}

std::string MakeNote(Rng &rng, bool korean, const Topic *topic)
{
    const int target = rng.Range(200, 4000);
    std::string s;
    while (CharCount(s) < target + 1) {
        if (!s.empty())
            s += "\r\n";
        const int kind = rng.Range(0, 9);
        if (kind < 3) {
            s += korean && rng.Chance(70) ? rng.Pick(ProseKo) : rng.Pick(ProseEn);
        } else if (kind == 3) {
            s += MakeLine(rng, 20, 90, korean);
        } else {
            const int block = rng.Range(2, 8);
            for (int i = 0; i < block; ++i) {
                if (i)
                    s += "\r\n";
                s += rng.Pick(CodeLines);
            }
        }
    }
    CutToChars(s, target);
    while (CharCount(s) < 200)
        s += " //";
    // After the cut, so that the topic's line is always there whole.
    if (topic) {
        const char *line = rng.Pick(topic->lines);
        const size_t at = s.find("\r\n", s.size() / 2);
        s.insert(at == std::string::npos ? s.size() : at, std::string("\r\n") + line);
    }
    return s;
}

QString CacheDir()
{
    return QStringLiteral("/tmp/scrivel-bench");
}

bool Exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "bench data: %s: %s\n", sql, err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

long long RowCount(const QString &path)
{
    sqlite3 *db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM info", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

bool Generate(const QString &path, int n)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "bench data: cannot create %s\n", qPrintable(path));
        sqlite3_close(db);
        return false;
    }
    bool ok = Exec(db, "PRAGMA journal_mode=OFF") && Exec(db, "PRAGMA synchronous=OFF") &&
        Exec(db, Statements::CreateInfoTable) && Exec(db, "BEGIN");
    sqlite3_stmt *ins = nullptr;
    if (ok && sqlite3_prepare_v2(db, Statements::InsertRecord, -1, &ins, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench data: %s\n", sqlite3_errmsg(db));
        ok = false;
    }

    Rng rng(Seed);
    QDateTime when(QDate(2009, 1, 13), QTime(3, 7, 39), QTimeZone::utc());
    auto bindText = [&](const char *name, const std::string &v) {
        sqlite3_bind_text(ins, sqlite3_bind_parameter_index(ins, name), v.data(), int(v.size()), SQLITE_TRANSIENT);
    };
    auto bindNull = [&](const char *name) { sqlite3_bind_null(ins, sqlite3_bind_parameter_index(ins, name)); };

    for (int i = 0; ok && i < n; ++i) {
        const bool korean = rng.Chance(40);
        const std::string lang = LangTable[rng.Range(1, LangRowCount - 1)].value;
        const std::string platform = PlatformTable[rng.Range(1, PlatformRowCount - 1)].value;
        const Topic *topic = nullptr;
        int roll = rng.Range(0, 999);
        for (const Topic &t : Topics) {
            if (!topic && roll < t.perMille)
                topic = &t;
            roll -= t.perMille;
        }
        std::string title = MakeLine(rng, 10, 80, korean);
        if (topic && rng.Chance(30)) {
            title = std::string(topic->word) + ' ' + title;
            CutToChars(title, 80);
        }
        when = when.addSecs(rng.Range(60, 7200));
        const std::string regday = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();

        bindText(":lang", lang);
        bindText(":platform", platform);
        bindText(":title", title);
        if (rng.Chance(33))
            bindNull(":summary");
        else
            bindText(":summary", MakeLine(rng, 10, 120, korean));
        bindText(":regday", regday);
        if (rng.Chance(50))
            bindText(":URL", std::string(rng.Pick(Hosts)) + std::to_string(rng.Range(1000, 999999)));
        else
            bindNull(":URL");
        bindText(":note", MakeNote(rng, korean, topic));

        if (sqlite3_step(ins) != SQLITE_DONE) {
            std::fprintf(stderr, "bench data: insert: %s\n", sqlite3_errmsg(db));
            ok = false;
        }
        sqlite3_reset(ins);
        sqlite3_clear_bindings(ins);
    }
    sqlite3_finalize(ins);
    ok = ok && Exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

} // namespace

QString EnsureDatabase(int n)
{
    QDir().mkpath(CacheDir());
    const QString path = QStringLiteral("%1/Scrivel-v%2-%3.rdb").arg(CacheDir()).arg(GeneratorVersion).arg(n);
    if (QFile::exists(path) && RowCount(path) == n)
        return path;

    std::fprintf(stderr, "generating %d records into %s ...\n", n, qPrintable(path));
    const QString tmp = path + QStringLiteral(".part");
    QFile::remove(tmp);
    if (!Generate(tmp, n)) {
        QFile::remove(tmp);
        return QString();
    }
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        std::fprintf(stderr, "bench data: cannot rename %s\n", qPrintable(tmp));
        return QString();
    }
    return path;
}

QString LargeNote(int bytes, int variant)
{
    constexpr int codeCount = int(sizeof FunctionLines / sizeof FunctionLines[0]);
    constexpr int proseCount = int(sizeof LongProse / sizeof LongProse[0]);
    QByteArray s;
    s.reserve(bytes + 256);
    s += "// variant " + QByteArray::number(variant);
    int i = variant;
    while (s.size() < bytes) {
        s += "\r\n";
        s += (i % 4 == 3) ? LongProse[i % proseCount] : CodeLines[FunctionLines[i % codeCount]];
        ++i;
    }
    return QString::fromUtf8(s);
}

} // namespace BenchData
