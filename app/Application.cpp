#include "app/Application.h"
#include "widgets/Fonts.h"
#include "widgets/Messages.h"
#include "widgets/Resources.h"

#include <QIcon>

#include <exception>

ScrivelApplication::ScrivelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Scrivel"));
    // The launcher scrivel.desktop: docks and Wayland compositors match the
    // window to it.
    setDesktopFileName(QStringLiteral("scrivel"));
    // The program lives on in the tray while its window is hidden; it ends
    // only when the main window reports that it closed for good.
    setQuitOnLastWindowClosed(false);
    InitResources();
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    setFont(Fonts::Ui(9));
}

void ShowException(const std::exception *e)
{
    Msg::Error(QApplication::activeWindow(), e ? QString::fromUtf8(e->what()) : QString());
}

bool ScrivelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowException(&e);
    } catch (...) {
        ShowException(nullptr);
    }
    return false;
}
