// export, import and backup: the collection to and from other files.
#include "cli/Command.h"
#include "cli/Output.h"
#include "exchange/Exchange.h"
#include "importers/Import.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/Backup.h"
#include "store/SearchIndex.h"
#include "store/Vocabulary.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace Cli {

namespace {

// Any value other than md or json, including an empty one, is refused in exportAll.
const Option Format{"format", "md: 레코드마다 Markdown 파일 하나 (기본), json: scrivel-export.json 하나", "형식", "md"};
const Option Force{"force", "있는 파일을 덮어씁니다", nullptr};
const Option *const exportOptions[] = {&Format, &Force};
const Argument exportArguments[] = {{"DIR", "내보낼 폴더 (없으면 만듭니다)", nullptr}};

// The format is checked before the database is opened. The counts go to stderr, and nothing is
// written to stdout.
int exportAll(Call &call)
{
    const QString kind = call.Value(Format.name);
    if (kind != QLatin1String("md") && kind != QLatin1String("json"))
        return Usage(Msg("알 수 없는 형식: %1 (md, json)").arg(kind));
    SqliteDb *db = call.OpenDatabase();
    if (!db)
        return Failure;
    const QString dir = call.Arg(0);
    Exchange::ExportResult result;
    const auto format = kind == QLatin1String("json") ? Exchange::Format::Json : Exchange::Format::Markdown;
    if (!Exchange::Export(*db, format, dir, call.IsSet(Force.name), &result))
        return Fail(result.error);
    Out::Err(Msg("레코드 %1개를 내보냈습니다: %2").arg(QString::number(result.count), dir));
    if (result.replaced)
        Out::Err(Msg("있던 파일 %1개를 덮어썼습니다.").arg(result.replaced));
    return Success;
}

const Option From{"from",
                  "원본의 형식: scrivel, masscode, joplin, markdown, cherrytree, snippetslab, pet, files "
                  "(없으면 내용으로 알아봅니다)",
                  "형식"};
const Option DryRun{"dry-run", "아무것도 쓰지 않고 무엇을 어떻게 추가할지 보여 줍니다", nullptr};
const Option AllowDuplicates{"allow-duplicates", "제목, 내용, 등록일이 같은 레코드가 있어도 추가합니다", nullptr};
const Option *const importOptions[] = {&From, &DryRun, &LangOption, &PlatformOption, &AllowDuplicates};
const Argument importArguments[] = {
    {"PATH", "export --format json이 만든 파일, 또는 다른 도구의 파일이나 폴더", nullptr}};

// A bar on stderr while the source is read, when stderr is a terminal. It
// is drawn only while no database lock is held.
class ProgressBar {
public:
    // When stderr is not a terminal, Callback returns an empty function, so nothing is drawn into
    // a redirected log.
    ProgressBar() : shown_(isatty(STDERR_FILENO)) {}
    // Clearing on destruction leaves the terminal line clean whichever path import returns by.
    ~ProgressBar() { Clear(); }
    std::function<void(int)> Callback()
    {
        if (!shown_)
            return {};
        // The lambda captures this, so the bar must outlive every call. import resets
        // options.progress before Store.
        return [this](int permille) { Draw(permille); };
    }
    // "\r" goes back to the first column and ESC[K erases to the end of the line. drawn_ -1 means
    // nothing is drawn, so a second Clear writes nothing.
    void Clear()
    {
        if (drawn_ >= 0)
            std::fputs("\r\033[K", stderr);
        drawn_ = -1;
    }

private:
    void Draw(int permille)
    {
        // permille runs 0 to 1000. 537 gives 53 percent, and 53*30/100 = 15 of the 30 cells are
        // '#'. The line is redrawn only when the whole percent changes.
        const int percent = std::clamp(permille / 10, 0, 100);
        if (percent == drawn_)
            return;
        drawn_ = percent;
        const int filled = percent * 30 / 100;
        const QByteArray bar = QByteArray(filled, '#') + QByteArray(30 - filled, '.');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.constData(), percent);
        std::fflush(stderr);
    }
    bool shown_;
    int drawn_ = -1;
};

int import(Call &call)
{
    const QString path = call.Arg(0);
    Import::Format format = Import::Format::Unknown;
    if (call.IsSet(From.name)) {
        format = Import::FormatFromName(call.Value(From.name));
        // The accepted names are listed from Import::FormatNames in the message.
        if (format == Import::Format::Unknown)
            return Usage(Msg("알 수 없는 형식: %1 (%2)")
                             .arg(call.Value(From.name), Import::FormatNames().join(QStringLiteral(", "))));
    }
    if (!QFileInfo::exists(path))
        return Fail(Msg("파일이 없습니다: %1").arg(path));
    if (format == Import::Format::Unknown) {
        QString error;
        // With no --from, the format comes from the source's content. A source that cannot be
        // recognised fails with Recognise's error.
        format = Import::Recognise(path, &error);
        if (format == Import::Format::Unknown)
            return Fail(error);
    }
    // Our own JSON is added as it is: no mapping, no cutting, no duplicate
    // check, so the options that steer those do not apply.
    if (format == Import::Format::Scrivel) {
        // Each of these options is refused if given with Scrivel's own JSON, whether the format
        // came from --from or from recognition.
        for (const Option *o : {&LangOption, &PlatformOption, &AllowDuplicates}) {
            if (call.IsSet(o->name))
                return Usage(Msg("--%1은 Scrivel의 JSON에는 쓰지 않습니다 (레코드를 있는 그대로 추가합니다).")
                                 .arg(QString::fromLatin1(o->name)));
        }
    }

    // The classes: --lang for records whose source names no language we
    // know, --platform (else the options' default) for every record.
    Main_CMain.LoadSettings();
    Import::Options options;
    options.format = format;
    // options.lang is set only when --lang is given. --platform falls back on the saved default
    // that LoadSettings loaded.
    if (call.IsSet(LangOption.name))
        options.lang = Vocabulary::LangValue(call.Row(LangOption, 0));
    options.platform = Vocabulary::PlatformValue(call.Row(PlatformOption, G_STRUCT.iPlatform));
    options.allowDuplicates = call.IsSet(AllowDuplicates.name);
    options.dryRun = call.IsSet(DryRun.name);

    Import::Report report;
    QString error;
    ProgressBar bar;
    options.progress = bar.Callback();
    if (options.dryRun) {
        // Duplicates are looked up in the collection when there is one.
        SqliteDb lookup;
        // The collection is opened read-only and only if it is an existing file, so a dry run
        // never creates it. With no file, Preview gets null.
        const bool present = !call.DatabasePath().isEmpty() && QFileInfo(call.DatabasePath()).isFile();
        if (present && !lookup.Open(call.DatabasePath(), SqliteDb::Mode::ReadOnly, BusyTimeoutMs))
            return Fail(Msg("데이터베이스를 열 수 없습니다: %1 (%2)").arg(call.DatabasePath(), lookup.LastError()));
        const bool ok = Import::Preview(present ? &lookup : nullptr, path, options, &report, &error);
        // The bar is cleared before anything else is printed, so the report does not start on the
        // bar's line.
        bar.Clear();
        if (!ok)
            return Fail(error);
        Print(Import::PreviewText(report, true));
        return Success;
    }

    // The source is checked whole before the database is opened, so a bad
    // source creates no file and takes no lock.
    const bool checked = Import::Preview(nullptr, path, options, &report, &error);
    // The source is previewed without a database, so the same progress bar covers reading it.
    bar.Clear();
    if (!checked) {
        Out::Err(error);
        return Fail(Msg("아무것도 추가하지 않았습니다."));
    }
    SqliteDb *db = call.OpenDatabase();
    if (!db)
        return Failure;
    // Store runs while the database is held, so the callback is dropped and no bar is drawn during
    // it.
    options.progress = {};
    const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(call.DatabasePath());
    options.index = index.get();
    if (!Import::Store(*db, path, options, &report, &error)) {
        Out::Err(error);
        return Fail(Msg("아무것도 추가하지 않았습니다."));
    }
    // The database is closed before the report is printed. The report goes to stdout and the count
    // to stderr.
    db->Close();
    Print(Import::PreviewText(report, false));
    Out::Err(Msg("레코드 %1개를 추가했습니다.").arg(report.records));
    return Success;
}

const Option *const backupOptions[] = {&Force};
const Argument backupArguments[] = {{"DEST", "사본 파일", nullptr}};

int backup(Call &call)
{
    const QString source = call.DatabasePath();
    const QString dest = QFileInfo(call.Arg(0)).absoluteFilePath();
    // Both sides are absolute paths, so a relative DEST that names the collection itself is still
    // refused.
    if (dest == QFileInfo(source).absoluteFilePath())
        return Fail(Msg("데이터베이스 자신에게 백업할 수 없습니다: %1").arg(dest));
    QString reason;
    // The busy timeout and --force go to Backup::Copy, which fills reason when it fails.
    if (!Backup::Copy(source, dest, call.IsSet(Force.name), BusyTimeoutMs, &reason))
        return Fail(reason);
    return Success;
}

} // namespace

extern const Command ExportCommand{
    "export",
    "모두 내보냅니다 (Markdown 또는 JSON)",
    "모든 레코드를 폴더로 내보냅니다.",
    exportArguments,
    exportOptions,
    Database::Read,
    exportAll,
};

extern const Command ImportCommand{
    "import",
    "JSON으로 내보낸 레코드나 다른 도구의 스니펫을 추가합니다",
    "JSON으로 내보낸 레코드, 또는 massCode, Joplin, Markdown 폴더, CherryTree, SnippetsLab, pet, 소스 파일 "
    "폴더의 스니펫을 한 번에 추가합니다. 잘못된 원본은 아무것도 추가하지 않습니다. --dry-run은 무엇을 어떻게 "
    "추가할지 먼저 보여 줍니다.",
    importArguments,
    importOptions,
    Database::Write,
    import,
};

extern const Command BackupCommand{
    "backup",
    "데이터베이스의 일관된 사본을 만듭니다",
    "SQLite의 온라인 백업으로 데이터베이스의 일관된 사본을 만듭니다. 창이 실행 중이어도 됩니다.",
    backupArguments,
    backupOptions,
    Database::Path,
    backup,
};

} // namespace Cli
