#include "platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QDir>

namespace DesktopOpen {

namespace {
std::function<void(const QString &)> &opener()
{
    static std::function<void(const QString &)> f;
    return f;
}
} // namespace

QUrl UrlForText(const QString &text)
{
    return QUrl::fromUserInput(text, QDir::currentPath());
}

void Open(const QString &text)
{
    if (opener()) {
        opener()(text);
        return;
    }
    const QUrl url = UrlForText(text);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void SetOpener(std::function<void(const QString &)> f)
{
    opener() = std::move(f);
}

} // namespace DesktopOpen
