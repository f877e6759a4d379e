// The options dialog: what it shows, what Ok, Cancel and the close box store,
// and the auto-start entry it adds and removes.
#include "WindowSupport.h"
#include "FileSizeLimit.h"

#include "platform/Registry.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "app/Option.h"
#include "app/Session.h"
#include "app/SyncSetup.h"
#include "sync/Background.h"
#include "platform/GlobalShortcut.h"
#include "settings/IniFile.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QString entryPath(const QString &xdg)
{
    return xdg + QStringLiteral("/autostart/Scrivel.desktop");
}

// A click on the radio's indicator, where a user would click.
void clickRadio(QRadioButton *rb)
{
    QTest::mouseClick(rb, Qt::LeftButton, {}, QPoint(6, rb->height() / 2));
}

int checkedCount(QRadioButton *const *radios, int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += radios[i]->isChecked() ? 1 : 0;
    return n;
}

int checkedNumber(QRadioButton *const *radios, int count)
{
    for (int i = 0; i < count; ++i) {
        if (radios[i]->isChecked())
            return i + 1;
    }
    return 0;
}

// A session's key binding that refuses the keys another program holds,
// answers some without binding them, and binds another key for some, as a
// desktop that keeps a key chosen in its own settings.
class FakeShortcut : public GlobalShortcut {
public:
    bool available = true;
    QList<QKeySequence> heldElsewhere;
    QList<QKeySequence> notBound;
    QHash<QKeySequence, QKeySequence> desktopsChoice;
    QList<QKeySequence> tried;
    bool Available() const override { return available; }
    QString ChangePlace() const override { return QStringLiteral("시스템 설정 → 단축키"); }

protected:
    QHash<QString, Outcome> BindList(const QList<Shortcut> &wanted, const QHash<QString, QKeySequence> &bound) override
    {
        QHash<QString, Outcome> out;
        for (const Shortcut &s : wanted) {
            tried << s.key;
            const QKeySequence old = bound.value(s.id);
            if (!available)
                out.insert(s.id, {s.key.isEmpty() ? Result::Taken : Result::Unavailable, QKeySequence()});
            else if (heldElsewhere.contains(s.key))
                out.insert(s.id, {Result::Held, old});
            else if (notBound.contains(s.key))
                out.insert(s.id, {Result::NotBound, old});
            else
                out.insert(s.id, {Result::Taken, desktopsChoice.value(s.key, s.key)});
        }
        return out;
    }
};

} // namespace

class TestOption : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> programDir;
    std::unique_ptr<QTemporaryDir> configDir;
    // The run's session over the program folder's collection, as the entry
    // point makes it.
    std::unique_ptr<Session> session;
    // The session's key binding, as a desktop that binds what it is asked.
    FakeShortcut &fakeKeys()
    {
        auto keys = std::make_unique<FakeShortcut>();
        FakeShortcut &ref = *keys;
        session->SetKeyBinding(std::move(keys));
        return ref;
    }
    QString iniPath() const { return programDir->filePath(QStringLiteral("Scrivel.ini")); }
    QString entry() const { return entryPath(configDir->path()); }

    // Loads the settings as the main window does at start and opens a dialog.
    std::unique_ptr<TFormOption> openDialog()
    {
        G_STRUCT = {};
        Main_CMain.LoadSettings();
        auto d = std::make_unique<TFormOption>(session.get());
        d->show();
        return d;
    }
    void writeIni(const QByteArray &content) { WriteAll(iniPath(), content); }
    void writeEntry()
    {
        Main_CMain.SetRegistryKey(RegistryRoot::CurrentUser, QString::fromLatin1(Registry::RunKeyPath));
        Main_CMain.WriteRegistryString(QStringLiteral("Scrivel"), QStringLiteral("/old/Scrivel"));
    }

private slots:
    void init()
    {
        programDir = std::make_unique<QTemporaryDir>();
        configDir = std::make_unique<QTemporaryDir>();
        QVERIFY(programDir->isValid() && configDir->isValid());
        CMain::SetProgramFolder(programDir->path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir->path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(configDir->filePath(QStringLiteral("share"))));
        G_STRUCT = {};
        session = std::make_unique<Session>();
        session->Open();
    }
    void cleanup()
    {
        session.reset();
        CMain::SetProgramFolder(QString());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        programDir.reset();
        configDir.reset();
    }

    void windowShape()
    {
        auto d = openDialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("옵션..."));
        // The original 532 x 331 grown by the quick-search key's row, the
        // capture key's row and the sync row under them (25 each, with the
        // spacing of 8 above each); nothing above these rows moved.
        QCOMPARE(d->size(), QSize(532, 430));
        QCOMPARE(d->PageControl1->geometry(), QRect(8, 8, 516, 282));
        QCOMPARE(d->dxButton1->geometry().top(), 298);
        const QWidget *row = d->findChild<QWidget *>(QStringLiteral("PanelQuickKey"));
        QVERIFY(row);
        QCOMPARE(row->geometry(), QRect(8, 331, 516, 25));
        QCOMPARE(d->LQuickKey->text(), QStringLiteral("빠른 찾기 단축키"));
        QCOMPARE(d->EditQuickKey->accessibleName(), QStringLiteral("빠른 찾기 단축키"));
        QCOMPARE(d->LQuickKey->buddy(), d->EditQuickKey);
        QVERIFY(!d->BClearQuickKey->accessibleName().isEmpty());
        const QWidget *captureRow = d->findChild<QWidget *>(QStringLiteral("PanelCaptureKey"));
        QVERIFY(captureRow);
        QCOMPARE(captureRow->geometry(), QRect(8, 364, 516, 25));
        QCOMPARE(d->LCaptureKey->text(), QStringLiteral("빠른 저장 단축키"));
        QCOMPARE(d->EditCaptureKey->accessibleName(), QStringLiteral("빠른 저장 단축키"));
        QCOMPARE(d->LCaptureKey->buddy(), d->EditCaptureKey);
        QCOMPARE(d->BClearCaptureKey->accessibleName(), QStringLiteral("빠른 저장 단축키 지우기"));
        const QWidget *syncRow = d->findChild<QWidget *>(QStringLiteral("PanelSync"));
        QVERIFY(syncRow);
        QCOMPARE(syncRow->geometry(), QRect(8, 397, 516, 25));
        QCOMPARE(d->LSync->text(), QStringLiteral("동기화"));
        QCOMPARE(d->LSync->buddy(), d->EditSyncRemote);
        QCOMPARE(d->LSyncMinutes->buddy(), d->SpinSyncMinutes);
        QCOMPARE(d->BSyncSetup->text(), QStringLiteral("설정…"));
        QVERIFY(d->EditQuickCommand->isVisible()); // the session binds no keys
        QCOMPARE(d->EditSyncRemote->geometry().left(), d->EditQuickCommand->geometry().left());
        // Each control of the row is seen whole, reached by Tab and named.
        for (QWidget *w : std::initializer_list<QWidget *>{d->EditSyncRemote, d->BSyncSetup, d->SpinSyncMinutes}) {
            QVERIFY2(w->isVisible() && w->geometry().right() < syncRow->width(), qPrintable(w->objectName()));
            QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
            QVERIFY2(w->focusPolicy() & Qt::TabFocus, qPrintable(w->objectName()));
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
        QVERIFY(d->SpinSyncMinutes->width() >= d->SpinSyncMinutes->sizeHint().width());
        // Not synced: no remote; the interval's default.
        QCOMPARE(d->EditSyncRemote->text(), QString());
        QCOMPARE(d->SpinSyncMinutes->text(), QStringLiteral("10분"));
        // The two key fields line up.
        QCOMPARE(d->EditCaptureKey->geometry().left(), d->EditQuickKey->geometry().left());
        QCOMPARE(d->minimumSize(), d->maximumSize());
        QVERIFY(!(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(d->windowFlags() & Qt::WindowCloseButtonHint);

        QCOMPARE(d->PageControl1->count(), 1);
        QCOMPARE(d->PageControl1->tabText(0), QStringLiteral(" 일반  "));
        QCOMPARE(d->CBAutoStart->objectName(), QStringLiteral("CBAutoStart"));
        QCOMPARE(d->CBAutoStart->text(), QStringLiteral("윈도우즈 기동시 프로그램 자동 시작함"));
        const QStringList groups = {QStringLiteral(" 기본 선택 (Default) "), QStringLiteral("언어별"),
                                    QStringLiteral("플랫폼별")};
        for (const QString &title : groups) {
            bool found = false;
            for (QGroupBox *g : d->findChildren<QGroupBox *>())
                found = found || g->title() == title;
            QVERIFY2(found, qPrintable(title));
        }
        // The language group lies inside the default group, above the platform group.
        QVERIFY(d->RBLang[0]->parentWidget()->parentWidget()->inherits("QGroupBox"));
        QVERIFY(d->RBLang[0]->mapTo(d.get(), QPoint()).y() < d->RBPlatform[0]->mapTo(d.get(), QPoint()).y());

        const QList<QPair<QPushButton *, QString>> buttons = {{d->dxButton1, QStringLiteral("Ok")},
                                                              {d->dxButton2, QStringLiteral("Cancel")}};
        for (const auto &[b, caption] : buttons) {
            QCOMPARE(b->text(), caption);
            QCOMPARE(b->size(), QSize(89, 25));
            QVERIFY(!b->isDefault());
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->icon().isNull());
            QCOMPARE(b->accessibleName(), caption);
        }
        // Ok at the bottom right, Cancel right of it, inside the client area.
        const QRect ok = d->dxButton1->geometry(), cancel = d->dxButton2->geometry();
        QVERIFY(ok.right() < cancel.left());
        QCOMPARE(ok.top(), cancel.top());
        QVERIFY(cancel.right() < 532 && cancel.bottom() < 331);
        QVERIFY(cancel.right() > 532 - 30 && cancel.bottom() > 331 - 30 - 33);
        QVERIFY(ok.top() > d->PageControl1->geometry().bottom());
    }

    // Captions from the class vocabulary; two rows filled column by column.
    void radioLayout_data()
    {
        QTest::addColumn<bool>("platform");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        const char *lang[] = {"C++Builder", "VC++", "Delphi", "C#", "VB", "Java", "웹 및 SQL", "기타"};
        const char *plat[] = {"Win32/64", "WinCE",      "WEB",       ".NET",   "Linux",
                              "DB",       "스마트장치", "UNIX 계열", "미분류", "기타"};
        for (int n = 1; n <= 8; ++n)
            QTest::addRow("RBLang%d", n) << false << n << QString::fromUtf8(lang[n - 1]) << (n + 1) / 2 << 2 - n % 2;
        for (int n = 1; n <= 10; ++n)
            QTest::addRow("RBPlatform%d", n) << true << n << QString::fromUtf8(plat[n - 1]) << (n + 1) / 2 << 2 - n % 2;
    }
    void radioLayout()
    {
        QFETCH(bool, platform);
        QFETCH(int, n);
        QFETCH(QString, caption);
        QFETCH(int, column);
        QFETCH(int, row);
        auto d = openDialog();
        QRadioButton *const *radios = platform ? d->RBPlatform : d->RBLang;
        const int count = platform ? TFormOption::PlatformCount : TFormOption::LangCount;
        QRadioButton *rb = radios[n - 1];
        QCOMPARE(rb->objectName(), QString::fromLatin1(platform ? "RBPlatform" : "RBLang") + QString::number(n));
        QCOMPARE(rb->text(), caption);
        QCOMPARE(rb->accessibleName(), caption);
        // Its caption is not cut off.
        QVERIFY2(rb->width() >= rb->sizeHint().width(), qPrintable(caption));
        QVERIFY(rb->isVisible());
        // Position against its neighbours: same column as its partner in the
        // other row, left of the next column, top row above the bottom row.
        const QPoint at = rb->geometry().topLeft();
        for (int m = 1; m <= count; ++m) {
            const QPoint other = radios[m - 1]->geometry().topLeft();
            const int otherColumn = (m + 1) / 2, otherRow = 2 - m % 2;
            if (otherColumn == column)
                QCOMPARE(other.x(), at.x());
            else
                QCOMPARE(other.x() < at.x(), otherColumn < column);
            if (otherRow == row)
                QCOMPARE(other.y(), at.y());
            else
                QCOMPARE(other.y() < at.y(), otherRow < row);
        }
    }

    // FormCreate selects the stored settings.
    void showsStoredSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("platform");
        QTest::newRow("no settings file") << QByteArray() << false << 1 << 1;
        QTest::newRow("stored values") << QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=3\niPlatform=7\n") << true
                                       << 3 << 7;
        QTest::newRow("last of each group") << QByteArray("[Data]\niLang=8\niPlatform=10\n") << false << 8 << 10;
        QTest::newRow("out of range gives the first")
            << QByteArray("[Control]\nAutoStart=0\n[Data]\niLang=9\niPlatform=0\n") << false << 1 << 1;
    }
    void showsStoredSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, autoStart);
        QFETCH(int, lang);
        QFETCH(int, platform);
        if (!ini.isNull())
            writeIni(ini);
        auto d = openDialog();
        QCOMPARE(d->CBAutoStart->isChecked(), autoStart);
        QCOMPARE(checkedCount(d->RBLang, 8), 1);
        QCOMPARE(checkedCount(d->RBPlatform, 10), 1);
        QCOMPARE(checkedNumber(d->RBLang, 8), lang);
        QCOMPARE(checkedNumber(d->RBPlatform, 10), platform);
        QCOMPARE(QFile::exists(iniPath()), !ini.isNull()); // opening writes nothing
    }

    // Numbers that name no radio leave the first one checked.
    void unknownNumbersKeepFirstRadio()
    {
        G_STRUCT = {};
        G_STRUCT.iLang = 0;
        G_STRUCT.iPlatform = 11;
        TFormOption d;
        QCOMPARE(checkedNumber(d.RBLang, 8), 1);
        QCOMPARE(checkedNumber(d.RBPlatform, 10), 1);
        QCOMPARE(checkedCount(d.RBLang, 8), 1);
        QCOMPARE(checkedCount(d.RBPlatform, 10), 1);
    }

    void exactlyOneCheckedPerGroup()
    {
        auto d = openDialog();
        const QList<QPair<QRadioButton *const *, int>> groups = {{d->RBLang, 8}, {d->RBPlatform, 10}};
        for (const auto &[radios, count] : groups) {
            for (int n : {count, 1, 3, 3, 2, count - 1}) {
                clickRadio(radios[n - 1]);
                QCOMPARE(checkedNumber(radios, count), n);
                QCOMPARE(checkedCount(radios, count), 1);
            }
            // Arrow keys move the choice inside the group.
            radios[0]->setFocus();
            QTest::keyClick(radios[0], Qt::Key_Right);
            QCOMPARE(checkedCount(radios, count), 1);
        }
        QCOMPARE(checkedCount(d->RBLang, 8), 1);
        QCOMPARE(checkedCount(d->RBPlatform, 10), 1);
    }

    // Ok stores the three keys; the auto-start entry is touched only when
    // the box differs from the setting.
    void okStoresSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("entryBefore");
        QTest::addColumn<bool>("box");
        QTest::addColumn<QByteArray>("expectedIni");
        QTest::addColumn<bool>("entryAfter");
        QTest::newRow("box untouched, no file")
            << QByteArray() << false << false << QByteArray("[Control]\nAutoStart=0\n[Data]\niLang=4\niPlatform=7\n")
            << false;
        QTest::newRow("box untouched, entry removed from outside")
            << QByteArray("[Control]\nAutoStart=1\n") << false << true
            << QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=4\niPlatform=7\n") << false;
        QTest::newRow("box untouched, entry kept")
            << QByteArray("[Control]\nAutoStart=1\n") << true << true
            << QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=4\niPlatform=7\n") << true;
        QTest::newRow("other lines survive")
            << QByteArray("; mine\r\n[Data]\r\niPlatform=2\r\nextra=x\r\n[Other]\r\nk=v\r\n") << false << false
            << QByteArray("; "
                          "mine\r\n[Data]\r\niPlatform=7\r\nextra=x\r\niLang=4\r\n[Other]\r\nk=v\r\n[Control]"
                          "\r\nAutoStart=0\r\n")
            << false;
        QTest::newRow("ticked") << QByteArray() << false << true
                                << QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=4\niPlatform=7\n") << true;
        QTest::newRow("cleared") << QByteArray("[Control]\nAutoStart=1\n") << true << false
                                 << QByteArray("[Control]\nAutoStart=0\n[Data]\niLang=4\niPlatform=7\n") << false;
        QTest::newRow("cleared, entry already missing")
            << QByteArray("[Control]\nAutoStart=1\n") << false << false
            << QByteArray("[Control]\nAutoStart=0\n[Data]\niLang=4\niPlatform=7\n") << false;
    }
    void okStoresSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, entryBefore);
        QFETCH(bool, box);
        QFETCH(QByteArray, expectedIni);
        QFETCH(bool, entryAfter);
        if (!ini.isNull())
            writeIni(ini);
        if (entryBefore)
            writeEntry();
        const QByteArray entryBytes = ReadAll(entry());
        MessageRecorder messages;

        auto d = openDialog();
        d->CBAutoStart->setChecked(box);
        clickRadio(d->RBLang[3]);
        clickRadio(d->RBPlatform[6]);
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);

        QVERIFY(messages.shown.isEmpty());
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(G_STRUCT.AutoStart, box);
        QCOMPARE(G_STRUCT.iLang, 4);
        QCOMPARE(G_STRUCT.iPlatform, 7);
        QCOMPARE(ReadAll(iniPath()), expectedIni);
        QCOMPARE(QFile::exists(entry()), entryAfter);
        if (entryAfter && entryBefore)
            QCOMPARE(ReadAll(entry()), entryBytes); // left alone
        if (entryAfter && !entryBefore) {
            // The entry starts this very program, without arguments.
            QCOMPARE(DesktopExecProgram(DesktopEntryValues(ReadAll(entry())).value(QStringLiteral("Exec"))),
                     QCoreApplication::applicationFilePath());
        }

        // The next opening shows what Ok stored.
        auto again = openDialog();
        QCOMPARE(again->CBAutoStart->isChecked(), box);
        QCOMPARE(checkedNumber(again->RBLang, 8), 4);
        QCOMPARE(checkedNumber(again->RBPlatform, 10), 7);
    }

    // The auto-start entry of a program whose path has blanks and other
    // characters the Exec key must quote: a copy of this test program in such
    // a folder ticks the box and checks its own entry.
    void entryForProgramInFolderWithBlanks()
    {
        if (qEnvironmentVariableIsSet("SCRIVEL_OPTION_CHILD"))
            QSKIP("runs in the parent test only");
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("내 프로그램 $HOME 100% \"x\""));
        QVERIFY(QDir().mkpath(folder));
        const QString copy = folder + QStringLiteral("/tst option");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeUser));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SCRIVEL_OPTION_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(copy, {QStringLiteral("okStoresSettings:ticked")});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestOption::okStoresSettings(ticked)"), out.constData());
        QVERIFY2(out.contains(" 0 failed, 0 skipped"), out.constData());
    }

    // Cancel and the title bar's close box store nothing.
    void cancelStoresNothing_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancelStoresNothing()
    {
        QFETCH(bool, closeBox);
        const QByteArray ini("[Control]\nAutoStart=0\n[Data]\niLang=2\niPlatform=3\n");
        writeIni(ini);
        MessageRecorder messages;
        auto d = openDialog();
        d->CBAutoStart->setChecked(true);
        clickRadio(d->RBLang[6]);
        clickRadio(d->RBPlatform[9]);
        if (closeBox)
            QVERIFY(d->close());
        else
            QTest::mouseClick(d->dxButton2, Qt::LeftButton);

        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(G_STRUCT.AutoStart, false);
        QCOMPARE(G_STRUCT.iLang, 2);
        QCOMPARE(G_STRUCT.iPlatform, 3);
        QCOMPARE(ReadAll(iniPath()), ini);
        QVERIFY(!QFile::exists(entry()));

        auto again = openDialog();
        QVERIFY(!again->CBAutoStart->isChecked());
        QCOMPARE(checkedNumber(again->RBLang, 8), 2);
        QCOMPARE(checkedNumber(again->RBPlatform, 10), 3);
    }

    // Esc does not cancel, and Enter presses no default button.
    void keysDoNotClose_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::newRow("Esc on the dialog") << QString() << int(Qt::Key_Escape);
        QTest::newRow("Esc on a radio") << QStringLiteral("RBLang2") << int(Qt::Key_Escape);
        QTest::newRow("Esc on Ok") << QStringLiteral("dxButton1") << int(Qt::Key_Escape);
        QTest::newRow("Enter on the check box") << QStringLiteral("CBAutoStart") << int(Qt::Key_Return);
        QTest::newRow("Enter on a radio") << QStringLiteral("RBPlatform5") << int(Qt::Key_Enter);
    }
    void keysDoNotClose()
    {
        QFETCH(QString, target);
        QFETCH(int, key);
        auto d = openDialog();
        QWidget *w = target.isEmpty() ? d.get() : d->findChild<QWidget *>(target);
        QVERIFY(w);
        w->setFocus();
        QTest::keyClick(w, Qt::Key(key));
        QVERIFY(d->isVisible());
        QCOMPARE(d->result(), 0);
        QVERIFY(!QFile::exists(iniPath()));
    }

    // The quick-search key: a changed key is tried first at Ok; one another
    // program holds, or one the desktop answers without binding, stores
    // nothing and keeps the dialog open with its message; another key the
    // desktop binds is shown, stored, and the row says where to change it;
    // where the session binds no keys the row shows the command to bind
    // instead.
    void keyRow_data()
    {
        QTest::addColumn<QString>("prefix");      // the row: "Quick" or "Capture"
        QTest::addColumn<QString>("stored");      // the key before, null: no such line
        QTest::addColumn<bool>("available");      // the session binds keys
        QTest::addColumn<QString>("typed");       // null: untouched, empty: cleared
        QTest::addColumn<QString>("desktop");     // held, nothing, or the key the desktop binds instead
        QTest::addColumn<QString>("message");     // null: none, the dialog closes
        QTest::addColumn<QString>("storedAfter"); // null: no such line
        QTest::addColumn<int>("binds");           // how often a key was tried
        const QString held = QStringLiteral("다른 프로그램이 이미 쓰고 있는 단축키입니다.");
        for (const QString &prefix : {QStringLiteral("Quick"), QStringLiteral("Capture")}) {
            QTest::addRow("%s: new key taken", qPrintable(prefix))
                << prefix << QString() << true << QStringLiteral("Ctrl+Alt+K") << QString() << QString()
                << QStringLiteral("Ctrl+Alt+K") << 1;
            QTest::addRow("%s: held by another program", qPrintable(prefix))
                << prefix << QString() << true << QStringLiteral("Ctrl+Alt+K") << QStringLiteral("held") << held
                << QString() << 1;
            QTest::addRow("%s: changed, held: the old key stays", qPrintable(prefix))
                << prefix << QStringLiteral("Meta+F5") << true << QStringLiteral("Ctrl+Alt+K") << QStringLiteral("held")
                << held << QStringLiteral("Meta+F5") << 1;
            QTest::addRow("%s: the desktop binds nothing", qPrintable(prefix))
                << prefix << QStringLiteral("Meta+F5") << true << QStringLiteral("Ctrl+Alt+K")
                << QStringLiteral("nothing") << QStringLiteral("데스크톱이 단축키를 지정하지 않았습니다.")
                << QStringLiteral("Meta+F5") << 1;
            QTest::addRow("%s: the desktop binds another key", qPrintable(prefix))
                << prefix << QString() << true << QStringLiteral("Ctrl+Alt+K") << QStringLiteral("Meta+F6") << QString()
                << QStringLiteral("Meta+F6") << 1;
            QTest::addRow("%s: cleared", qPrintable(prefix))
                << prefix << QStringLiteral("Ctrl+Alt+K") << true << QStringLiteral("") << QString() << QString()
                << QStringLiteral("") << 1;
            QTest::addRow("%s: unchanged: not tried again", qPrintable(prefix))
                << prefix << QStringLiteral("Ctrl+Alt+K") << true << QString() << QString() << QString()
                << QStringLiteral("Ctrl+Alt+K") << 0;
            QTest::addRow("%s: session binds no keys", qPrintable(prefix))
                << prefix << QStringLiteral("Ctrl+Alt+K") << false << QString() << QString() << QString()
                << QStringLiteral("Ctrl+Alt+K") << 0;
        }
    }
    void keyRow()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, stored);
        QFETCH(bool, available);
        QFETCH(QString, typed);
        QFETCH(QString, desktop);
        QFETCH(QString, message);
        QFETCH(QString, storedAfter);
        QFETCH(int, binds);
        const bool quick = prefix == QLatin1String("Quick");
        const QString iniKey = prefix + QStringLiteral("Key");
        QByteArray ini("[Control]\nAutoStart=0\n");
        if (!stored.isNull())
            ini += iniKey.toUtf8() + "=" + stored.toUtf8() + "\n";
        ini += "[Data]\niLang=2\niPlatform=3\n";
        writeIni(ini);
        FakeShortcut &shortcut = fakeKeys();
        shortcut.available = available;
        const QKeySequence typedKey = QKeySequence::fromString(typed, QKeySequence::PortableText);
        const bool other =
            !desktop.isEmpty() && desktop != QLatin1String("held") && desktop != QLatin1String("nothing");
        if (desktop == QLatin1String("held"))
            shortcut.heldElsewhere << typedKey;
        else if (desktop == QLatin1String("nothing"))
            shortcut.notBound << typedKey;
        else if (other)
            shortcut.desktopsChoice.insert(typedKey, QKeySequence::fromString(desktop, QKeySequence::PortableText));
        MessageRecorder messages;
        auto d = openDialog();
        auto *edit = d->findChild<QKeySequenceEdit *>(QStringLiteral("Edit") + iniKey);
        auto *clear = d->findChild<QPushButton *>(QStringLiteral("BClear") + iniKey);
        auto *command = d->findChild<QLineEdit *>(QStringLiteral("Edit") + prefix + QStringLiteral("Command"));
        auto *place = d->findChild<QLabel *>(QStringLiteral("L") + iniKey + QStringLiteral("Place"));
        QVERIFY(edit && clear && command && place);

        QCOMPARE(edit->isVisible(), available);
        QCOMPARE(clear->isVisible(), available);
        QCOMPARE(command->isVisible(), !available);
        QVERIFY(command->text().endsWith(quick ? QStringLiteral("scrivel-cli quick")
                                               : QStringLiteral("scrivel-cli capture")));
        QCOMPARE(edit->keySequence().toString(QKeySequence::PortableText), stored);
        QVERIFY(!place->isVisible());

        if (typed == QStringLiteral("Ctrl+Alt+K")) {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        } else if (!typed.isNull()) {
            QTest::mouseClick(clear, Qt::LeftButton);
        }
        clickRadio(d->RBLang[4]);
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);

        QCOMPARE(shortcut.tried.size(), binds);
        // Another key bound by the desktop keeps the dialog open to show it.
        QCOMPARE(!d->isVisible(), message.isNull() && !other);
        if (message.isNull()) {
            QVERIFY(messages.shown.isEmpty());
            QCOMPARE(IniFile::ReadString(iniPath(), QStringLiteral("Data"), QStringLiteral("iLang"), QString()),
                     QStringLiteral("5"));
        } else {
            QCOMPARE(messages.texts(), QStringList{message});
            QCOMPARE(ReadAll(iniPath()), ini); // nothing stored
            QCOMPARE(d->focusWidget(), edit);
        }
        QCOMPARE(place->isVisible(), other);
        if (other) {
            QCOMPARE(edit->keySequence().toString(QKeySequence::PortableText), desktop);
            QVERIFY2(place->text().contains(QStringLiteral("시스템 설정 → 단축키")), qPrintable(place->text()));
            // A second Ok closes it.
            QTest::mouseClick(d->dxButton1, Qt::LeftButton);
            QVERIFY(!d->isVisible());
            QCOMPARE(shortcut.tried.size(), binds);
        }
        bool found = false;
        IniFile::LookUp(ReadAll(iniPath()), QStringLiteral("Control"), iniKey, &found);
        QCOMPARE(found, !storedAfter.isNull());
        QCOMPARE((quick ? Main_CMain.LoadQuickKey() : Main_CMain.LoadCaptureKey()),
                 storedAfter.isNull() ? QString() : storedAfter);
        if (message.isNull() && available)
            QCOMPARE(shortcut.Bound(quick ? GlobalShortcut::QuickSearchId : GlobalShortcut::CaptureId)
                         .toString(QKeySequence::PortableText),
                     binds ? storedAfter : QString()); // an unchanged key is left as bound at start
    }

    // The two keys together: one key in both rows is refused before either
    // is tried; when the capture key is refused, the quick key just taken is
    // given back for the stored one, as nothing is stored.
    void bothKeyRows()
    {
        writeIni("[Control]\nAutoStart=0\n");
        FakeShortcut &shortcut = fakeKeys();
        shortcut.heldElsewhere << QKeySequence(Qt::Key_F8);
        MessageRecorder messages;
        auto d = openDialog();
        const QKeySequence k = QKeySequence::fromString(QStringLiteral("Ctrl+Alt+K"));
        d->EditQuickKey->setKeySequence(k);
        d->EditCaptureKey->setKeySequence(k);
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        QCOMPARE(messages.texts(),
                 QStringList{QStringLiteral("빠른 찾기 단축키와 같은 키입니다. 다른 키를 지정하세요.")});
        QVERIFY(shortcut.tried.isEmpty());
        QVERIFY(d->isVisible());
        QCOMPARE(d->focusWidget(), d->EditCaptureKey);

        d->EditCaptureKey->setKeySequence(QKeySequence(Qt::Key_F8));
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        QCOMPARE(messages.texts().value(1), QStringLiteral("다른 프로그램이 이미 쓰고 있는 단축키입니다."));
        QVERIFY(shortcut.Bound(GlobalShortcut::QuickSearchId).isEmpty());
        QVERIFY(shortcut.Bound(GlobalShortcut::CaptureId).isEmpty());
        QCOMPARE(ReadAll(iniPath()), QByteArray("[Control]\nAutoStart=0\n"));
        QCOMPARE(d->focusWidget(), d->EditCaptureKey);

        // Two free keys: both bound and stored.
        d->EditCaptureKey->setKeySequence(QKeySequence(Qt::Key_F9));
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(shortcut.Bound(GlobalShortcut::QuickSearchId), k);
        QCOMPARE(shortcut.Bound(GlobalShortcut::CaptureId), QKeySequence(Qt::Key_F9));
        QCOMPARE(Main_CMain.LoadQuickKey(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(Main_CMain.LoadCaptureKey(), QStringLiteral("F9"));
    }

    // A failed write of the settings file: the error box, the dialog stays
    // open, the old file stays whole and the fields already hold the new
    // values.
    void saveFailureKeepsDialogOpen_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("folder below a file") << false;
        QTest::newRow("file-size limit (as a full disk)") << true;
    }

    void saveFailureKeepsDialogOpen()
    {
        QFETCH(bool, sizeLimit);
        const QByteArray old("; mine\n[Control]\nAutoStart=0\n[Data]\niLang=2\niPlatform=2\n");
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit) {
            writeIni(old);
        } else {
            // A folder below a regular file cannot hold a file, not even for
            // root; the user's data folder, where such a program folder sends
            // its settings, is blocked the same way.
            const QString blocker = programDir->filePath(QStringLiteral("not-a-folder"));
            WriteAll(blocker, "x");
            CMain::SetProgramFolder(blocker + QStringLiteral("/sub"));
            qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        }
        MessageRecorder messages;

        auto d = openDialog();
        d->CBAutoStart->setChecked(true);
        clickRadio(d->RBLang[4]);
        clickRadio(d->RBPlatform[8]);
        if (sizeLimit)
            limit = std::make_unique<FileSizeLimit>();
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        limit.reset();

        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].kind, Msg::Kind::Error);
        QCOMPARE(messages.shown[0].owner, d.get());
        QVERIFY2(messages.shown[0].text.contains(QStringLiteral("Scrivel.ini")), qPrintable(messages.shown[0].text));
        QVERIFY(d->isVisible());
        QCOMPARE(d->result(), 0);
        QCOMPARE(G_STRUCT.AutoStart, false); // changes only once the writes succeed
        QCOMPARE(G_STRUCT.iLang, 5);
        QCOMPARE(G_STRUCT.iPlatform, 9);
        QVERIFY(!QFile::exists(entry())); // the failure ended Ok before the entry
        if (sizeLimit) {
            QCOMPARE(ReadAll(iniPath()), old);
            QCOMPARE(QDir(programDir->path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("Scrivel.ini")});
        }

        // Once the file can be written, a second Ok stores the values and,
        // the flag still differing, writes the entry: file and entry agree.
        CMain::SetProgramFolder(programDir->path());
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(G_STRUCT.AutoStart, true);
        QCOMPARE(ReadAll(iniPath()),
                 sizeLimit ? QByteArray("; mine\n[Control]\nAutoStart=1\n[Data]\niLang=5\niPlatform=9\n")
                           : QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=5\niPlatform=9\n"));
        QVERIFY(QFileInfo(entry()).isFile());
    }

    // A new key is bound only once it is stored: when the settings cannot be
    // written, the key bound before is bound again, and 취소 then leaves it
    // so; the file still names it.
    void failedSaveKeepsOldKeyBound()
    {
        const QByteArray old("[Control]\nAutoStart=0\nQuickKey=Meta+F5\n[Data]\niLang=2\niPlatform=2\n");
        writeIni(old);
        FakeShortcut &shortcut = fakeKeys();
        QCOMPARE(shortcut.Bind(GlobalShortcut::QuickSearch(QKeySequence(QStringLiteral("Meta+F5")))),
                 GlobalShortcut::Result::Taken);
        MessageRecorder messages;
        auto d = openDialog();
        d->EditQuickKey->setFocus();
        QTest::keyClick(d->EditQuickKey, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        clickRadio(d->RBLang[4]);
        {
            FileSizeLimit limit;
            QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        }
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].kind, Msg::Kind::Error);
        QVERIFY(d->isVisible());
        QCOMPARE(shortcut.Bound(GlobalShortcut::QuickSearchId).toString(QKeySequence::PortableText),
                 QStringLiteral("Meta+F5"));
        QTest::mouseClick(d->dxButton2, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(shortcut.Bound(GlobalShortcut::QuickSearchId).toString(QKeySequence::PortableText),
                 QStringLiteral("Meta+F5"));
        QCOMPARE(ReadAll(iniPath()), old);
    }

    // A failed write of the auto-start entry, or of the folder that holds
    // it, is reported the same way. The flag keeps its old value, so a
    // second Ok once the entry can be written still writes it: the file and
    // the entry agree.
    void entryFailureKeepsDialogOpen_data()
    {
        QTest::addColumn<QString>("blocker"); // relative to the config folder
        QTest::newRow("a folder where the entry belongs") << QStringLiteral("autostart/Scrivel.desktop");
        QTest::newRow("a file where the autostart folder belongs") << QStringLiteral("autostart");
    }
    void entryFailureKeepsDialogOpen()
    {
        QFETCH(QString, blocker);
        const QString blockerPath = configDir->filePath(blocker);
        if (blocker.endsWith(u".desktop"))
            QVERIFY(QDir().mkpath(blockerPath));
        else
            WriteAll(blockerPath, "x");
        MessageRecorder messages;
        auto d = openDialog();
        d->CBAutoStart->setChecked(true);
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].kind, Msg::Kind::Error);
        QCOMPARE(messages.shown[0].owner, d.get());
        QVERIFY2(messages.shown[0].text.contains(entry()), qPrintable(messages.shown[0].text));
        QVERIFY(d->isVisible());
        QCOMPARE(d->result(), 0);
        QCOMPARE(G_STRUCT.AutoStart, false);
        QCOMPARE(ReadAll(iniPath()), QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=1\niPlatform=1\n"));
        QVERIFY(!QFileInfo(entry()).isFile());

        QVERIFY(QFileInfo(blockerPath).isDir() ? QDir(blockerPath).removeRecursively() : QFile::remove(blockerPath));
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(G_STRUCT.AutoStart, true);
        QCOMPARE(ReadAll(iniPath()), QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=1\niPlatform=1\n"));
        QVERIFY(QFileInfo(entry()).isFile());
    }

    // The interval: shown as stored, written at Ok through the settings
    // file's own writer only when it changed (every other line stays as
    // it was), and off at 0.
    void syncMinutesStored_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("typed"); // -1: left as shown
        QTest::addColumn<QByteArray>("expectedIni");
        const QByteArray mine("; mine\r\n[Sync]\r\nMinutes=30\r\nRemote=x\r\n[Other]\r\nk=v\r\n");
        QTest::newRow("unchanged default writes no key")
            << QByteArray("[Control]\nAutoStart=0\n[Data]\niLang=1\niPlatform=1\n") << QStringLiteral("10분") << -1
            << QByteArray("[Control]\nAutoStart=0\n[Data]\niLang=1\niPlatform=1\n");
        QTest::newRow("off, other lines kept")
            << mine << QStringLiteral("30분") << 0
            << QByteArray("; mine\r\n[Sync]\r\nMinutes=0\r\nRemote=x\r\n[Other]\r\nk=v\r\n[Control]\r\n"
                          "AutoStart=0\r\n[Data]\r\niLang=1\r\niPlatform=1\r\n");
        QTest::newRow("new section")
            << QByteArray("[Control]\nAutoStart=0\n") << QStringLiteral("10분") << 3
            << QByteArray("[Control]\nAutoStart=0\n[Data]\niLang=1\niPlatform=1\n[Sync]\nMinutes=3\n");
        QTest::newRow("off shows as off") << QByteArray("[Sync]\nMinutes=0\n") << QStringLiteral("끔") << -1
                                          << QByteArray("[Sync]\nMinutes=0\n[Control]\nAutoStart=0\n[Data]\niLang="
                                                        "1\niPlatform=1\n");
    }
    void syncMinutesStored()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, shown);
        QFETCH(int, typed);
        QFETCH(QByteArray, expectedIni);
        writeIni(ini);
        MessageRecorder messages;
        auto d = openDialog();
        QCOMPARE(d->SpinSyncMinutes->text(), shown);
        if (typed >= 0) {
            d->SpinSyncMinutes->setFocus();
            d->SpinSyncMinutes->selectAll();
            QTest::keyClicks(d->SpinSyncMinutes, QString::number(typed));
            QTest::keyClick(d->SpinSyncMinutes, Qt::Key_Tab);
        }
        QTest::mouseClick(d->dxButton1, Qt::LeftButton);
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(!d->isVisible());
        QCOMPARE(ReadAll(iniPath()), expectedIni);
        if (typed >= 0) {
            QCOMPARE(Main_CMain.LoadSyncMinutes(), typed);
            QCOMPARE(session->SyncRounds()->IntervalMinutes(), typed); // the running rounds follow it
        }
    }

    // "설정…" sets sync up in the background and says the outcome: a bare
    // repository is set up and its address shown; an address git cannot
    // reach is refused with git's reason and changes nothing, and the
    // address stays to be mended. 취소 while git waits on the network stops
    // the set-up at once and leaves nothing; the options dialog does not
    // close meanwhile.
    void syncSetUp_data()
    {
        QTest::addColumn<QString>("remote");  // relative to the program folder when no address
        QTest::addColumn<QString>("message"); // how the box starts; empty: no box
        QTest::addColumn<QString>("reason");  // what it says further (git's reason)
        QTest::newRow("bare repository") << QStringLiteral("remote.git") << QStringLiteral("동기화를 설정했습니다: ")
                                         << QStringLiteral("보낸 변경: 추가 0");
        QTest::newRow("no repository there")
            << QStringLiteral("missing.git") << QStringLiteral("동기화를 설정하지 못했습니다: git fetch 실패: ")
            << QStringLiteral("missing.git");
        QTest::newRow("taken for an option")
            << QStringLiteral("-oProxyCommand=true") << QStringLiteral("동기화를 설정하지 못했습니다: ")
            << QStringLiteral("원격 저장소 주소가 올바르지 않습니다: -oProxyCommand=true");
        QTest::newRow("cancelled while ssh waits")
            << QStringLiteral("me@host.invalid:notes.git") << QString() << QString();
    }
    void syncSetUp()
    {
        QFETCH(QString, remote);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        const bool good = remote == QLatin1String("remote.git");
        const bool cancel = message.isEmpty();
        if (remote.endsWith(QLatin1String(".git")) && !remote.contains(u':'))
            remote = programDir->filePath(remote);
        if (good) {
            QProcess git;
            git.start(QStringLiteral("git"),
                      {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), remote});
            QVERIFY(git.waitForFinished(30000) && git.exitCode() == 0);
        }
        // An ssh that never answers (the set-up's git reads this when it starts).
        if (cancel)
            qputenv("GIT_SSH_COMMAND", "sleep 60;:");
        const auto restoreSsh = qScopeGuard([] { qunsetenv("GIT_SSH_COMMAND"); });
        const QStringList before =
            QDir(programDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        MessageRecorder messages;
        auto d = openDialog();
        QTest::mouseClick(d->BSyncSetup, Qt::LeftButton);
        QPointer<SyncSetupDialog> setup = d->findChild<SyncSetupDialog *>();
        QVERIFY(setup && setup->isVisible() && setup->isModal());
        QCOMPARE(setup->EditRemote->accessibleName(), QStringLiteral("원격 저장소 주소"));
        QVERIFY(!setup->BStart->isEnabled()); // nothing to set up yet
        QTest::keyClicks(setup->EditRemote, remote);
        QTest::keyClick(setup->EditRemote, Qt::Key_Return); // the start button is the default
        QVERIFY(setup->Running());
        QVERIFY(setup->Progress->isVisible());
        d->dxButton2->click();
        QVERIFY(d->isVisible()); // not while the set-up runs
        if (cancel) {
            QTest::qWait(300); // git is waiting on ssh now
            QVERIFY(setup->Running());
            QTest::mouseClick(setup->BCancel, Qt::LeftButton);
            // Far sooner than the ssh would end.
            QTRY_VERIFY_WITH_TIMEOUT(!setup, 10000);
            QVERIFY(messages.shown.isEmpty());
            QVERIFY(!d->SyncSetUp());
            QCOMPARE(d->EditSyncRemote->text(), QString());
            QCOMPARE(QDir(programDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     before);
            return;
        }

        QWidget *const setupWindow = setup;
        QTRY_VERIFY_WITH_TIMEOUT(!setup || !setup->Running(), 60000);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].kind, good ? Msg::Kind::Notice : Msg::Kind::Warning);
        QCOMPARE(messages.shown[0].owner, setupWindow);
        const QString text = messages.shown[0].text;
        QVERIFY2(text.startsWith(message) && text.contains(reason), qPrintable(text));
        QCOMPARE(d->SyncSetUp(), good);
        if (good) {
            QTRY_VERIFY(!setup); // closed and gone
            QCOMPARE(d->EditSyncRemote->text(), remote);
            QVERIFY(QFileInfo(programDir->filePath(QStringLiteral("Sync/.git"))).isDir());
            // The next opening shows it too.
            QCOMPARE(openDialog()->EditSyncRemote->text(), remote);
        } else {
            QVERIFY(setup->isVisible());
            QCOMPARE(setup->focusWidget(), setup->EditRemote);
            QCOMPARE(setup->EditRemote->text(), remote);
            QCOMPARE(d->EditSyncRemote->text(), QString());
            QCOMPARE(QDir(programDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     before);
            QTest::mouseClick(setup->BCancel, Qt::LeftButton);
            QTRY_VERIFY(!setup);
        }
    }

    // Assistive technology tells the two inner groups apart, and with them
    // the two "기타" radios.
    void groupsHaveTheirOwnNames()
    {
        auto d = openDialog();
        auto name = [](QObject *o) {
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
            return i ? i->text(QAccessible::Name) : QStringLiteral("<none>");
        };
        auto group = [&](QRadioButton *rb) {
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(rb);
            return i && i->parent() ? i->parent()->text(QAccessible::Name) : QStringLiteral("<none>");
        };
        QCOMPARE(group(d->RBLang[7]), QStringLiteral("언어별"));
        QCOMPARE(group(d->RBPlatform[9]), QStringLiteral("플랫폼별"));
        QCOMPARE(name(d->RBLang[7]), QStringLiteral("기타"));
        QCOMPARE(name(d->RBPlatform[9]), QStringLiteral("기타"));
        QCOMPARE(name(d->findChild<QGroupBox *>(QStringLiteral("GroupBox1"))), QStringLiteral(" 기본 선택 (Default) "));
    }

    // ShowOptionDialog: modal, owned by and centred on its owner, gone after.
    void showOptionDialog()
    {
        QWidget owner;
        owner.setGeometry(40, 30, 700, 520);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        bool seen = false;
        QTimer::singleShot(0, &owner, [&] {
            auto *d = qobject_cast<TFormOption *>(QApplication::activeModalWidget());
            QVERIFY(d);
            seen = true;
            QCOMPARE(d->parentWidget(), &owner);
            QVERIFY(d->isModal());
            QVERIFY(qAbs(d->geometry().center().x() - owner.geometry().center().x()) <= 1);
            QVERIFY(qAbs(d->geometry().center().y() - owner.geometry().center().y()) <= 1);
            d->dxButton2->click();
        });
        QVERIFY(!ShowOptionDialog(session.get(), &owner));
        QVERIFY(seen);
        QVERIFY(owner.findChildren<TFormOption *>().isEmpty());
        QVERIFY(!QFile::exists(iniPath()));
    }
};

// With SCRIVEL_SHOT_DIR set, the program shows the dialog in a real window
// over an owner and saves a picture of it instead of running the tests.
static int takeShot(const QString &dir)
{
    G_STRUCT = {};
    G_STRUCT.iLang = 7;
    G_STRUCT.iPlatform = 8;
    QWidget owner;
    owner.setGeometry(100, 80, 1000, 760);
    TFormOption d(nullptr, &owner);
    // A remote in the sync row, as after a set-up.
    d.EditSyncRemote->setText(QStringLiteral("git@github.com:me/scrivel-notes.git"));
    SaveWindowShot(&d, &owner, dir, QStringLiteral("option"));
    // The set-up's window over it, as while it runs.
    SyncSetupDialog setup(QString(), &d);
    setup.EditRemote->setText(QStringLiteral("me@server:scrivel.git"));
    setup.Progress->setVisible(true);
    setup.LState->setText(QStringLiteral("설정하는 중입니다: 동기화 폴더를 만들고 처음 동기화합니다."));
    setup.LState->setVisible(true);
    return SaveWindowShot(&setup, &d, dir, QStringLiteral("sync-setup"));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString shots = qEnvironmentVariable("SCRIVEL_SHOT_DIR");
    if (!shots.isEmpty())
        return takeShot(shots);
    TestOption t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_option.moc"
