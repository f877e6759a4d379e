// The main window's set-up, first activation, start-up hide and tray
// residence, offscreen.
#include "WindowSupport.h"
#include "app/ImportDialog.h"
#include "app/Main.h"
#include "widgets/NoteEditor.h"
#include "widgets/ByteLimitEdit.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/RecordStore.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>
#include <QSplitter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QTemporaryDir elsewhere_;
    QString savedCwd_;

    QString dbPath() const { return dir_.filePath(QStringLiteral("Scrivel.rdb")); }

    // A window over the program folder, started from `from`.
    std::unique_ptr<TFormMain> makeWindow(const QString &from)
    {
        QDir::setCurrent(from);
        return std::make_unique<TFormMain>();
    }

    QList<InfoRow> threeRows() const
    {
        return {
            {"C++Builder", "Win32/64", "first", "s1", "2024-01-01 10:00:00", QString(), "note one"},
            {"Java", "Linux", "second", QString(), "2024-01-02 10:00:00", "www.example.com", "note two"},
            {"Delphi", "DB", "third", "s3", "2024-01-03 10:00:00", QString(), "line1\r\nline2"},
        };
    }

    // A window over n records titled "row <rec>", its list searched again
    // with a first screen of 10 rows and slices of 40: the first screen is
    // there, the rest still to come.
    std::unique_ptr<TFormMain> loadingWindow(int n)
    {
        if (!CreateInfoDb(dbPath(), {}) ||
            !SqliteExec(dbPath(),
                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                                       "WHERE i<%1) INSERT INTO info(title, regday, note) "
                                       "SELECT 'row ' || i, '2024-01-01 00:00:00', 'note' FROM n")
                            .arg(n)))
            return nullptr;
        auto w = makeWindow(dir_.path());
        w->show();
        if (!QTest::qWaitForWindowActive(w.get()) || !QTest::qWaitFor([&] { return !w->Store()->ListLoading(); }))
            return nullptr;
        w->Store()->SetListSlices(10, 40);
        w->BSearchClick();
        w->DBGrid1->setFocus();
        return w;
    }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid() && elsewhere_.isValid());
        QFile::remove(dbPath());
        QFile::remove(dir_.filePath(QStringLiteral("Scrivel.ini")));
        savedCwd_ = QDir::currentPath();
        CMain::SetProgramFolder(dir_.path());
        G_STRUCT = {};
        TFormMain::SetTrayAvailableOverride(1);
    }

    void cleanup()
    {
        QDir::setCurrent(savedCwd_);
        CMain::SetProgramFolder(QString());
        TFormMain::SetTrayAvailableOverride(-1);
        G_STRUCT = {};
    }

    void setUpShowsFullListAndEmptyEditor()
    {
        QVERIFY(CreateInfoDb(dbPath(), threeRows()));
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QVERIFY(msgs.shown.isEmpty());
        QCOMPARE(w->CBoxLang->count(), 9);
        QCOMPARE(w->CBoxLang->currentIndex(), 0);
        QCOMPARE(w->CBoxLang->itemText(0), QStringLiteral("<언어별 선택>"));
        QCOMPARE(w->CBoxPlatform->count(), 11);
        QCOMPARE(w->CBoxPlatform->currentIndex(), 0);
        QCOMPARE(w->CBoxPlatform->itemText(0), QStringLiteral("<플랫폼별 선택>"));
        QCOMPARE(w->PageControl1->currentIndex(), 0);
        QCOMPARE(w->PageControl1->tabText(0), QStringLiteral(" 검색 "));
        // every record, newest first, the first row current
        QCOMPARE(w->Store()->ListRowCount(), 3);
        QCOMPARE(w->Store()->ListText(0, ListColumn::Title), QStringLiteral("third"));
        QCOMPARE(w->DBGrid1->currentIndex().row(), 0);
        QVERIFY(w->SynEdit->text().isEmpty());
        QCOMPARE(w->BOk->text(), QStringLiteral("등록"));
        QVERIFY(w->NewRecordMode());
        QVERIFY(w->FirstActivatePending());
        QVERIFY(!w->TrayTimerArmed());
        // settings loaded first: defaults without a settings file
        QCOMPARE(G_STRUCT.iLang, 1);
        QCOMPARE(G_STRUCT.iPlatform, 1);
        // the column set-up after the first list
        QCOMPARE(w->DBGrid1->columnWidth(0), 500);
        QVERIFY(w->DBGrid1->isColumnHidden(4));
    }

    // A drop on the list opens the "가져오기" dialog with the preview;
    // 취소 adds nothing, 가져오기 adds the records, the list shows them and
    // the search index follows them. The import runs off the window's
    // thread: the click returns at once, the dialog open until it is done.
    // The drop is a synthesized event: no drag source can be driven here.
    // Our own JSON export is recognised like any other source: it gets the
    // same preview and goes in whole, its values as the file holds them.
    void dropOnListOpensImport_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<QString>("platform");
        QTest::newRow("pet") << QStringLiteral(SCRIVEL_TEST_DATA "/import/pet/snippet.toml") << QByteArray()
                             << QStringLiteral("[1] 제목: Show listening ports")
                             << QStringLiteral("Disk usage of folders") << QStringLiteral("Win32/64");
        QTest::newRow("our own json export")
            << QStringLiteral("export.json")
            << QByteArray(
                   "[{\"rec\":7,\"title\":\"Show listening ports\",\"summary\":\"ss\",\"lang\":\"Shell\","
                   "\"platform\":\"Linux\",\"regday\":\"2024-05-01 10:00:00\",\"URL\":\"\",\"note\":\"ss -ltnp\"},"
                   "{\"rec\":9,\"title\":\"Disk usage of folders\",\"summary\":\"\",\"lang\":\"Shell\","
                   "\"platform\":\"Linux\",\"regday\":\"2024-05-02 10:00:00\",\"URL\":\"\",\"note\":\"du -sh *\"}]")
            << QStringLiteral("[1] 제목: Show listening ports") << QStringLiteral("Disk usage of folders")
            << QStringLiteral("Linux");
    }

    void dropOnListOpensImport()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, firstLine);
        QFETCH(QString, newTitle);
        QFETCH(QString, platform);
        QVERIFY(CreateInfoDb(dbPath(), threeRows()));
        QVERIFY(BuildSearchIndex(dbPath()));
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        w->show();
        QString source = file;
        if (!content.isEmpty()) {
            source = dir_.filePath(file);
            WriteAll(source, content);
        }
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(source)});
        QWidget *list = w->DBGrid1->viewport();
        const QPointF at(10, 10);

        for (const bool import : {false, true}) {
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list, &enter);
            QVERIFY(enter.isAccepted());
            // The dialog runs its own loop: a timer answers it once the
            // preview is in, without waiting inside that loop.
            QString preview;
            bool openAfterClick = false;
            QTimer answer;
            connect(&answer, &QTimer::timeout, w.get(), [&] {
                auto *d = qobject_cast<ImportDialog *>(QApplication::activeModalWidget());
                if (!d || !d->BImport->isEnabled())
                    return;
                answer.stop();
                QCOMPARE(d->windowTitle(), QStringLiteral("가져오기"));
                preview = d->Preview->toPlainText();
                (import ? d->BImport : d->BCancel)->click();
                openAfterClick = d->isVisible();
            });
            answer.start(10);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list, &drop);
            QTRY_VERIFY(!preview.isEmpty());
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QCOMPARE(openAfterClick, import);
            QVERIFY2(preview.contains(QStringLiteral("추가할 레코드: 2개")), qPrintable(preview));
            QVERIFY2(preview.contains(firstLine), qPrintable(preview));
            QCOMPARE(w->Store()->ListRowCount(), import ? 5 : 3);
        }
        QVERIFY2(msgs.shown.isEmpty(), qPrintable(msgs.texts().join(u'\n')));
        QStringList titles;
        for (int row = 0; row < w->Store()->ListRowCount(); ++row)
            titles << w->Store()->ListText(row, ListColumn::Title);
        QVERIFY2(titles.contains(newTitle), qPrintable(titles.join(u',')));
        QCOMPARE(SqliteRows(dbPath(), QStringLiteral("SELECT platform FROM info WHERE title='Show listening ports'")),
                 QStringList{platform});
        // The import kept the search index at the file's new state.
        QVERIFY(SearchIndexCurrent(dbPath()));
    }

    void freshFolderGetsAWorkingDatabase()
    {
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QVERIFY2(msgs.shown.isEmpty(), qPrintable(msgs.texts().join(u'\n')));
        QVERIFY(QFile::exists(dbPath()));
        QCOMPARE(w->Store()->ListRowCount(), 0);
        QVERIFY(w->Store()->ListOpen());
        QCOMPARE(w->CBoxLang->currentIndex(), 0);
        // the first activation on an empty list loads nothing
        w->FormActivate();
        QVERIFY(w->NewRecordMode());
        QCOMPARE(w->LRec->text(), QStringLiteral("0"));
    }

    void brokenDatabaseReportsOnceAndSetUpGoesOn()
    {
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919 + 13) % 251);
        WriteAll(dbPath(), junk);
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("DB 핸들링 쿼리가 이상합니다. #11")});
        QCOMPARE(msgs.shown.first().kind, Msg::Kind::Plain);
        QCOMPARE(msgs.shown.first().caption, QStringLiteral("스크리벨"));
        QCOMPARE(ReadAll(dbPath()), junk);
        // the steps after the list query still ran
        QCOMPARE(w->CBoxLang->count(), 9);
        QCOMPARE(w->CBoxPlatform->count(), 11);
        QVERIFY(w->FirstActivatePending());
        QCOMPARE(w->Store()->ListRowCount(), 0);
    }

    void firstActivationOnlyOnce()
    {
        QVERIFY(CreateInfoDb(dbPath(), threeRows()));
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        QTRY_VERIFY(!w->FirstActivatePending());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->EditSearch));
        QVERIFY(!w->NewRecordMode());
        QCOMPARE(w->BOk->text(), QStringLiteral("수정"));
        QCOMPARE(w->Loaded().rec, 3);
        QCOMPARE(w->EditTitle->text(), QStringLiteral("third"));
        QVERIFY(w->TrayTimerArmed());

        // later activations load nothing
        w->DBGrid1->setCurrentIndex(w->Store()->ListModel()->index(2, 0));
        w->FormActivate();
        QCOMPARE(w->Loaded().rec, 3);
    }

    // A compositor may show the window and never activate it: the
    // first-activation steps then run about a second after the first show,
    // and an unattended start hides on the next tick.
    void firstActivationStepsWithoutActivation()
    {
        QVERIFY(CreateInfoDb(dbPath(), threeRows()));
        MessageRecorder msgs;
        auto w = makeWindow(elsewhere_.path());
        w->Timer1->stop(); // the ticks come from the test
        QShowEvent shown;  // shown, with no activation to follow
        QCoreApplication::sendEvent(w.get(), &shown);
        QVERIFY(w->FirstActivatePending());
        QTRY_VERIFY_WITH_TIMEOUT(!w->FirstActivatePending(), 5000);
        QCOMPARE(w->Loaded().rec, 3);
        QCOMPARE(w->EditTitle->text(), QStringLiteral("third"));
        QVERIFY(w->TrayTimerArmed());
        w->show();
        w->Timer1Timer();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->LastBalloon().count, 1);
    }

    // On a screen smaller than the window (1280 x 720 and 960 x 540 logical,
    // with room for a panel), every control keeps the room its text needs:
    // the panes scroll rather than cut a label.
    void smallScreensCutNoText_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("as designed") << QSize(1176, 791);
        QTest::newRow("1280x720, 83 %") << QSize(1242, 597);
        QTest::newRow("960x540, 83 %") << QSize(931, 448);
        QTest::newRow("800x600") << QSize(800, 600);
    }

    void smallScreensCutNoText()
    {
        QFETCH(QSize, size);
        QVERIFY(CreateInfoDb(dbPath(), threeRows()));
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->resize(size);
        QTRY_COMPARE(w->size(), size);
        QCoreApplication::processEvents();
        QStringList cut;
        const auto texts = w->findChildren<QWidget *>();
        for (QWidget *c : texts) {
            const bool hasText = (qobject_cast<QLabel *>(c) && !static_cast<QLabel *>(c)->text().isEmpty()) ||
                (qobject_cast<QAbstractButton *>(c) && !static_cast<QAbstractButton *>(c)->text().isEmpty());
            if (!hasText || !c->isVisibleTo(w.get()) || c->window() != w.get())
                continue;
            const QSize hint = c->sizeHint();
            if (c->width() < hint.width())
                cut << QStringLiteral("%1 %2 < %3").arg(c->objectName()).arg(c->width()).arg(hint.width());
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    }

    void startUpHide_data()
    {
        QTest::addColumn<bool>("fromElsewhere");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("from its folder") << false << true << false;
        QTest::newRow("unattended start") << true << true << true;
        QTest::newRow("unattended start, no notification area") << true << false << false;
    }

    void startUpHide()
    {
        QFETCH(bool, fromElsewhere);
        QFETCH(bool, tray);
        QFETCH(bool, hidden);
        TFormMain::SetTrayAvailableOverride(tray ? 1 : 0);
        MessageRecorder msgs;
        auto w = makeWindow(fromElsewhere ? elsewhere_.path() : dir_.path());
        QCOMPARE(w->StartedElsewhere(), fromElsewhere);
        QCOMPARE(QDir::currentPath(), QDir(dir_.path()).canonicalPath());
        w->show();
        w->Timer1Timer(); // a tick before the first activation does nothing
        QVERIFY(w->isVisible());
        w->FormActivate();
        w->Timer1Timer();
        QCOMPARE(!w->isVisible(), hidden);
        QCOMPARE(w->LastBalloon().count, hidden ? 1 : 0);
        if (hidden) {
            QCOMPARE(w->LastBalloon().title, QStringLiteral("스크리벨(개발정보 DB 구축)"));
            QCOMPARE(w->LastBalloon().text,
                     QStringLiteral("프로그램이 실행되어 트레이에 준비되어 있습니다.\n"
                                    "아이콘을 더블클릭하거나 우버턴으로 화면 도출 가능.\n"));
            QCOMPARE(w->LastBalloon().icon, QSystemTrayIcon::Information);
            QCOMPARE(w->LastBalloon().msecs, 3000);
        }
        // never again
        w->ShowMainForm();
        w->FormActivate();
        w->Timer1Timer();
        w->Timer1Timer();
        QVERIFY(w->isVisible());
        QCOMPARE(w->LastBalloon().count, hidden ? 1 : 0);
    }

    void timerTicksFromConstruction()
    {
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QVERIFY(w->Timer1->isActive());
        QCOMPARE(w->Timer1->interval(), 1000);
        QCOMPARE(w->TrayIcon()->toolTip(), QStringLiteral("스크리벨(개발정보 DB 구축)"));
    }

    void closeAndMinimiseHideIntoTray()
    {
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QSignalSpy ended(w.get(), &TFormMain::ProgramEnded);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(ended.count(), 0);

        w->N3Click();
        QVERIFY(w->isVisible());
        w->showMinimized();
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(ended.count(), 0);

        // the tray menu's exit ends the program, also from the tray
        w->N5Click();
        QVERIFY(G_STRUCT.bExit);
        QCOMPARE(ended.count(), 1);
    }

    void trayMenu()
    {
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QMenu *menu = w->TrayIcon()->contextMenu();
        QVERIFY(menu);
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), QStringLiteral("화면 보기"));
        // Shown only while the collection has a sync folder.
        QCOMPARE(actions[1]->text(), QStringLiteral("지금 동기화"));
        QVERIFY(!actions[1]->isVisible());
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3]->text(), QStringLiteral("종료"));
        w->HideMainForm();
        actions[0]->trigger();
        QVERIFY(w->isVisible());
    }

    // A left click or double-click on the icon brings the window back; the
    // right button opens the menu and the middle one does nothing.
    void trayIconClickShowsWindow_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shown");
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("right click") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }

    void trayIconClickShowsWindow()
    {
        QFETCH(int, reason);
        QFETCH(bool, shown);
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        emit w->TrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(w->isVisible(), shown);
    }

    void withoutNotificationAreaTheWindowStaysReachable()
    {
        TFormMain::SetTrayAvailableOverride(0);
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QSignalSpy ended(w.get(), &TFormMain::ProgramEnded);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->showMinimized();
        QTest::qWait(50);
        QVERIFY(w->isVisible()); // minimised, not hidden
        w->showNormal();
        QVERIFY(w->close());
        QCOMPARE(ended.count(), 1);
    }

    // The session manager first asks for the data to be committed and the
    // state saved; if the log-off goes through, the application then gets
    // its Quit event (the session's end). A log-off cancelled after the
    // request sends nothing more, and the window must still hide.
    void sessionEnd_data()
    {
        QTest::addColumn<bool>("sessionEnds");
        QTest::newRow("the session ends") << true;
        QTest::newRow("the log-off is cancelled") << false;
    }

    void sessionEnd()
    {
        QFETCH(bool, sessionEnds);
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QSignalSpy ended(w.get(), &TFormMain::ProgramEnded);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        auto *manager = qApp->findChild<QSessionManager *>();
        QVERIFY(manager);
        emit qApp->commitDataRequest(*manager);
        emit qApp->saveStateRequest(*manager);
        QVERIFY(w->isVisible()); // nothing is refused, nothing closes yet

        if (sessionEnds) {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            QVERIFY(!w->isVisible());
            QCOMPARE(ended.count(), 1);
        } else {
            QTest::qWait(10);
            QVERIFY(!w->close()); // hidden into the tray, as before
            QVERIFY(!w->isVisible());
            QCOMPARE(ended.count(), 0);
            QVERIFY(!G_STRUCT.bExit);
            w->N3Click();
            QVERIFY(w->isVisible());
        }
    }

    // While the list loads, the rows loaded so far answer the keys, the
    // editor and delete; what shows at the end is the whole list.
    void keysWhileTheListLoads()
    {
        MessageRecorder msgs;
        auto w = loadingWindow(2000);
        QVERIFY(w);
        QVERIFY(w->Store()->ListLoading());
        QCOMPARE(w->Store()->ListRowCount(), 10);
        QCOMPARE(w->DBGrid1->currentIndex().row(), 0);
        QTest::keyClick(w->DBGrid1, Qt::Key_Down);
        QCOMPARE(w->DBGrid1->currentIndex().row(), 1);
        QCOMPARE(w->EditTitle->text(), QStringLiteral("row 1999"));
        QCOMPARE(w->LRec->text(), QStringLiteral("1999"));
        QVERIFY(WaitForListRows(*w->Store(), 50));
        QVERIFY(w->Store()->ListLoading());
        QCOMPARE(w->DBGrid1->currentIndex().row(), 1); // appending moves nothing
        QVERIFY(w->DBGrid1->verticalScrollBar()->maximum() > 0);

        // Delete a loaded row: the list is read again from its first screen.
        w->DBGrid1->setCurrentIndex(w->Store()->ListModel()->index(30, 0));
        w->N1Click();
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("[row 1970]\n\n이 항목을 정말로 삭제하시겠습니까?")});
        QVERIFY(w->Store()->ListLoading());
        QCOMPARE(w->DBGrid1->currentIndex().row(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Store()->ListLoading(), 20000);
        QCOMPARE(w->Store()->ListRowCount(), 1999);
        for (int r = 0; r < w->Store()->ListRowCount(); ++r) {
            const qint64 rec = 2000 - r - (r >= 30 ? 1 : 0);
            QCOMPARE(w->Store()->ListRec(r), rec);
        }
        QCOMPARE(w->DBGrid1->currentIndex().row(), 0);
        QCOMPARE(msgs.shown.size(), 1);
    }

    // End and Ctrl+End reach the last row loaded at once and the true last
    // row once the list is complete, unless the user has moved on; a new
    // search meanwhile drops the move. Home and Ctrl+Home go to the first row.
    void endReachesTheLastRowOnceLoaded_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("finalRow"); // -1: where the user left it
        QTest::newRow("End") << int(Qt::NoModifier) << QString() << 2000 << 1999;
        QTest::newRow("Ctrl+End") << int(Qt::ControlModifier) << QString() << 2000 << 1999;
        QTest::newRow("End, then Up") << int(Qt::NoModifier) << QStringLiteral("up") << 2000 << -1;
        QTest::newRow("End, then Home") << int(Qt::NoModifier) << QStringLiteral("home") << 2000 << 0;
        QTest::newRow("End, then a search") << int(Qt::NoModifier) << QStringLiteral("search") << 1111 << 0;
    }

    void endReachesTheLastRowOnceLoaded()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, then);
        QFETCH(int, rows);
        QFETCH(int, finalRow);
        MessageRecorder msgs;
        auto w = loadingWindow(2000);
        QVERIFY(w);
        QTest::keyClick(w->DBGrid1, Qt::Key_End, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w->DBGrid1->currentIndex().row(), 9);
        QVERIFY(w->Store()->ListLoading());
        if (then == QLatin1String("up")) {
            QTest::keyClick(w->DBGrid1, Qt::Key_Up);
            QCOMPARE(w->DBGrid1->currentIndex().row(), 8);
            QCOMPARE(w->EditTitle->text(), QStringLiteral("row 1992"));
            finalRow = 8;
        } else if (then == QLatin1String("home")) {
            QTest::keyClick(w->DBGrid1, Qt::Key_Home);
            QCOMPARE(w->DBGrid1->currentIndex().row(), 0);
        } else if (then == QLatin1String("search")) {
            w->EditSearch->setText(QStringLiteral("row 1%"));
            w->CBOrderBy1->setChecked(false);
            w->BSearchClick();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w->Store()->ListLoading(), 20000);
        QCOMPARE(w->Store()->ListRowCount(), rows);
        QCOMPARE(w->DBGrid1->currentIndex().row(), finalRow);
        if (finalRow == rows - 1)
            QCOMPARE(w->Store()->ListText(finalRow, ListColumn::Title), QStringLiteral("row 1"));
        QVERIFY(msgs.shown.isEmpty());
    }

    void layoutNamesAndCaptions()
    {
        MessageRecorder msgs;
        auto w = makeWindow(dir_.path());
        QCOMPARE(w->windowTitle(), QStringLiteral("스크리벨 (개발정보 DB 구축) - Ver1.0 prerelease"));
        const struct {
            const char *name;
            const char *caption;
        } buttons[] = {
            {"BNew", "새 정보"}, {"BOption", "옵션"}, {"dxButton4", "도움말"},
            {"BSearch", "찾기"}, {"BGo", "Go"},       {"BFirstLineToTitle", "첫줄로 제목"},
            {"BOk", "등록"},     {"BCancel", "취소"},
        };
        for (const auto &b : buttons) {
            auto *btn = w->findChild<QPushButton *>(QString::fromLatin1(b.name));
            QVERIFY2(btn, b.name);
            QCOMPARE(btn->text(), QString::fromUtf8(b.caption));
        }
        const struct {
            const char *name;
            const char *caption;
            bool checked;
        } boxes[] = {
            {"CBTitle", "제목", true},
            {"CBSummary", "요약", true},
            {"CBNote", "내용", false},
            {"CBURL", "출처/URL", false},
            {"CBOrderBy1", "최근 것이 위로.", true},
            {"CBSyntax", "문법 하일라이트", true},
        };
        for (const auto &b : boxes) {
            auto *cb = w->findChild<QCheckBox *>(QString::fromLatin1(b.name));
            QVERIFY2(cb, b.name);
            QCOMPARE(cb->text(), QString::fromUtf8(b.caption));
            QCOMPARE(cb->isChecked(), b.checked);
        }
        for (const char *name : {"EditSearch", "EditURL", "EditTitle", "EditSummary"})
            QVERIFY2(w->findChild<QLineEdit *>(QString::fromLatin1(name)), name);
        QVERIFY(!w->SynEdit->accessibleName().isEmpty());
        QVERIFY(!w->DBGrid1->accessibleName().isEmpty());
        QCOMPARE(w->PanelTop->height(), 49);
        QCOMPARE(w->PanelTop->palette().color(QPalette::Window), QColor(213, 221, 217));
        QCOMPARE(w->Splitter1->handleWidth(), 6);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
