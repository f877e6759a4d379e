// Sync rounds while the window runs: a second collection ("the other
// computer", driven through scrivel-cli) and the window's collection share
// one bare repository. One window run checks the list and the editor after
// rounds asked for from the tray, a save during a round, unsaved edits
// against a change that arrives, the status panel and a failure's balloon.
#include "WindowSupport.h"
#include "app/Main.h"
#include "app/Session.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/RecordStore.h"
#include "sync/Background.h"
#include "widgets/NoteEditor.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Result of one command-line run. The code stays -1 when the process did not finish within the
// wait or did not exit normally. When the wait runs out, out and err also stay empty.
struct CliResult {
    int code = -1;
    QString out, err;
};

// Title prefix of the conflict record looked up below; the kept copy's note is also expected to
// start with it.
const QString Conflict = QString::fromUtf8("[충돌] ");

} // namespace

class TestSyncWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Working folder from before the window test moves it into A; cleanupTestCase puts it back.
    QString savedCwd_;

    QString path(const QString &rel) const { return dir_.filePath(rel); }
    QString remote() const { return path(QStringLiteral("remote.git")); }
    // Collection files of the window's side (A) and of the other computer (B), each in its own
    // folder under the temporary one.
    QString dbA() const { return path(QStringLiteral("A/Scrivel.rdb")); }
    QString dbB() const { return path(QStringLiteral("B/Scrivel.rdb")); }

    // Runs the program named by SCRIVEL_CLI on one collection with --db put before the arguments,
    // and waits up to 60 seconds; initTestCase has checked that the variable is set.
    CliResult cli(const QString &db, const QStringList &args)
    {
        QProcess p;
        p.start(qEnvironmentVariable("SCRIVEL_CLI"), QStringList{QStringLiteral("--db"), db} + args);
        CliResult r;
        // A process that did not finish (or never started) leaves code -1 and empty output.
        if (!p.waitForFinished(60000))
            return r;
        // A crash becomes -1, so callers comparing the code with 0 do not take it for success.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // The other computer changes its collection and syncs.
    bool otherSyncs(const QString &sql)
    {
        // The change is written straight into B's database first, so the sync that follows has
        // something to send.
        if (!SqliteExec(dbB(), sql))
            return false;
        const CliResult r = cli(dbB(), {QStringLiteral("sync")});
        // The error output goes to the test log, so a failed round shows its reason there.
        if (r.code != 0)
            qWarning("%s", qPrintable(r.err));
        return r.code == 0;
    }
    QString noteOf(const QString &db, const QString &title)
    {
        // The title is pasted into the SQL as it stands. A title with no row gives the default
        // value through value(0).
        return SqliteRows(db, QStringLiteral("SELECT note FROM info WHERE title='%1'").arg(title)).value(0);
    }
    qint64 recOf(const QString &db, const QString &title)
    {
        // Record number by title; a title with no row gives 0.
        return SqliteRows(db, QStringLiteral("SELECT rec FROM info WHERE title='%1'").arg(title)).value(0).toLongLong();
    }
    static int rowOf(TFormMain *w, qint64 rec)
    {
        // Linear scan from a record number to its row, -1 when the record is not listed. This way
        // the test does not depend on where a record sits in the list.
        for (int row = 0; row < w->Store()->ListModel()->rowCount(); ++row) {
            if (w->Store()->ListRec(row) == rec)
                return row;
        }
        return -1;
    }
    // "지금 동기화" from the tray, to the round's end.
    static bool trayRound(TFormMain *w)
    {
        // Returns false when the tray's sync action is hidden, when the trigger did not start a
        // round at once, or when the round or the list reload after it does not end within its
        // wait.
        Sync::Background *rounds = w->RunSession()->SyncRounds();
        if (!w->RunSession()->Tray()->SyncAction()->isVisible())
            return false;
        w->RunSession()->Tray()->SyncAction()->trigger();
        // Running() is read right after the trigger, so the round must have started synchronously.
        // The list reload is awaited too, so the list and the editor are settled on return.
        return rounds->Running() && QTest::qWaitFor([&] { return !rounds->Running(); }, 60000) &&
            QTest::qWaitFor([&] { return !w->Store()->ListLoading(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(!qEnvironmentVariable("SCRIVEL_CLI").isEmpty());
        savedCwd_ = QDir::currentPath();
        // The temporary folder is made owner-only before it also serves as XDG_RUNTIME_DIR, a
        // folder that is expected to be private to its owner.
        QVERIFY(QFile::setPermissions(dir_.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
        // HOME points into the temporary folder and the system git configuration is switched off,
        // so git settings of the machine running the test do not reach the rounds.
        qputenv("HOME", QFile::encodeName(dir_.path()));
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        // The tray is reported as available, so the tray's sync action used below exists;
        // cleanupTestCase clears the override with -1.
        TFormMain::SetTrayAvailableOverride(1);
    }
    void cleanupTestCase()
    {
        // The working folder, program folder and tray override are process-wide, so they are
        // restored here rather than per test.
        QDir::setCurrent(savedCwd_);
        CMain::SetProgramFolder(QString());
        TFormMain::SetTrayAvailableOverride(-1);
    }

    // The panel's words for each state.
    void panelText_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("text");
        using P = Sync::Background::Phase;
        // The phase is passed as an int. secondsAgo is subtracted from now, so -300 puts the last
        // round five minutes in the future.
        QTest::newRow("no round yet") << int(P::None) << 0 << QString();
        QTest::newRow("running") << int(P::Running) << 0 << QStringLiteral("동기화 중…");
        QTest::newRow("failed") << int(P::Failed) << 0 << QStringLiteral("동기화 실패");
        // The boundaries as traced: 59 s still reads as just now and 60 s as one minute. 3599 s
        // reads as 59 minutes, 10805 s as 3 hours and 172800 s as 2 days, and a round dated in the
        // future reads as just now.
        QTest::newRow("just now") << int(P::Done) << 59 << QStringLiteral("동기화: 방금");
        QTest::newRow("a minute") << int(P::Done) << 60 << QStringLiteral("동기화: 1분 전");
        QTest::newRow("minutes") << int(P::Done) << 59 * 60 + 59 << QStringLiteral("동기화: 59분 전");
        QTest::newRow("hours") << int(P::Done) << 3 * 3600 + 5 << QStringLiteral("동기화: 3시간 전");
        QTest::newRow("days") << int(P::Done) << 2 * 86400 << QStringLiteral("동기화: 2일 전");
        QTest::newRow("clock set back") << int(P::Done) << -300 << QStringLiteral("동기화: 방금");
    }
    void panelText()
    {
        QFETCH(int, phase);
        QFETCH(int, secondsAgo);
        QFETCH(QString, text);
        // One value of now serves both arguments, so the elapsed time is exactly secondsAgo
        // however long the test takes.
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(Sync::Background::PanelText(Sync::Background::Phase(phase), now.addSecs(-secondsAgo), now), text);
    }

    void roundsWhileTheWindowRuns()
    {
        // A and B hold the two collections; the bare repository both of them sync with is made by
        // the system git.
        QVERIFY(QDir().mkpath(path(QStringLiteral("A"))) && QDir().mkpath(path(QStringLiteral("B"))));
        QCOMPARE(QProcess::execute(QStringLiteral("git"),
                                   {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), remote()}),
                 0);
        QVERIFY(CreateInfoDb(dbA(),
                             {{"Java", "Linux", "x", QString(), "2024-01-01 10:00:00", QString(), "1"},
                              {"Java", "Linux", "z", QString(), "2024-01-03 10:00:00", QString(), "1"}}));
        // Both collections are joined to the same remote through the command line before the
        // window opens.
        QCOMPARE(cli(dbA(), {QStringLiteral("sync"), QStringLiteral("init"), remote()}).code, 0);
        QCOMPARE(cli(dbB(), {QStringLiteral("sync"), QStringLiteral("init"), remote()}).code, 0);

        CMain::SetProgramFolder(path(QStringLiteral("A")));
        QDir::setCurrent(path(QStringLiteral("A")));
        G_STRUCT = {};
        // Message boxes are recorded so the run can check, twice, that none appeared.
        MessageRecorder msgs;
        auto w = std::make_unique<TFormMain>();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(QTest::qWaitFor([&] { return !w->Store()->ListLoading(); }));
        // Only firstMs is changed; the other timing fields keep their defaults.
        Sync::Background::Timing t;
        t.firstMs = 3600000; // rounds only when asked, in this run
        Sync::Background::SetTiming(t);
        w->RunSession()->StartSync(w.get());
        Sync::Background *rounds = w->RunSession()->SyncRounds();
        QVERIFY(!w->SyncStatus->isVisibleTo(w.get())); // no round yet
        QVERIFY(w->RunSession()->Tray()->SyncAction()->isVisible());

        // A record added on the other computer appears in the list; the
        // current row stays on its record.
        const qint64 x = recOf(dbA(), QStringLiteral("x"));
        // x is made current before the round, so the check after it can show that the selection
        // followed the record and not the row number.
        w->DBGrid1->setCurrentIndex(w->Store()->ListModel()->index(rowOf(w.get(), x), 0));
        QVERIFY(otherSyncs(QStringLiteral("INSERT INTO info(title, note, regday) VALUES('y', '1', "
                                          "'2024-01-02 10:00:00')")));
        // The action is triggered directly rather than through trayRound, so the panel text can be
        // read while the round is still running.
        w->RunSession()->Tray()->SyncAction()->trigger();
        QCOMPARE(w->SyncStatus->text(), QStringLiteral("동기화 중…"));
        QVERIFY(QTest::qWaitFor([&] { return !rounds->Running() && !w->Store()->ListLoading(); }, 60000));
        // Three rows: x and z from A, plus y from B.
        QCOMPARE(w->Store()->ListModel()->rowCount(), 3);
        QVERIFY(rowOf(w.get(), recOf(dbA(), QStringLiteral("y"))) >= 0);
        // The current row is checked by record, so it must still be x after y has come in.
        QCOMPARE(w->Store()->ListRec(w->DBGrid1->CurrentRow()), x);
        QCOMPARE(w->SyncStatus->text(), QStringLiteral("동기화: 방금"));
        QVERIFY(w->SyncStatus->toolTip().startsWith(QStringLiteral("마지막 동기화: ")));

        // The record in the editor, unchanged there, shows the version that
        // arrived.
        w->DBGrid1->setCurrentIndex(w->Store()->ListModel()->index(rowOf(w.get(), x), 0));
        // x is loaded unedited before B changes it, so the round is free to replace what the
        // editor shows.
        w->LoadCurrentRecord();
        QVERIFY(otherSyncs(QStringLiteral("UPDATE info SET note='2' WHERE title='x'")));
        QVERIFY(trayRound(w.get()));
        QCOMPARE(w->SynEdit->NoteText(), QStringLiteral("2"));
        // The arrived note replaced the editor text without leaving an unsaved change, because the
        // editor had no edits of its own.
        QVERIFY(!w->HasUnsavedChanges());

        // Unsaved edits stay against a change that arrives; 수정 saves them
        // as the record and keeps the arrived version as a conflict record.
        w->SynEdit->SetNoteText(QStringLiteral("mine"));
        QVERIFY(otherSyncs(QStringLiteral("UPDATE info SET note='theirs' WHERE title='x'")));
        QVERIFY(trayRound(w.get()));
        QCOMPARE(w->SynEdit->NoteText(), QStringLiteral("mine"));
        // After the round the database holds B's note while the editor still holds the unsaved
        // one.
        QCOMPARE(noteOf(dbA(), QStringLiteral("x")), QStringLiteral("theirs"));
        w->BOkClick();
        QCOMPARE(noteOf(dbA(), QStringLiteral("x")), QStringLiteral("mine"));
        const QString copy = noteOf(dbA(), Conflict + QStringLiteral("x"));
        // The conflict copy's note must start with the prefix and end with the arrived note after
        // two CRLFs.
        QVERIFY2(copy.startsWith(Conflict) && copy.endsWith(QStringLiteral("\r\n\r\ntheirs")), qPrintable(copy));

        // A save during a round (git slowed down) succeeds and stays; the
        // round sends it with the next one.
        const QString slow = path(QStringLiteral("slow"));
        QVERIFY(QDir().mkpath(slow));
        // The wrapper git first on PATH sleeps one second when fetch is among its arguments and
        // then runs the real git, which makes the round last long enough for a save in its middle.
        WriteAll(slow + QStringLiteral("/git"),
                 "#!/bin/sh\nfor a; do [ \"$a\" = fetch ] && sleep 1; done\nexec \"$REAL_GIT\" \"$@\"\n");
        QVERIFY(QFile::setPermissions(slow + QStringLiteral("/git"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        // REAL_GIT is found before PATH changes, so the wrapper does not call itself.
        qputenv("REAL_GIT", QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("git"))));
        qputenv("PATH", QFile::encodeName(slow) + ':' + oldPath);
        QVERIFY(otherSyncs(QStringLiteral("UPDATE info SET note='z2' WHERE title='z'")));
        w->RunSession()->Tray()->SyncAction()->trigger();
        QVERIFY(rounds->Running());
        QTest::qWait(300);
        // After 300 ms the round is still running, so the save below falls within it.
        QVERIFY(rounds->Running());
        w->SynEdit->SetNoteText(QStringLiteral("during"));
        w->BOkClick();
        // The save has returned while the round is still running, so it did not wait for the round
        // to end.
        QVERIFY(rounds->Running());
        QVERIFY(QTest::qWaitFor([&] { return !rounds->Running(); }, 60000));
        // PATH is restored before any further git run.
        qputenv("PATH", oldPath);
        QCOMPARE(noteOf(dbA(), QStringLiteral("x")), QStringLiteral("during"));
        // The save stayed, and B's earlier change to z arrived in the same slowed round.
        QCOMPARE(noteOf(dbA(), QStringLiteral("z")), QStringLiteral("z2"));
        QVERIFY(trayRound(w.get()));
        QCOMPARE(cli(dbB(), {QStringLiteral("sync")}).code, 0);
        QCOMPARE(noteOf(dbB(), QStringLiteral("x")), QStringLiteral("during"));
        // After the next round sends A's save and B syncs, both collections hold the same title
        // and note pairs, the conflict copy included.
        QCOMPARE(SqliteRows(dbB(), QStringLiteral("SELECT title, note FROM info ORDER BY title, note")),
                 SqliteRows(dbA(), QStringLiteral("SELECT title, note FROM info ORDER BY title, note")));
        // No message box appeared in any of these rounds.
        QVERIFY2(msgs.shown.isEmpty(), qPrintable(msgs.texts().join(u'\n')));

        // A failure: the panel says so with the reason; the tray's request
        // is answered in the balloon, a background failure is told once.
        QVERIFY(QDir().rename(remote(), path(QStringLiteral("gone.git"))));
        // Balloons are counted from here, so earlier ones do not matter.
        const int balloons = w->LastBalloon().count;
        // trayRound still returns true: it reports that a round started and ended, not that it
        // succeeded.
        QVERIFY(trayRound(w.get()));
        QCOMPARE(w->SyncStatus->text(), QStringLiteral("동기화 실패"));
        QVERIFY(!w->SyncStatus->toolTip().isEmpty());
        QCOMPARE(w->LastBalloon().count, balloons + 1);
        // The failure started from the tray gives exactly one balloon, carrying the same reason as
        // the panel's tooltip.
        QCOMPARE(w->LastBalloon().text, w->SyncStatus->toolTip());
        // Two more failing rounds started with RunNow add only one balloon between them, taking
        // the count from balloons + 1 to balloons + 2.
        for (int i = 0; i < 2; ++i) {
            rounds->RunNow();
            QVERIFY(QTest::qWaitFor([&] { return !rounds->Running(); }, 60000));
        }
        QCOMPARE(w->LastBalloon().count, balloons + 2);
        // The failures were reported in the panel and balloons, not as message boxes.
        QVERIFY2(msgs.shown.isEmpty(), qPrintable(msgs.texts().join(u'\n')));
        QVERIFY(QDir().rename(path(QStringLiteral("gone.git")), remote()));
    }
};

// The full QTEST_MAIN is used here, unlike the GUI-less main, because this test shows a window.
QTEST_MAIN(TestSyncWindow)
#include "tst_syncwindow.moc"
