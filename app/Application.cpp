#include "app/Application.h"
#include "app/Messages.h"

#include <exception>

ScrivelApplication::ScrivelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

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
