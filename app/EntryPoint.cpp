// The entry point: the run's session (the single-instance guard, the
// collection's place and the shared services), the application object, the
// main window and the event loop. The exit code is 0 on every path.
#include "app/Application.h"
#include "app/Main.h"
#include "app/Session.h"
#include "widgets/Messages.h"
#include "platform/GlobalShortcut.h"
#include "store/Backup.h"
#include "sync/Round.h"

#include <QDate>
#include <QFileInfo>

#include <exception>

int main(int argc, char **argv)
{
    Session session;
    // Only the number of arguments counts: with none, one instance at most.
    if (argc <= 1) {
        if (session.TakeInstanceLock() == InstanceLock::Result::AlreadyRunning) {
            QApplication app(argc, argv);
            // The title is not set yet: the box carries the program's name.
            Msg::PlainWithCaption(nullptr, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(),
                                  QString::fromUtf8("이미 실행되어 있습니다."));
            return 0;
        }
        // Any other failure to take the lock lets the start go on unguarded.
    }

    ScrivelApplication app(argc, argv);

    // The day's backup and the sync round are made when the user ends the program, never while
    // the session is ending. What decides is how the run really ended: a
    // log-off that was asked for and then cancelled does not count.
    bool endedByUser = false;
    try {
        session.Open();
        TFormMain FormMain(&session);
        QObject::connect(&FormMain, &TFormMain::ProgramEnded, &app, &ScrivelApplication::EndRun, Qt::QueuedConnection);
        // The quick search, its global key and the program's D-Bus service
        // are not part of the first screen: they follow its first paint.
        QObject::connect(&FormMain, &TFormMain::FirstPainted, &session, [&]() {
            session.StartQuickAccess(&FormMain, GlobalShortcut::ForSession());
            session.StartSync(&FormMain);
        });
        FormMain.show();
        app.exec();
        endedByUser = !app.EndedWithSession();
    } catch (const std::exception &e) {
        ShowException(&e);
    } catch (...) {
        ShowException(nullptr);
    }
    // The services end with the window, before the backup and the round.
    session.Close();
    if (endedByUser) {
        const QString db = session.CollectionPath();
        Backup::Daily(db, QDate::currentDate());
        // The collection's round through git, once the window is gone and
        // while the instance lock still keeps a new start out. A failure
        // loses nothing: the next round sends what this one could not.
        if (Sync::Configured(db)) {
            const Sync::Outcome o = Sync::Round(db);
            if (!o.ok)
                Msg::Warning(nullptr,
                             QString::fromUtf8("동기화하지 못했습니다: %1\n바뀐 내용은 다음 동기화 때 보냅니다.")
                                 .arg(o.message));
        }
    }
    session.ReleaseInstanceLock();
    return 0;
}
