// The entry point: the single-instance guard, the application object, the
// main window and the event loop. The exit code is 0 on every path.
#include "app/Application.h"
#include "app/Main.h"
#include "app/QuickAccess.h"
#include "widgets/Messages.h"
#include "platform/InstanceLock.h"
#include "store/Backup.h"
#include "sync/Round.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <exception>

int main(int argc, char **argv)
{
    // Only the number of arguments counts: with none, one instance at most.
    InstanceLock lock;
    if (argc <= 1) {
        if (lock.Acquire(QString::fromLatin1(ProgramInstanceName)) == InstanceLock::Result::AlreadyRunning) {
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
        TFormMain FormMain;
        QObject::connect(&FormMain, &TFormMain::ProgramEnded, &app, &ScrivelApplication::EndRun, Qt::QueuedConnection);
        // The quick search, its global key and the program's D-Bus service,
        // over the collection the window opened.
        QuickAccess quick(&FormMain, QDir::current().absoluteFilePath(QStringLiteral("Scrivel.rdb")),
                          GlobalShortcut::ForSession());
        quick.RegisterOnBus();
        quick.BindStoredKey();
        FormMain.show();
        app.exec();
        endedByUser = !app.EndedWithSession();
    } catch (const std::exception &e) {
        ShowException(&e);
    } catch (...) {
        ShowException(nullptr);
    }
    if (endedByUser) {
        const QString db = QDir::current().absoluteFilePath(QStringLiteral("Scrivel.rdb"));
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
    lock.Release();
    return 0;
}
