#pragma once
// The desktop's "open" action on a text the user typed: a web address,
// with or without a scheme, opens in the browser; an existing file opens in
// its program. Nothing is executed directly.
#include <QString>
#include <QUrl>
#include <functional>

namespace DesktopOpen {

// How the text is understood (relative paths against the current folder).
QUrl UrlForText(const QString &text);

// Asks the desktop to open the text; the outcome is not reported.
void Open(const QString &text);

// Tests replace the opener to see what it was given; an empty function
// restores the desktop's own.
void SetOpener(std::function<void(const QString &)> opener);

} // namespace DesktopOpen
