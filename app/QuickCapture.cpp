#include "app/QuickCapture.h"
#include "app/Main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace {

// On Wayland: how long the window may take to get the focus, in steps.
constexpr int FocusWaitSteps = 30;
constexpr int FocusStepMs = 50;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

QuickCapture::QuickCapture(TFormMain *main) : main_(main) {}

QString QuickCapture::NothingMessage()
{
    return QStringLiteral("빠른 저장: 선택하거나 복사한 글이 없습니다.");
}

ClipCapture::Draft QuickCapture::Read(const CaptureRequest &request) const
{
    ClipCapture::Draft d;
    if (!request.text.isNull()) {
        d = ClipCapture::FromText(request.text);
    } else {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Without the primary selection (a Wayland compositor without its
        // protocol) the clipboard serves for both.
        const QMimeData *selection =
            clipboard->supportsSelection() ? clipboard->mimeData(QClipboard::Selection) : nullptr;
        d = ClipCapture::FromMime(clipboard->mimeData(QClipboard::Clipboard), selection, request.from);
    }
    if (d.Empty())
        return d;
    if (!request.title.isNull())
        d.title = request.title;
    if (!request.url.isNull())
        d.url = request.url;
    return d;
}

bool QuickCapture::Capture(const CaptureRequest &request)
{
    if (!main_)
        return false;
    if (request.text.isNull() && onWayland() && !main_->isActiveWindow()) {
        // A compositor gives the clipboard only to the focused client.
        const bool wasVisible = main_->isVisible();
        main_->ShowFromElsewhere(request.token);
        CaptureWhenFocused(request, wasVisible, FocusWaitSteps);
        return true;
    }
    const ClipCapture::Draft d = Read(request);
    if (d.Empty()) {
        main_->ShowNotice(NothingMessage());
        return false;
    }
    // The question about unsaved changes waits until the caller (a D-Bus
    // call) has had its answer.
    QTimer::singleShot(0, this, [this, d, token = request.token]() { Show(d, token); });
    return true;
}

void QuickCapture::CaptureWhenFocused(const CaptureRequest &request, bool wasVisible, int triesLeft)
{
    if (!main_)
        return;
    if (!main_->isActiveWindow() && triesLeft > 0) {
        QTimer::singleShot(FocusStepMs, this, [this, request, wasVisible, triesLeft]() {
            CaptureWhenFocused(request, wasVisible, triesLeft - 1);
        });
        return;
    }
    const ClipCapture::Draft d = Read(request);
    if (d.Empty()) {
        if (!wasVisible)
            main_->HideMainForm();
        main_->ShowNotice(NothingMessage());
        return;
    }
    Show(d, QString());
}

void QuickCapture::Show(const ClipCapture::Draft &draft, const QString &token)
{
    if (main_)
        main_->ShowCapture(draft, token);
}
