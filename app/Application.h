#pragma once
// The application object: name, icon, font and resources of the program.
// An exception thrown by any handler never crosses
// the event loop: it is shown in the standard error box and the program
// goes on with the next event.
#include <QApplication>

class ScrivelApplication : public QApplication {
    Q_OBJECT
public:
    ScrivelApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Shows an exception in the standard error box.
void ShowException(const std::exception *e);
