// capture: the running program's capture key from the command line. The
// latest selection or copy (or the given text) becomes a new record in the
// main window's editor, not yet saved; "add" saves without a window.
#include "cli/Command.h"
#include "cli/Summon.h"
#include "platform/ActivationToken.h"

#include <QVariantMap>

namespace Cli {

namespace {

const Option FromClipboard{"clipboard", "클립보드의 내용을 씁니다", nullptr};
const Option FromSelection{"selection", "선택한 글(기본 선택 영역)을 씁니다", nullptr};
const Option Text{"text", "읽는 대신 이 글을 내용으로 씁니다", "글"};
const Option Title{"title", "제목 (없으면 내용의 첫 줄)", "제목"};
const Option Url{"url", "출처/URL (없으면 복사한 페이지의 주소)", "URL"};
const Option *const captureOptions[] = {&FromClipboard, &FromSelection, &Text, &Title, &Url};

int capture(Call &call)
{
    if (call.IsSet(FromClipboard.name) && call.IsSet(FromSelection.name))
        return Usage(Msg("--clipboard와 --selection은 함께 쓸 수 없습니다."));
    // The launcher's activation token lets a Wayland compositor give the
    // window the focus (and with it the clipboard).
    QVariantMap options = ActivationToken::FromLauncher();
    if (call.IsSet(FromClipboard.name))
        options.insert(QStringLiteral("source"), QStringLiteral("clipboard"));
    if (call.IsSet(FromSelection.name))
        options.insert(QStringLiteral("source"), QStringLiteral("selection"));
    for (const Option *o : {&Text, &Title, &Url}) {
        if (call.IsSet(o->name))
            options.insert(QString::fromLatin1(o->name), call.Value(o->name));
    }
    return CallProgram("Capture", {options});
}

} // namespace

extern const Command CaptureCommand{
    "capture",
    "선택하거나 복사한 글을 새 레코드로 창에 엽니다",
    "실행 중인 스크리벨의 주 창에, 방금 선택하거나 복사한 글로 채운 새 레코드를 엽니다(빠른 저장 단축키와 같습니다). "
    "브라우저에서 복사했으면 페이지 주소와 코드의 언어도 채웁니다. 등록을 눌러야 저장됩니다. 스크리벨이 실행되어 "
    "있지 않으면 실패합니다(시작하지 않습니다). 창 없이 저장하려면 add를 쓰세요.",
    {},
    captureOptions,
    Database::None,
    capture,
};

} // namespace Cli
