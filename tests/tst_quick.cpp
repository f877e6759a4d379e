// The quick search: its reader (order, matching, a newer word replacing an
// older one, giving the file back) and the popup driven by keys offscreen,
// with the main window taking a record from it.
#include "WindowSupport.h"

#include "app/Main.h"
#include "app/QuickAccess.h"
#include "app/QuickPopup.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/QuickSearch.h"
#include "store/TextRules.h"
#include "widgets/ByteLimitEdit.h"
#include "widgets/NoteEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sqlite3.h>

#include <mutex>

namespace {

// The hits of one search, gathered on the search's thread.
struct Collected {
    std::mutex mutex;
    QList<QuickHit> hits;
    quint64 generation = 0;
    int calls = 0;
    bool done = false;
    QList<quint64> generations;
};

QStringList titles(const QList<QuickHit> &hits)
{
    QStringList out;
    for (const QuickHit &h : hits)
        out << h.title;
    return out;
}

// A write as the window makes it: busy time-out 0.
bool windowWrite(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_busy_timeout(db, 0);
    const bool ok = sqlite3_exec(db, "UPDATE info SET summary = summary || '' WHERE rec = 1", nullptr, nullptr,
                                 nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Saves as the window does the moment the watched window becomes active.
struct SaveOnActivation : QObject {
    explicit SaveOnActivation(const QString &file) : path(file) {}
    QString path;
    bool tried = false, saved = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::WindowActivate && !tried) {
            tried = true;
            saved = windowWrite(path);
        }
        return QObject::eventFilter(o, e);
    }
};

// A way of pasting that counts what it is asked to do.
struct FakePaste : PasteInto {
    FakePaste(Way way, bool target, bool succeeds = true) : way_(way), target_(target), succeeds_(succeeds) {}
    Way Kind() const override { return way_; }
    void RememberTarget() override { ++remembered; }
    bool HasTarget() const override { return target_; }
    PasteKeys::Choice Target() const override { return {PasteKeys::Key::CtrlShiftV, true}; }
    void Paste() override
    {
        ++pasted;
        emit Finished(succeeds_, succeeds_ ? QString() : QStringLiteral("test"));
    }
    Way way_;
    bool target_, succeeds_;
    int remembered = 0, pasted = 0;
};

QStringList listTitles(const QuickPopup &p)
{
    QStringList out;
    for (int i = 0; i < p.ListHits->topLevelItemCount(); ++i)
        out << p.ListHits->topLevelItem(i)->text(0);
    return out;
}

} // namespace

class TestQuick : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString savedCwd_;
    QString dbPath() const { return dir_.filePath(QStringLiteral("Scrivel.rdb")); }

    QList<InfoRow> rows() const
    {
        return {
            {"C++Builder", "Win32/64", "socket timeout", "s1", "2024-01-01 10:00:00", QString(), "int a;\r\nint b;"},
            {"Java", "Linux", "thread pool", "socket in summary", "2024-01-02 10:00:00", QString(), "pool note"},
            {"Delphi", "DB", "third", "s3", "2024-01-03 10:00:00", "www.socket.example", "no match here"},
            {"기타", "기타", "한글 제목", "요약", "2024-01-04 10:00:00", QString(), "소켓 설명\r\nsocket in note"},
        };
    }

    // Waits until the popup shows the last search's full result.
    static bool settled(QuickPopup &p)
    {
        return QTest::qWaitFor([&p]() { return p.SearchDone(); }, 5000);
    }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        QFile::remove(dbPath());
        savedCwd_ = QDir::currentPath();
        QVERIFY(CreateInfoDb(dbPath(), rows()));
    }
    void cleanup() { QDir::setCurrent(savedCwd_); }

    // The list's rule (LIKE over title, summary and note; URL not searched),
    // newest first; an empty word lists every record.
    void searchMatchesAsTheList_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("title, summary, note; not URL")
            << QStringLiteral("socket")
            << QStringList{QStringLiteral("한글 제목"), QStringLiteral("thread pool"),
                           QStringLiteral("socket timeout")};
        QTest::newRow("blanks trimmed, case folded")
            << QStringLiteral("  POOL ") << QStringList{QStringLiteral("thread pool")};
        QTest::newRow("Korean") << QStringLiteral("소켓") << QStringList{QStringLiteral("한글 제목")};
        QTest::newRow("wildcards stay wildcards")
            << QStringLiteral("th_ead") << QStringList{QStringLiteral("thread pool")};
        QTest::newRow("a quote is text") << QStringLiteral("'") << QStringList{};
        QTest::newRow("empty word: everything")
            << QString()
            << QStringList{QStringLiteral("한글 제목"), QStringLiteral("third"), QStringLiteral("thread pool"),
                           QStringLiteral("socket timeout")};
    }
    void searchMatchesAsTheList()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, expected);
        Collected c;
        QuickSearch s(dbPath(), [&c](quint64 g, const QList<QuickHit> &hits, bool done) {
            std::lock_guard lock(c.mutex);
            c.generation = g;
            c.hits = hits;
            c.done = done;
        });
        const quint64 g = s.Search(word);
        QVERIFY(QTest::qWaitFor(
            [&c]() {
                std::lock_guard lock(c.mutex);
                return c.done;
            },
            5000));
        std::lock_guard lock(c.mutex);
        QCOMPARE(c.generation, g);
        QCOMPARE(titles(c.hits), expected);
    }

    // With a current index a word of two or more characters is answered
    // through it, with exactly the hits of the slices (the engine's own
    // statement here), a word in most rows too (from the newest window of
    // recs); a one-character word and a stale index are read in slices,
    // with the same hits.
    void searchThroughTheIndex()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Scrivel.rdb"));
        // 900 rows in one statement: "row" in a quarter of the titles (more
        // than MaxHits), a rare word, Korean in some summaries, "zz" in most
        // notes.
        QVERIFY(CreateInfoDb(path, {}));
        QVERIFY(
            SqliteExec(path,
                       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900) "
                                      "INSERT INTO info(lang, platform, title, summary, regday, note) SELECT 'Java', "
                                      "'Linux', CASE WHEN i % 4 = 0 THEN 'row ' || i ELSE 'filler' END, "
                                      "CASE WHEN i % 7 = 0 THEN '소켓 요약' ELSE 's' END, '2024-01-01 10:00:00', "
                                      "CASE WHEN i % 50 = 0 THEN 'Rare Thread' || char(13, 10) || 'x' "
                                      "WHEN i % 4 = 0 THEN 'note ' || i ELSE 'zz' END FROM n")));
        QVERIFY(BuildSearchIndex(path));

        Collected c;
        QuickSearch s(path, [&c](quint64 g, const QList<QuickHit> &hits, bool done) {
            std::lock_guard lock(c.mutex);
            c.generation = g;
            c.hits = hits;
            c.done = done;
        });
        const auto search = [&](const QString &word) {
            {
                std::lock_guard lock(c.mutex);
                c.done = false;
            }
            s.Search(word);
            const bool finished = QTest::qWaitFor(
                [&c]() {
                    std::lock_guard lock(c.mutex);
                    return c.done;
                },
                5000);
            std::lock_guard lock(c.mutex);
            QStringList recs;
            if (!finished)
                recs << QStringLiteral("(no answer)");
            for (const QuickHit &h : c.hits)
                recs << QString::number(h.rec) + u' ' + h.title + u' ' + h.lang + u' ' + h.regday;
            return recs;
        };
        const auto engine = [&](const QString &word) {
            return SqliteRows(path,
                              QStringLiteral("SELECT rec || ' ' || title || ' ' || lang || ' ' || regday "
                                             "FROM info WHERE title LIKE '%1' OR summary LIKE '%1' OR "
                                             "note LIKE '%1' ORDER BY rec DESC LIMIT 200")
                                  .arg(QStringLiteral("%") + TextRules::Trim(word) + QStringLiteral("%")));
        };
        const struct {
            const char *word;
            bool fromIndex;
        } cases[] = {
            {"thread", true}, {" RARE thr ", true}, {"소켓", true}, {"row 1", true},
            {"ro_ 2", true},  {"nothing", true},    {"zz", true}, // in most rows: the newest window answers
            {"w", false},
        };
        for (const auto &k : cases) {
            const QString word = QString::fromUtf8(k.word);
            const QStringList got = search(word);
            QCOMPARE(got, engine(word));
            QVERIFY2(s.LastFromIndex() == k.fromIndex, k.word);
        }
        // More matches than the popup shows: the newest MaxHits.
        QCOMPARE(search(QStringLiteral("row")), engine(QStringLiteral("row")));
        QCOMPARE(engine(QStringLiteral("row")).size(), QuickSearch::MaxHits);
        QVERIFY(s.LastFromIndex());

        // Changed by another program: the index is behind and not used.
        QVERIFY(SqliteExec(
            path,
            QStringLiteral("INSERT INTO info(title, lang, regday, note) VALUES('late thread', 'Java', '2024', '')")));
        QCOMPARE(search(QStringLiteral("thread")), engine(QStringLiteral("thread")));
        QVERIFY(!s.LastFromIndex());
        QVERIFY(search(QStringLiteral("thread")).first().contains(QStringLiteral("late thread")));
    }

    // A newer word replaces the one still being searched: only its results
    // arrive; Cancel gives the file back, so a save with no wait succeeds.
    void newerWordWinsAndCancelFreesTheFile()
    {
        QFile::remove(dbPath());
        QVERIFY(CreateInfoDb(dbPath(), {}));
        QVERIFY(SqliteExec(dbPath(),
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                          "WHERE i < 29999) INSERT INTO info(lang, platform, title, note) "
                                          "SELECT 'Java', 'Linux', 'row ' || i, printf('%.2000c', 'x') "
                                          "FROM n")));

        Collected c;
        QuickSearch s(dbPath(), [&c](quint64 g, const QList<QuickHit> &hits, bool done) {
            std::lock_guard lock(c.mutex);
            c.generations << g;
            c.hits = hits;
            c.done = done;
        });
        s.Search(QStringLiteral("no such text")); // scans the whole table
        const quint64 last = s.Search(QStringLiteral("row 29999"));
        QVERIFY(QTest::qWaitFor(
            [&c]() {
                std::lock_guard lock(c.mutex);
                return c.done;
            },
            10000));
        {
            std::lock_guard lock(c.mutex);
            QVERIFY(!c.generations.isEmpty());
            for (quint64 g : c.generations)
                QCOMPARE(g, last);
            QCOMPARE(titles(c.hits), QStringList{QStringLiteral("row 29999")});
        }
        for (int i = 0; i < 5; ++i) {
            s.Search(QStringLiteral("no such text"));
            QTest::qWait(5 * i);
            s.Cancel();
            QVERIFY2(windowWrite(dbPath()), "a save with busy time-out 0 failed after Cancel");
        }
    }

    // A click on another window of the program stops the popup's search
    // before that window handles it: a save there never meets the reader.
    void focusElsewhereFreesTheFile()
    {
        QFile::remove(dbPath());
        QVERIFY(CreateInfoDb(dbPath(), {}));
        QVERIFY(SqliteExec(dbPath(),
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                          "WHERE i < 29999) INSERT INTO info(lang, platform, title, note) "
                                          "SELECT 'Java', 'Linux', 'row ' || i, printf('%.2000c', 'x') "
                                          "FROM n")));
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QuickPopup p(dbPath());
        p.Summon(QStringLiteral("no such text"), true);
        QVERIFY(QTest::qWaitForWindowActive(&p));
        QVERIFY(!p.SearchDone());
        // The save runs as the other window becomes active, as its click
        // handler would.
        SaveOnActivation save(dbPath());
        other.installEventFilter(&save);
        other.activateWindow();
        QTRY_VERIFY(save.tried);
        QVERIFY2(save.saved, "a save with busy time-out 0 failed after the focus moved");
        QTRY_VERIFY(!p.isVisible());
    }

    void missingFileFindsNothing()
    {
        QTemporaryDir empty;
        Collected c;
        QuickSearch s(empty.filePath(QStringLiteral("Scrivel.rdb")),
                      [&c](quint64, const QList<QuickHit> &hits, bool done) {
                          std::lock_guard lock(c.mutex);
                          c.hits = hits;
                          c.done = done;
                      });
        s.Search(QStringLiteral("x"));
        QVERIFY(QTest::qWaitFor(
            [&c]() {
                std::lock_guard lock(c.mutex);
                return c.done;
            },
            5000));
        QVERIFY(c.hits.isEmpty());
        QVERIFY(!QFile::exists(empty.filePath(QStringLiteral("Scrivel.rdb"))));
        Record r;
        QVERIFY(!s.Read(1, r));
    }

    // Typing searches after a pause; the first result is selected and
    // previewed; Up and Down move through the results.
    void typingSelectsAndArrowsMove()
    {
        QuickPopup p(dbPath());
        p.Summon(QString(), true);
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QCOMPARE(p.windowTitle(), QStringLiteral("스크리벨 빠른 찾기"));
        QCOMPARE(p.size(), QSize(640, 420));
        QVERIFY(p.EditWord->hasFocus() || QApplication::focusWidget() == p.EditWord);
        QTest::keyClicks(p.EditWord, QStringLiteral("socket"));
        QVERIFY(settled(p));
        QTRY_COMPARE(listTitles(p),
                     (QStringList{QStringLiteral("한글 제목"), QStringLiteral("thread pool"),
                                  QStringLiteral("socket timeout")}));
        QCOMPARE(p.SelectedRec(), 4);
        QCOMPARE(p.ListHits->topLevelItem(0)->text(1), QStringLiteral("기타"));
        QCOMPARE(p.ListHits->topLevelItem(0)->text(2), QStringLiteral("2024-01-04"));
        QCOMPARE(p.Preview->NoteText(), QStringLiteral("소켓 설명\r\nsocket in note"));
        QVERIFY(p.Preview->isReadOnly());

        QTest::keyClick(p.EditWord, Qt::Key_Down);
        QCOMPARE(p.SelectedRec(), 2);
        QCOMPARE(p.Preview->NoteText(), QStringLiteral("pool note"));
        QTest::keyClick(p.EditWord, Qt::Key_Down);
        QTest::keyClick(p.EditWord, Qt::Key_Down); // stays on the last
        QCOMPARE(p.SelectedRec(), 1);
        QTest::keyClick(p.EditWord, Qt::Key_Up);
        QCOMPARE(p.SelectedRec(), 2);
        QVERIFY(p.EditWord->hasFocus() || QApplication::focusWidget() == p.EditWord);

        // A word with no record empties the list and the preview.
        p.EditWord->setText(QStringLiteral("zzz"));
        QVERIFY(settled(p));
        QTRY_COMPARE(p.ListHits->topLevelItemCount(), 0);
        QCOMPARE(p.SelectedRec(), 0);
        QCOMPARE(p.Preview->NoteText(), QString());
    }

    // The syllable still being composed is part of the word.
    void compositionCounts()
    {
        QuickPopup p(dbPath());
        p.Summon(QString(), true);
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QStringLiteral("소"));
        QApplication::sendEvent(p.EditWord, &commit);
        QInputMethodEvent compose(QStringLiteral("켓"), {});
        QApplication::sendEvent(p.EditWord, &compose);
        QCOMPARE(p.EditWord->text(), QStringLiteral("소"));
        QCOMPARE(p.Word(), QStringLiteral("소켓"));
        QVERIFY(settled(p));
        QTRY_COMPARE(listTitles(p), QStringList{QStringLiteral("한글 제목")});
    }

    // What Enter and its modifiers do with the selected record, and Esc,
    // in a session that pastes into the window the popup came from.
    void keys_data()
    {
        QTest::addColumn<bool>("deselect"); // End first: no text selected in the field
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("clipboard"); // null: left as it was
        QTest::addColumn<qint64>("opened");
        QTest::addColumn<int>("pasted");
        const QString note = QStringLiteral("int a;\nint b;");
        QTest::newRow("Enter: the note with LF, pasted")
            << false << int(Qt::Key_Return) << int(Qt::NoModifier) << note << qint64(0) << 1;
        QTest::newRow("keypad Enter") << false << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << note << qint64(0)
                                      << 1;
        QTest::newRow("Shift+Enter: the title") << false << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                                << QStringLiteral("socket timeout") << qint64(0) << 1;
        QTest::newRow("Alt+Enter: as stored")
            << false << int(Qt::Key_Return) << int(Qt::AltModifier) << note << qint64(0) << 1;
        QTest::newRow("Ctrl+C: the note, not pasted")
            << true << int(Qt::Key_C) << int(Qt::ControlModifier) << note << qint64(0) << 0;
        QTest::newRow("Ctrl+Enter: opened in the window")
            << false << int(Qt::Key_Return) << int(Qt::ControlModifier) << QString() << qint64(1) << 0;
        QTest::newRow("Esc: only hides") << false << int(Qt::Key_Escape) << int(Qt::NoModifier) << QString()
                                         << qint64(0) << 0;
    }
    void keys()
    {
        QFETCH(bool, deselect);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, clipboard);
        QFETCH(qint64, opened);
        QFETCH(int, pasted);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QuickPopup p(dbPath());
        auto *way = new FakePaste(PasteInto::Way::X11, true);
        p.SetPasteWay(std::unique_ptr<PasteInto>(way));
        QSignalSpy open(&p, &QuickPopup::OpenRequested);
        p.Summon(QStringLiteral("timeout"), true);
        QCOMPARE(way->remembered, 1);
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QVERIFY(settled(p));
        QTRY_COMPARE(p.SelectedRec(), 1);
        if (deselect)
            QTest::keyClick(p.EditWord, Qt::Key_End);
        QTest::keyClick(p.EditWord, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!p.isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard.isNull() ? QStringLiteral("before") : clipboard);
        QCOMPARE(way->pasted, pasted);
        QCOMPARE(open.count(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(open.at(0).at(0).toLongLong(), opened);
        // Nothing in the collection changed.
        QCOMPARE(SqliteRows(dbPath(), QStringLiteral("SELECT count(*), group_concat(note, '|') FROM info")),
                 SqliteRows(dbPath(),
                            QStringLiteral("SELECT 4, 'int a;' || char(13,10) || 'int b;|pool note|no "
                                           "match here|소켓 설명' || char(13,10) || 'socket in note'")));
    }

    // Ctrl+C with the word selected copies the word, as any field does.
    void copyInTheField()
    {
        QuickPopup p(dbPath());
        auto *way = new FakePaste(PasteInto::Way::X11, true);
        p.SetPasteWay(std::unique_ptr<PasteInto>(way));
        p.Summon(QStringLiteral("timeout"), true);
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QVERIFY(settled(p));
        QTest::keyClick(p.EditWord, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(p.isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("timeout"));
        QCOMPARE(way->pasted, 0);
    }

    // When Enter pastes: QuickEnter=copy only copies; a session with no way
    // says once that the note is on the clipboard; a summon over a window of
    // this program has no target; a failed paste is said at the next summon.
    void pasteOrCopy_data()
    {
        QTest::addColumn<QString>("setting"); // QuickEnter's value; empty: none
        QTest::addColumn<int>("way");         // PasteInto::Way
        QTest::addColumn<bool>("target");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("pasted");
        QTest::addColumn<QString>("status"); // after the first Enter (the popup stays); empty: it hides
        QTest::addColumn<QString>("next");   // the status line at the next summon
        QTest::newRow("pastes") << QString() << int(PasteInto::Way::X11) << true << true << 1 << QString() << QString();
        QTest::newRow("QuickEnter=copy") << QStringLiteral("copy") << int(PasteInto::Way::X11) << true << true << 0
                                         << QString() << QString();
        QTest::newRow("QuickEnter=paste") << QStringLiteral("paste") << int(PasteInto::Way::VirtualKeyboard) << true
                                          << true << 1 << QString() << QString();
        QTest::newRow("no way: said once") << QString() << int(PasteInto::Way::None) << false << false << 0
                                           << QStringLiteral(u"클립보드에 복사했습니다") << QString();
        QTest::newRow("no way, copy wanted: nothing said")
            << QStringLiteral("copy") << int(PasteInto::Way::None) << false << false << 0 << QString() << QString();
        QTest::newRow("over our own window: copy only")
            << QString() << int(PasteInto::Way::X11) << false << true << 0 << QString() << QString();
        QTest::newRow("failed paste: said next time")
            << QString() << int(PasteInto::Way::X11) << true << false << 1 << QString()
            << QStringLiteral(u"지난번에는 붙여 넣지 못했습니다");
    }
    void pasteOrCopy()
    {
        QFETCH(QString, setting);
        QFETCH(int, way);
        QFETCH(bool, target);
        QFETCH(bool, succeeds);
        QFETCH(int, pasted);
        QFETCH(QString, status);
        QFETCH(QString, next);
        CMain::SetProgramFolder(dir_.path());
        const QString ini = dir_.filePath(QStringLiteral("Scrivel.ini"));
        QFile::remove(ini);
        if (!setting.isEmpty())
            WriteAll(ini, "[Control]\r\nQuickEnter=" + setting.toUtf8() + "\r\n");
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        {
            QuickPopup p(dbPath());
            auto *fake = new FakePaste(PasteInto::Way(way), target, succeeds);
            p.SetPasteWay(std::unique_ptr<PasteInto>(fake));
            p.Summon(QStringLiteral("timeout"), true);
            QVERIFY(QTest::qWaitForWindowExposed(&p));
            QVERIFY(settled(p));
            QTRY_COMPARE(p.SelectedRec(), 1);
            QTest::keyClick(p.EditWord, Qt::Key_Return);
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("int a;\nint b;"));
            // On Wayland the popup hides a moment after the selection is set.
            QTRY_COMPARE(p.isVisible(), !status.isEmpty());
            QCOMPARE(fake->pasted, pasted);
            if (!status.isEmpty()) {
                QVERIFY2(p.StatusLine->isVisibleTo(&p) && p.StatusLine->text().contains(status),
                         qPrintable(p.StatusLine->text()));
                // Said once: the next Enter copies and hides.
                QTest::keyClick(p.EditWord, Qt::Key_Return);
                QVERIFY(!p.isVisible());
            }
            p.Summon(QStringLiteral("timeout"), true);
            QVERIFY(QTest::qWaitForWindowExposed(&p));
            QCOMPARE(p.StatusLine->isVisibleTo(&p), !next.isEmpty());
            QVERIFY2(p.StatusLine->text().contains(next), qPrintable(p.StatusLine->text()));
            QVERIFY(settled(p));
            QTRY_COMPARE(p.SelectedRec(), 1);
            QTest::keyClick(p.EditWord, Qt::Key_Return);
            QTRY_VERIFY(!p.isVisible()); // nothing said twice
        }
        QFile::remove(ini);
        CMain::SetProgramFolder(QString());
    }

    // A note with placeholders: Enter shows a field per name (defaults
    // filled in, built-ins not asked), Tab goes round the fields, Enter
    // pastes the filled note, Esc goes back to the list, Alt+Enter pastes
    // the note as stored.
    void placeholderForm()
    {
        const QString stored = QStringLiteral(u"ssh {{user}}@{{host:localhost}} # {{date}} {{user}} {{ x }}");
        QVERIFY(SqliteExec(dbPath(), QStringLiteral("INSERT INTO info(title, note) VALUES('form', '%1')").arg(stored)));
        QuickPopup p(dbPath());
        auto *way = new FakePaste(PasteInto::Way::X11, true);
        p.SetPasteWay(std::unique_ptr<PasteInto>(way));
        const auto summon = [&]() {
            p.Summon(QStringLiteral("form"), true);
            QVERIFY(QTest::qWaitForWindowExposed(&p));
            QVERIFY(settled(p));
            QTRY_COMPARE(p.SelectedRec(), 5);
        };
        summon();
        QTest::keyClick(p.EditWord, Qt::Key_Return);
        QVERIFY(p.FormShown());
        QVERIFY(p.isVisible());
        QCOMPARE(way->pasted, 0);
        QCOMPARE(p.FillFields.size(), 2);
        QCOMPARE(p.FillFields[0]->accessibleName(), QStringLiteral("user"));
        QCOMPARE(p.FillFields[0]->text(), QString());
        QCOMPARE(p.FillFields[1]->text(), QStringLiteral("localhost"));
        QCOMPARE(QApplication::focusWidget(), p.FillFields[0]);
        // Esc: back to the list, nothing pasted.
        QTest::keyClick(p.FillFields[0], Qt::Key_Escape);
        QVERIFY(!p.FormShown());
        QVERIFY(p.isVisible());
        QCOMPARE(QApplication::focusWidget(), p.EditWord);

        QTest::keyClick(p.EditWord, Qt::Key_Return);
        // Korean arrives from the input method: a committed syllable and
        // one still being composed, which belongs to the value.
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QStringLiteral(u"철"));
        QApplication::sendEvent(p.FillFields[0], &commit);
        QInputMethodEvent compose(QStringLiteral(u"수"), {});
        QApplication::sendEvent(p.FillFields[0], &compose);
        QTest::keyClick(p.FillFields[0], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.FillFields[1]);
        QTest::keyClick(p.FillFields[1], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.FillFields[0]); // round the fields only
        QTest::keyClick(p.FillFields[0], Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), p.FillFields[1]);
        QTest::keyClicks(p.FillFields[1], QStringLiteral("db1"));
        QTest::keyClick(p.FillFields[1], Qt::Key_Return);
        QVERIFY(!p.isVisible());
        QCOMPARE(way->pasted, 1);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral(u"ssh 철수@db1 # %1 철수 {{ x }}").arg(QDate::currentDate().toString(Qt::ISODate)));

        // Alt+Enter in the form: as stored.
        summon();
        QVERIFY(!p.FormShown());
        QTest::keyClick(p.EditWord, Qt::Key_Return);
        QVERIFY(p.FormShown());
        QTest::keyClick(p.FillFields[0], Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(way->pasted, 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), stored);
        QCOMPARE(SqliteRows(dbPath(), QStringLiteral("SELECT note FROM info WHERE rec = 5")), QStringList{stored});
    }

    // A later summon starts with the last word, selected.
    void lastWordSelected()
    {
        QuickPopup p(dbPath());
        p.Summon(QStringLiteral("pool"), true);
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QTest::keyClick(p.EditWord, Qt::Key_Escape);
        QVERIFY(!p.isVisible());
        p.Summon(QString(), false);
        QCOMPARE(p.EditWord->text(), QStringLiteral("pool"));
        QCOMPARE(p.EditWord->selectedText(), QStringLiteral("pool"));
        QVERIFY(settled(p));
        QTRY_COMPARE(listTitles(p), QStringList{QStringLiteral("thread pool")});
    }

    // Ctrl+Enter loads the record in the main window, which keeps its list.
    void openInMainWindow()
    {
        CMain::SetProgramFolder(dir_.path());
        G_STRUCT = {};
        TFormMain::SetTrayAvailableOverride(1);
        QDir::setCurrent(dir_.path());
        MessageRecorder msgs;
        {
            TFormMain w;
            w.show();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            w.EditSearch->setText(QStringLiteral("third"));
            w.BSearchClick();
            NoGlobalShortcut keys;
            QuickAccess quick(&w, dbPath(), &keys);
            w.hide();
            quick.Summon(QStringLiteral("pool"), true, QString());
            QVERIFY(QTest::qWaitForWindowExposed(quick.Popup()));
            QVERIFY(settled(*quick.Popup()));
            QTRY_COMPARE(quick.Popup()->SelectedRec(), 2);
            QTest::keyClick(quick.Popup()->EditWord, Qt::Key_Return, Qt::ControlModifier);
            QTRY_VERIFY(w.isVisible());
            QCOMPARE(w.Loaded().rec, 2);
            QCOMPARE(w.EditTitle->text(), QStringLiteral("thread pool"));
            QCOMPARE(w.SynEdit->NoteText(), QStringLiteral("pool note"));
            QCOMPARE(w.EditSearch->text(), QStringLiteral("third"));
            QVERIFY(!w.NewRecordMode());
            // A key that names no record changes nothing.
            QVERIFY(!quick.OpenRecord(99));
            QVERIFY(!quick.OpenRecord(0));
            QCOMPARE(w.Loaded().rec, 2);
        }
        QVERIFY(msgs.shown.isEmpty());
        TFormMain::SetTrayAvailableOverride(-1);
        CMain::SetProgramFolder(QString());
    }
};

QTEST_MAIN(TestQuick)
#include "tst_quick.moc"
