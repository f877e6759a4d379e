// The program on a session bus of the test's own: its D-Bus interface
// through gdbus and through scrivel-cli; and the portal client for the
// global key against a stand-in of the desktop portal on that bus; and the
// sync rounds of the running program.
#include "TestSupport.h"

#include "platform/PortalPaste.h"
#include "platform/PortalShortcut.h"
#include "platform/ScrivelBusNames.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>

#include <sys/stat.h>

namespace {

using PortalEntry = QPair<QString, QVariantMap>;
using PortalList = QList<PortalEntry>;

} // namespace

Q_DECLARE_METATYPE(PortalEntry)

namespace {

// What every portal stand-in shares: its own connection to the test's bus
// under the portal's name, the Request objects its answers come through,
// the sessions it makes and the Closed signal.
class PortalBase : public QObject {
public:
    explicit PortalBase(const QString &address) : bus_(QDBusConnection::connectToBus(address, QStringLiteral("portal")))
    {}
    bool Start()
    {
        return bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
            bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    }
    // What the desktop does on its own.
    void EmitClosed(const QString &session)
    {
        QDBusMessage s = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                                    QStringLiteral("Closed"));
        s << QVariantMap();
        bus_.send(s);
    }

    QStringList sessions; // every session made

protected:
    static QString senderPart(const QDBusMessage &call)
    {
        QString s = call.service().mid(1);
        return s.replace(u'.', u'_');
    }
    // A session of the caller's, named by its token, answering Close.
    QString newSession(const QVariantMap &options, const QDBusMessage &call)
    {
        const QString session =
            QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                .arg(senderPart(call), options.value(QStringLiteral("session_handle_token")).toString());
        sessions << session;
        bus_.registerObject(session, QStringLiteral("org.freedesktop.portal.Session"), this,
                            QDBusConnection::ExportAllSlots);
        return session;
    }
    QDBusObjectPath respond(const QDBusMessage &call, const QVariantMap &options, uint code, const QVariantMap &results)
    {
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(senderPart(call), options.value(QStringLiteral("handle_token")).toString());
        QDBusMessage s = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                    QStringLiteral("Response"));
        s << code << results;
        bus_.send(s);
        return QDBusObjectPath(request);
    }

    QDBusConnection bus_;
};

// A stand-in of org.freedesktop.portal.GlobalShortcuts, enough of it for
// the client: sessions, binding (refusing the triggers in held), Close, and
// the Activated and Closed signals. It binds in BindShortcuts, as Plasma 6.1
// and GNOME do, or (atCreate) from CreateSession's options, as Plasma 5.27
// does; bindsNothing answers 0 with an empty list. It runs on a thread of
// its own, as the portal is another process.
class PortalStandIn : public PortalBase {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    using PortalBase::PortalBase;
    uint version() const { return 1; }

    // Read and written under the test's eyes only between calls.
    QStringList held;
    bool atCreate = false;
    bool bindsNothing = false;
    QString describeAs;   // the trigger_description given; the trigger itself when empty
    QStringList triggers; // every preferred trigger asked for ("id=TRIGGER")
    QStringList binds;    // every BindShortcuts called
    QStringList closed;   // every session closed by the client

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &call)
    {
        const QString session = newSession(options, call);
        QVariantMap results{{QStringLiteral("session_handle"), session}};
        if (atCreate) {
            const PortalList list = qdbus_cast<PortalList>(options.value(QStringLiteral("shortcuts")));
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bind(list)));
        }
        return respond(call, options, 0, results);
    }
    // The list's type spelt out: the bus matches a slot by its types' names.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<QPair<QString, QVariantMap>> &list,
                                  const QString &, const QVariantMap &options, const QDBusMessage &call)
    {
        binds << session.path();
        const PortalList bound = bind(list);
        if (bound.size() < list.size() && !bindsNothing)
            return respond(call, options, 2, {});
        return respond(call, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    }
    void Close(const QDBusMessage &call) { closed << call.path(); }

    // What the desktop does on its own.
    void EmitActivated(const QString &session, const QString &id, const QString &token)
    {
        QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                    QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                    QStringLiteral("Activated"));
        s << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1)
          << QVariantMap{{QStringLiteral("activation_token"), token}};
        bus_.send(s);
    }

private:
    // What the desktop binds of list: every key not held.
    PortalList bind(const PortalList &list)
    {
        PortalList bound;
        for (const PortalEntry &e : list) {
            const QString trigger = e.second.value(QStringLiteral("preferred_trigger")).toString();
            triggers << e.first + u'=' + trigger;
            if (bindsNothing || held.contains(trigger))
                continue;
            bound << PortalEntry{
                e.first,
                {{QStringLiteral("description"), e.second.value(QStringLiteral("description"))},
                 {QStringLiteral("trigger_description"), describeAs.isEmpty() ? trigger : describeAs}}};
        }
        return bound;
    }
};

// A stand-in of org.freedesktop.portal.RemoteDesktop, enough of it for the
// paste: sessions, SelectDevices, Start (refused when refuseStart; a new
// restore token each time, as the portal hands out), the keys sent, Close
// and the Closed signal. Every call is noted in calls, in order.
class RemoteDesktopStandIn : public PortalBase {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)
    Q_PROPERTY(uint version READ version)
public:
    using PortalBase::PortalBase;
    using PortalBase::Start; // the portal's own Start below is a D-Bus method
    uint availableDeviceTypes() const { return 7; }
    uint version() const { return 2; }

    bool refuseStart = false;
    QStringList calls;
    int starts = 0;

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &call)
    {
        calls << QStringLiteral("CreateSession");
        const QString session = newSession(options, call);
        return respond(call, options, 0, {{QStringLiteral("session_handle"), session}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath &session, const QVariantMap &options, const QDBusMessage &call)
    {
        calls << QStringLiteral("SelectDevices %1 types=%2 persist=%3 token=%4")
                     .arg(session.path() == sessions.value(sessions.size() - 1) ? QStringLiteral("session")
                                                                                : session.path())
                     .arg(options.value(QStringLiteral("types")).toUInt())
                     .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                     .arg(options.value(QStringLiteral("restore_token")).toString());
        return respond(call, options, 0, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options,
                          const QDBusMessage &call)
    {
        calls << QStringLiteral("Start");
        if (refuseStart)
            return respond(call, options, 1, {});
        return respond(call, options, 0,
                       {{QStringLiteral("devices"), 1u},
                        {QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(++starts)}});
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath &, const QVariantMap &, int keycode, uint state)
    {
        calls << QStringLiteral("%1:%2").arg(keycode).arg(state);
    }
    void Close(const QDBusMessage &call) { calls << QStringLiteral("Close ") + call.path(); }
};

// A stand-in on a thread of its own, for one test.
template <typename StandIn = PortalStandIn> struct StandInThread {
    QThread thread;
    StandIn *standIn;
    bool started = false;
    explicit StandInThread(const QString &address) : standIn(new StandIn(address))
    {
        standIn->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, standIn, &QObject::deleteLater);
        thread.start();
        QMetaObject::invokeMethod(
            standIn, [this]() { started = standIn->Start(); }, Qt::BlockingQueuedConnection);
    }
    ~StandInThread()
    {
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }
    template <typename F> void On(F f)
    {
        QMetaObject::invokeMethod(
            standIn, [&]() { f(standIn); }, Qt::BlockingQueuedConnection);
    }
};

} // namespace

class TestDBus : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QProcess bus_;
    QString address_;
    QProcessEnvironment env_;

    QString path(const QString &rel) const { return dir_.filePath(rel); }

    // Runs a tool to its end; its exit status and its stderr.
    int run(const QString &program, const QStringList &args, QString *err = nullptr,
            const QProcessEnvironment &env = {})
    {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? env_ : env);
        p.start(program, args);
        if (!p.waitForFinished(30000))
            return -1;
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int gdbus(const QStringList &methodAndArgs, QString *err = nullptr)
    {
        return run(QStringLiteral("gdbus"),
                   QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                               QString::fromLatin1(ScrivelBusNames::Service), QStringLiteral("--object-path"),
                               QString::fromLatin1(ScrivelBusNames::Path), QStringLiteral("--method"),
                               QString::fromLatin1(ScrivelBusNames::Interface) + u'.' + methodAndArgs.first()} +
                       methodAndArgs.mid(1),
                   err);
    }
    // The message; Qt's D-Bus module may add a warning of its own at exit.
    static QString firstLine(const QString &err) { return err.section(u'\n', 0, 0); }
    bool owned()
    {
        QDBusConnection c = QDBusConnection::connectToBus(address_, QStringLiteral("test"));
        return c.interface() && c.interface()->isServiceRegistered(QString::fromLatin1(ScrivelBusNames::Service));
    }

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<PortalEntry>();
        qDBusRegisterMetaType<PortalList>();
        QVERIFY(dir_.isValid());
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:path=") + path(QStringLiteral("bus"))});
        QVERIFY2(bus_.waitForStarted(), "dbus-daemon is not installed");
        QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), 10000);
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("HOME"), dir_.path());
        env_.insert(QStringLiteral("SCRIVEL_TEST_MESSAGE_LOG"), path(QStringLiteral("messages.log")));
        QVERIFY(QDir().mkpath(path(QStringLiteral("run"))));
        QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env_.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env_.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("test"));
        bus_.kill();
        bus_.waitForFinished();
    }

    // The running program answers every method, through gdbus and through
    // the command line; a record that does not exist is an error.
    void interfaceOfTheRunningProgram()
    {
        const QString folder = path(QStringLiteral("program folder"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(qEnvironmentVariable("SCRIVEL_EXE"), folder + QStringLiteral("/Scrivel")));
        QFile::setPermissions(folder + QStringLiteral("/Scrivel"),
                              QFile::permissions(qEnvironmentVariable("SCRIVEL_EXE")));
        QVERIFY(CreateInfoDb(folder + QStringLiteral("/Scrivel.rdb"),
                             {{"Java", "Linux", "thread pool", "s", "2024-01-01 10:00:00", QString(), "pool note"}}));
        QProcess program;
        program.setProcessEnvironment(env_);
        program.setWorkingDirectory(folder);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(folder + QStringLiteral("/Scrivel"));
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&program]() {
            program.kill();
            program.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(owned(), 20000);

        // The interface as the desktop and other tools see it.
        QDBusConnection c = QDBusConnection::connectToBus(address_, QStringLiteral("test"));
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            QString::fromLatin1(ScrivelBusNames::Service), QString::fromLatin1(ScrivelBusNames::Path),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        const QString xml = c.call(introspect).arguments().value(0).toString();
        for (const char *part :
             {"<interface name=\"io.github.scrivel.Scrivel\">", "<method name=\"ShowWindow\">",
              "<method name=\"QuickSearch\">\n      <arg name=\"word\" type=\"s\" direction=\"in\"/>",
              "<method name=\"ShowRecord\">\n      <arg name=\"rec\" type=\"x\" direction=\"in\"/>",
              "<arg name=\"platform_data\" type=\"a{sv}\" direction=\"in\"/>"})
            QVERIFY2(xml.contains(QString::fromLatin1(part)), qPrintable(xml));

        QString err;
        QCOMPARE(gdbus({QStringLiteral("ShowWindow")}, &err), 0);
        QCOMPARE(gdbus({QStringLiteral("QuickSearch"), QStringLiteral("pool")}, &err), 0);
        QCOMPARE(gdbus({QStringLiteral("QuickSearchWith"), QStringLiteral("pool"),
                        QStringLiteral("{'activation-token': <'token-1'>}")},
                       &err),
                 0);
        QCOMPARE(gdbus({QStringLiteral("ShowRecord"), QStringLiteral("1")}, &err), 0);
        QVERIFY(gdbus({QStringLiteral("ShowRecord"), QStringLiteral("99")}, &err) != 0);
        QVERIFY2(err.contains(QString::fromLatin1(ScrivelBusNames::NoSuchRecord)), qPrintable(err));

        const QString cli = qEnvironmentVariable("SCRIVEL_CLI");
        QCOMPARE(run(cli, {QStringLiteral("window")}, &err), 0);
        QCOMPARE(run(cli, {QStringLiteral("quick")}, &err), 0);
        QProcessEnvironment withToken = env_;
        withToken.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-2"));
        QCOMPARE(run(cli, {QStringLiteral("quick"), QStringLiteral("스레드")}, &err, withToken), 0);
        QCOMPARE(run(cli, {QStringLiteral("open"), QStringLiteral("1")}, &err), 0);
        QCOMPARE(run(cli, {QStringLiteral("open"), QStringLiteral("99")}, &err), 1);
        QCOMPARE(firstLine(err), QStringLiteral("레코드가 없습니다: 99"));
        QCOMPARE(run(cli, {QStringLiteral("open"), QStringLiteral("x")}, &err), 2);
        QVERIFY(!QFile::exists(path(QStringLiteral("messages.log")))); // no box on the way

        program.kill();
        program.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(!owned(), 10000);

        // With no program running the calls say so and start nothing.
        for (const QStringList &args : {QStringList{QStringLiteral("window")}, QStringList{QStringLiteral("quick")},
                                        QStringList{QStringLiteral("open"), QStringLiteral("1")}}) {
            QCOMPARE(run(cli, args, &err), 1);
            QCOMPARE(firstLine(err), QStringLiteral("스크리벨이 실행되어 있지 않습니다."));
        }
        QProcessEnvironment noBus = env_;
        noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + path(QStringLiteral("none")));
        QCOMPARE(run(cli, {QStringLiteral("quick")}, &err, noBus), 1);
        QCOMPARE(firstLine(err), QStringLiteral("스크리벨이 실행되어 있지 않습니다."));
        QVERIFY(!owned());
    }

    // Sync rounds of the running program (the test build, a minute of its
    // interval shortened to a second) with a second collection through one
    // bare repository: a record synced there arrives in a timed round;
    // scrivel-cli sync prints the program's answer; a program killed with
    // -9 while its round waits in git finishes the work after a start.
    void syncOfTheRunningProgram()
    {
        const QString folder = path(QStringLiteral("sync program"));
        const QString remote = path(QStringLiteral("remote.git"));
        const QString dbA = folder + QStringLiteral("/Scrivel.rdb");
        const QString dbB = path(QStringLiteral("other/Scrivel.rdb"));
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(path(QStringLiteral("other"))) &&
                QDir().mkpath(path(QStringLiteral("other run"))));
        QVERIFY(QFile::copy(qEnvironmentVariable("SCRIVEL_EXE"), folder + QStringLiteral("/Scrivel")));
        QFile::setPermissions(folder + QStringLiteral("/Scrivel"),
                              QFile::permissions(qEnvironmentVariable("SCRIVEL_EXE")));
        WriteAll(folder + QStringLiteral("/Scrivel.ini"), "[Sync]\nMinutes=1\n");
        QCOMPARE(run(QStringLiteral("git"),
                     {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), remote}),
                 0);
        QVERIFY(CreateInfoDb(dbA, {{"Java", "Linux", "a0", QString(), "2024-01-01 10:00:00", QString(), "n"}}));
        // The other computer: a lock folder of its own.
        QProcessEnvironment other = env_;
        QFile::setPermissions(path(QStringLiteral("other run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        other.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("other run")));
        const QString cli = qEnvironmentVariable("SCRIVEL_CLI");
        const auto onA = [&](const QStringList &args, QString *err = nullptr) {
            return run(cli, QStringList{QStringLiteral("--db"), dbA} + args, err);
        };
        const auto onB = [&](const QStringList &args, QString *err = nullptr) {
            return run(cli, QStringList{QStringLiteral("--db"), dbB} + args, err, other);
        };
        const auto titles = [](const QString &db) {
            return SqliteRows(db, QStringLiteral("SELECT title || '=' || note FROM info ORDER BY title, note"));
        };
        QString err;
        QCOMPARE(onA({QStringLiteral("sync"), QStringLiteral("init"), remote}, &err), 0);
        QCOMPARE(onB({QStringLiteral("sync"), QStringLiteral("init"), remote}, &err), 0);

        // A git that waits at the push while the file HOLD exists.
        const QString bin = path(QStringLiteral("slow git"));
        QVERIFY(QDir().mkpath(bin));
        WriteAll(bin + QStringLiteral("/git"),
                 "#!/bin/sh\n"
                 "for a; do\n"
                 "  if [ \"$a\" = push ] && [ -e \"$HOLD\" ]; then\n"
                 "    : >\"$HELD\"; while [ -e \"$HOLD\" ]; do sleep 0.1; done\n"
                 "  fi\n"
                 "done\n"
                 "exec \"$REAL_GIT\" \"$@\"\n");
        QFile::setPermissions(bin + QStringLiteral("/git"), QFile::ReadOwner | QFile::ExeOwner);
        const QString hold = path(QStringLiteral("hold")), held = path(QStringLiteral("held"));
        QProcessEnvironment programEnv = env_;
        programEnv.insert(QStringLiteral("SCRIVEL_TEST_SYNC_TIMING"), QStringLiteral("200,1000,1000"));
        programEnv.insert(QStringLiteral("REAL_GIT"), QStandardPaths::findExecutable(QStringLiteral("git")));
        programEnv.insert(QStringLiteral("PATH"), bin + u':' + env_.value(QStringLiteral("PATH")));
        programEnv.insert(QStringLiteral("HOLD"), hold);
        programEnv.insert(QStringLiteral("HELD"), held);
        QProcess program;
        const auto start = [&]() {
            program.setProcessEnvironment(programEnv);
            program.setWorkingDirectory(folder);
            program.setProcessChannelMode(QProcess::ForwardedChannels);
            program.start(folder + QStringLiteral("/Scrivel"));
            return program.waitForStarted() && QTest::qWaitFor([&]() { return owned(); }, 20000);
        };
        const auto stop = qScopeGuard([&]() {
            QFile::remove(hold);
            program.kill();
            program.waitForFinished();
        });
        QVERIFY(start());

        // A record synced on the other computer arrives within an interval.
        QVERIFY(SqliteExec(dbB, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('b1', 'n', 'r1')")));
        QCOMPARE(onB({QStringLiteral("sync")}, &err), 0);
        QTRY_VERIFY_WITH_TIMEOUT(titles(dbA).contains(QStringLiteral("b1=n")), 20000);

        // The command line asks the program and prints its answer.
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(cli, {QStringLiteral("--db"), dbA, QStringLiteral("sync")});
        QVERIFY(p.waitForFinished(60000));
        const QString answer = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
        QVERIFY2(answer.startsWith(QStringLiteral("보낸 변경: ")) && answer.contains(QStringLiteral("\n충돌: 0\n")),
                 qPrintable(answer));

        // Killed while its round waits in git's push.
        WriteAll(hold, "");
        QVERIFY(SqliteExec(dbA, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('a2', 'n', 'r2')")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(held), 20000);
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished());
        QFile::remove(hold);
        QTRY_VERIFY_WITH_TIMEOUT(!owned(), 10000);
        QVERIFY(start());
        // The next round sends the record; both collections end equal.
        QTRY_VERIFY_WITH_TIMEOUT(onB({QStringLiteral("sync")}) == 0 && titles(dbB).contains(QStringLiteral("a2=n")),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(titles(dbA), titles(dbB), 20000);
        QCOMPARE(titles(dbA), (QStringList{QStringLiteral("a0=n"), QStringLiteral("a2=n"), QStringLiteral("b1=n")}));
        QVERIFY(!QFile::exists(path(QStringLiteral("messages.log")))); // never a box
    }

    // The portal client against the two ways desktops bind: the result,
    // the key bound, the triggers asked for and whether BindShortcuts was
    // needed. One key, Ctrl+Alt+K unless the row says otherwise.
    void portalBinding_data()
    {
        QTest::addColumn<bool>("atCreate");
        QTest::addColumn<bool>("bindsNothing");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QString>("describeAs");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("bound");
        QTest::addColumn<int>("bindCalls");
        const int taken = int(GlobalShortcut::Result::Taken);
        const int held = int(GlobalShortcut::Result::Held);
        const int notBound = int(GlobalShortcut::Result::NotBound);
        const QString k = QStringLiteral("Ctrl+Alt+K");
        const QString kt = QStringLiteral("CTRL+ALT+k");
        QTest::newRow("BindShortcuts binds")
            << false << false << QStringList() << QString() << k << kt << taken << k << 1;
        QTest::newRow("CreateSession binds")
            << true << false << QStringList() << QString() << k << kt << taken << k << 0;
        QTest::newRow("answered 0, nothing bound")
            << false << true << QStringList() << QString() << k << kt << notBound << QString() << 1;
        QTest::newRow("refused") << false << false << QStringList{kt} << QString() << k << kt << held << QString() << 1;
        QTest::newRow("left out at CreateSession, refused at BindShortcuts")
            << true << false << QStringList{kt} << QString() << k << kt << held << QString() << 1;
        QTest::newRow("XKB key names") << true << false << QStringList() << QString() << QStringLiteral("Ctrl+Alt+PgUp")
                                       << QStringLiteral("CTRL+ALT+Page_Up") << taken << QStringLiteral("Ctrl+Alt+PgUp")
                                       << 0;
        QTest::newRow("the desktop binds another key")
            << true << false << QStringList() << QStringLiteral("Ctrl+Alt+PgUp") << k << kt << taken
            << QStringLiteral("Ctrl+Alt+PgUp") << 0;
    }
    void portalBinding()
    {
        QFETCH(bool, atCreate);
        QFETCH(bool, bindsNothing);
        QFETCH(QStringList, held);
        QFETCH(QString, describeAs);
        QFETCH(QString, key);
        QFETCH(QString, trigger);
        QFETCH(int, result);
        QFETCH(QString, bound);
        QFETCH(int, bindCalls);
        StandInThread portal(address_);
        QVERIFY(portal.started);
        portal.On([&](PortalStandIn *p) {
            p->atCreate = atCreate;
            p->bindsNothing = bindsNothing;
            p->held = held;
            p->describeAs = describeAs;
        });
        QDBusConnection client = QDBusConnection::connectToBus(address_, QStringLiteral("client"));
        auto disconnect = qScopeGuard([]() { QDBusConnection::disconnectFromBus(QStringLiteral("client")); });
        {
            PortalShortcut shortcut(client);
            shortcut.SetAnswerTimeout(5000);
            const QKeySequence asked(key);
            QCOMPARE(int(shortcut.Bind(GlobalShortcut::QuickSearch(asked))), result);
            QCOMPARE(shortcut.Bound(GlobalShortcut::QuickSearchId), QKeySequence(bound));
            QCOMPARE(shortcut.Asked(GlobalShortcut::QuickSearchId), asked);
            QStringList triggers, binds;
            portal.On([&](PortalStandIn *p) {
                triggers = p->triggers;
                binds = p->binds;
            });
            QCOMPARE(triggers.value(0), QStringLiteral("quick-search=") + trigger);
            QCOMPARE(binds.size(), bindCalls);
        }
    }

    // The portal client's life: one session, its token the same on every
    // run, holding every purpose's key; a refused key keeps the old one;
    // only its own session's activation counts, named by purpose; a session
    // the desktop closes is bound again; an empty key releases.
    void portalClient()
    {
        StandInThread portal(address_);
        QVERIFY(portal.started);
        QDBusConnection client = QDBusConnection::connectToBus(address_, QStringLiteral("client"));
        QVERIFY(PortalShortcut::Offered(client));
        const QKeySequence k(QStringLiteral("Ctrl+Alt+K"));
        const QKeySequence f5(QStringLiteral("Ctrl+Shift+F5"));
        const GlobalShortcut::Shortcut capture{QStringLiteral("capture"), QStringLiteral("캡처"),
                                               QKeySequence(Qt::Key_F9)};
        QStringList sessions, triggers, closed;
        auto look = [&]() {
            portal.On([&](PortalStandIn *p) {
                sessions = p->sessions;
                triggers = p->triggers;
                closed = p->closed;
            });
        };
        {
            PortalShortcut shortcut(client);
            shortcut.SetAnswerTimeout(5000);
            QSignalSpy activated(&shortcut, &GlobalShortcut::Activated);
            QVERIFY(shortcut.Available());

            const auto outcomes = shortcut.BindAll({GlobalShortcut::QuickSearch(k), capture});
            QCOMPARE(outcomes.value(GlobalShortcut::QuickSearchId).result, GlobalShortcut::Result::Taken);
            QCOMPARE(outcomes.value(QStringLiteral("capture")).result, GlobalShortcut::Result::Taken);
            QCOMPARE(shortcut.Bound(QStringLiteral("capture")), QKeySequence(Qt::Key_F9));
            look();
            QCOMPARE(triggers, (QStringList{QStringLiteral("quick-search=CTRL+ALT+k"), QStringLiteral("capture=F9")}));
            QCOMPARE(sessions.size(), 1);
            QVERIFY2(sessions.at(0).endsWith(u'/' + PortalShortcut::SessionToken()), qPrintable(sessions.at(0)));

            // A key the desktop refuses: the old key is bound again, beside
            // the other purpose's.
            portal.On([&](PortalStandIn *p) {
                p->held << QStringLiteral("CTRL+SHIFT+F5");
                p->triggers.clear();
            });
            QCOMPARE(shortcut.Bind(GlobalShortcut::QuickSearch(f5)), GlobalShortcut::Result::Held);
            QCOMPARE(shortcut.Bound(GlobalShortcut::QuickSearchId), k);
            QCOMPARE(shortcut.Bound(QStringLiteral("capture")), QKeySequence(Qt::Key_F9));
            look();
            QCOMPARE(triggers,
                     (QStringList{QStringLiteral("quick-search=CTRL+SHIFT+F5"), QStringLiteral("capture=F9"),
                                  QStringLiteral("quick-search=CTRL+ALT+k"), QStringLiteral("capture=F9")}));
            QCOMPARE(sessions.size(), 3);
            QVERIFY(closed.contains(sessions.at(0)) && closed.contains(sessions.at(1)));

            // Only our session's activation counts. Each session was made
            // with the same token: the old one is told apart by its sender.
            const QString current = sessions.last();
            portal.On([&](PortalStandIn *p) {
                p->EmitActivated(QStringLiteral("/org/freedesktop/portal/desktop/session/1_999/") +
                                     PortalShortcut::SessionToken(),
                                 QStringLiteral("quick-search"), QStringLiteral("other-client"));
                p->EmitActivated(current, QStringLiteral("unknown"), QStringLiteral("unknown"));
                p->EmitActivated(current, QStringLiteral("quick-search"), QStringLiteral("token-3"));
                p->EmitActivated(current, QStringLiteral("capture"), QStringLiteral("token-4"));
            });
            QTRY_COMPARE(activated.count(), 2);
            QTest::qWait(100);
            QCOMPARE(activated.count(), 2);
            QCOMPARE(activated.at(0), (QVariantList{QStringLiteral("quick-search"), QStringLiteral("token-3")}));
            QCOMPARE(activated.at(1), (QVariantList{QStringLiteral("capture"), QStringLiteral("token-4")}));

            // The desktop closes the session: a new one binds the same keys.
            portal.On([&](PortalStandIn *p) { p->EmitClosed(current); });
            QTRY_VERIFY_WITH_TIMEOUT(
                [&]() {
                    look();
                    return sessions.size() == 4;
                }(),
                5000);
            QTRY_COMPARE(shortcut.Bound(GlobalShortcut::QuickSearchId), k);
            QCOMPARE(shortcut.Bound(QStringLiteral("capture")), QKeySequence(Qt::Key_F9));

            // An empty key releases it; the other purpose stays.
            QCOMPARE(shortcut.Bind(GlobalShortcut::QuickSearch(QKeySequence())), GlobalShortcut::Result::Taken);
            QVERIFY(shortcut.Bound(GlobalShortcut::QuickSearchId).isEmpty());
            QCOMPARE(shortcut.Bound(QStringLiteral("capture")), QKeySequence(Qt::Key_F9));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        // The next run: the same token, so the desktop's record is the same.
        QDBusConnection again = QDBusConnection::connectToBus(address_, QStringLiteral("client2"));
        {
            PortalShortcut shortcut(again);
            shortcut.SetAnswerTimeout(5000);
            QCOMPARE(shortcut.Bind(GlobalShortcut::QuickSearch(k)), GlobalShortcut::Result::Taken);
            look();
            QVERIFY2(sessions.last().endsWith(u'/' + PortalShortcut::SessionToken()), qPrintable(sessions.last()));
            QVERIFY(sessions.last() != sessions.first());
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("client2"));
    }

    // The paste on GNOME and KDE Plasma, against a stand-in of the portal:
    // the calls in order (a keyboard, kept until revoked, with the restore
    // token kept from the last start), one paste key, the new token in the
    // cache folder for the user alone; one session for every paste of a
    // run; a refusal pastes nothing and forgets the token; a session the
    // desktop closes is started anew; a link in the token's place is
    // neither read nor replaced.
    void remoteDesktopPaste()
    {
        QTemporaryDir cache;
        const QString token = cache.filePath(QStringLiteral("Scrivel/remote-desktop.token"));
        QDBusConnection client = QDBusConnection::connectToBus(address_, QStringLiteral("paster"));
        StandInThread<RemoteDesktopStandIn> portal(address_);
        QVERIFY(portal.started);
        QVERIFY(PortalPaste::Offered(client));
        QStringList calls;
        QStringList sessions;
        auto look = [&]() {
            portal.On([&](RemoteDesktopStandIn *p) {
                calls = p->calls;
                sessions = p->sessions;
                p->calls.clear();
            });
            return calls;
        };
        // Shift+Insert: the key for a window that cannot be asked about.
        const QStringList key{QStringLiteral("42:1"), QStringLiteral("110:1"), QStringLiteral("110:0"),
                              QStringLiteral("42:0")};
        auto paste = [&](PortalPaste &way, bool expected) {
            QSignalSpy done(&way, &PasteInto::Finished);
            way.RememberTarget();
            way.Paste();
            if (!done.wait(5000) || done.size() != 1)
                return false;
            return done.at(0).at(0).toBool() == expected && (expected || !done.at(0).at(1).toString().isEmpty());
        };
        auto stored = [&]() { return QString::fromUtf8(ReadAll(token)); };
        {
            PortalPaste way(client, token);
            way.SetAnswerTimeout(5000);
            QVERIFY(way.Kind() == PasteInto::Way::Portal);
            QVERIFY(paste(way, true));
            QCOMPARE(look(),
                     QStringList({QStringLiteral("CreateSession"),
                                  QStringLiteral("SelectDevices session types=1 persist=2 token="),
                                  QStringLiteral("Start")}) +
                         key);
            QCOMPARE(stored(), QStringLiteral("token-1\n"));
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(token).constData(), &st) == 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
            // The next paste of the run: the same session.
            QVERIFY(paste(way, true));
            QCOMPARE(look(), key);
        }
        // The program ends: its session is closed.
        // Its session closed (the call arrives a moment later).
        auto ended = [&]() {
            QStringList got;
            (void)QTest::qWaitFor([&]() { return !(got += look()).isEmpty(); }, 5000);
            return got;
        };
        QCOMPARE(ended(), QStringList{QStringLiteral("Close ") + sessions.last()});
        // The next run offers the token kept, and keeps the new one.
        {
            PortalPaste way(client, token);
            way.SetAnswerTimeout(5000);
            QVERIFY(paste(way, true));
            QCOMPARE(look(),
                     QStringList({QStringLiteral("CreateSession"),
                                  QStringLiteral("SelectDevices session types=1 persist=2 token=token-1"),
                                  QStringLiteral("Start")}) +
                         key);
            QCOMPARE(stored(), QStringLiteral("token-2\n"));
            // The desktop closes the session: the next paste starts anew.
            const QString first = sessions.last();
            portal.On([&](RemoteDesktopStandIn *p) { p->EmitClosed(first); });
            QTest::qWait(200);
            QVERIFY(paste(way, true));
            QCOMPARE(look(),
                     QStringList({QStringLiteral("CreateSession"),
                                  QStringLiteral("SelectDevices session types=1 persist=2 token=token-2"),
                                  QStringLiteral("Start")}) +
                         key);
            QVERIFY(sessions.last() != first);
            QCOMPARE(stored(), QStringLiteral("token-3\n"));
        }
        QCOMPARE(ended(), QStringList{QStringLiteral("Close ") + sessions.last()});
        // The user says no: nothing is pasted, and the spent token goes.
        portal.On([](RemoteDesktopStandIn *p) { p->refuseStart = true; });
        {
            PortalPaste way(client, token);
            way.SetAnswerTimeout(5000);
            QVERIFY(paste(way, false));
            // No key, and the session closed.
            QStringList refused;
            (void)QTest::qWaitFor(
                [&]() { return (refused += look()).value(refused.size() - 1).startsWith(QStringLiteral("Close")); },
                5000);
            QCOMPARE(refused,
                     QStringList({QStringLiteral("CreateSession"),
                                  QStringLiteral("SelectDevices session types=1 persist=2 token=token-3"),
                                  QStringLiteral("Start"), QStringLiteral("Close ") + sessions.last()}));
            QVERIFY(!QFileInfo::exists(token));
        }
        portal.On([](RemoteDesktopStandIn *p) { p->refuseStart = false; });
        // A link planted in the token's place: not read, not replaced.
        const QString elsewhere = cache.filePath(QStringLiteral("elsewhere"));
        WriteAll(elsewhere, "secret\n");
        QVERIFY(QFile::link(elsewhere, token));
        {
            PortalPaste way(client, token);
            way.SetAnswerTimeout(5000);
            QVERIFY(paste(way, true));
            QCOMPARE(look().value(1), QStringLiteral("SelectDevices session types=1 persist=2 token="));
            QVERIFY(QFileInfo(token).isSymLink());
            QCOMPARE(ReadAll(elsewhere), QByteArray("secret\n"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("paster"));
    }
};

QTEST_MAIN(TestDBus)
#include "tst_dbus.moc"
