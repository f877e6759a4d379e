// The capture into the main window, offscreen: the draft from the
// clipboard in new mode ("등록"), nothing saved until 등록; unsaved changes
// asked about and kept byte for byte on 아니요; nothing to capture says so
// in the balloon and opens nothing; the options of D-Bus's Capture.
#include "WindowSupport.h"
#include "app/Main.h"
#include "app/QuickAccess.h"
#include "app/QuickCapture.h"
#include "app/ScrivelBus.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/RecordStore.h"
#include "widgets/ByteLimitEdit.h"
#include "widgets/NoteEditor.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

const QString Code = QStringLiteral("public class Hello {\n    int x;\n}");
const QString CodeNote = QStringLiteral("public class Hello {\r\n    int x;\r\n}");

// What Chromium leaves on the clipboard after a Ctrl+C of a code block.
void putChromiumCopy()
{
    auto *m = new QMimeData;
    m->setText(Code);
    m->setHtml(QStringLiteral(R"(<pre style="margin: 0px"><code class="language-java">)") + Code +
               QStringLiteral("</code></pre>"));
    m->setData(QStringLiteral("chromium/x-source-url"), "file:///tmp/page.html");
    QGuiApplication::clipboard()->setMimeData(m);
}

// The editor's fields, each as the control holds it.
QStringList editorFields(const TFormMain &w)
{
    return {w.EditTitle->text(), w.EditSummary->text(), w.EditURL->text(), w.SynEdit->NoteText(),
            w.SelectedLang(),    w.SelectedPlatform(),  w.BOk->text(),     w.LRegDay->text()};
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString savedCwd_;
    std::unique_ptr<TFormMain> window_;
    NoGlobalShortcut keys_;
    std::unique_ptr<QuickAccess> access_;

    QString dbPath() const { return dir_.filePath(QStringLiteral("Scrivel.rdb")); }

    // A shown window over one record (loaded in the editor at the first
    // activation) and the capture beside it. The options' defaults: Delphi
    // (3) and Linux (5).
    TFormMain *openWindow()
    {
        WriteAll(dir_.filePath(QStringLiteral("Scrivel.ini")), "[Data]\niLang=3\niPlatform=5\n");
        if (!CreateInfoDb(dbPath(),
                          {{"C#", "WEB", "stored", "sum", "2024-01-01 10:00:00", "www.example.com", "stored\r\nnote"}}))
            return nullptr;
        QDir::setCurrent(dir_.path());
        window_ = std::make_unique<TFormMain>();
        access_ = std::make_unique<QuickAccess>(window_.get(), dbPath(), &keys_);
        window_->show();
        if (!QTest::qWaitForWindowActive(window_.get()) ||
            !QTest::qWaitFor([this] { return !window_->NewRecordMode(); }))
            return nullptr;
        return window_.get();
    }
    static CaptureRequest textRequest(const QString &text)
    {
        CaptureRequest r;
        r.text = text;
        return r;
    }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        QFile::remove(dbPath());
        savedCwd_ = QDir::currentPath();
        CMain::SetProgramFolder(dir_.path());
        G_STRUCT = {};
        TFormMain::SetTrayAvailableOverride(1);
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        access_.reset();
        window_.reset();
        QDir::setCurrent(savedCwd_);
        CMain::SetProgramFolder(QString());
        TFormMain::SetTrayAvailableOverride(-1);
        G_STRUCT = {};
    }

    // A copy from a browser: the window comes up in new mode with the code,
    // its first line, the page's address, the code's language and the
    // default platform; nothing is stored until 등록, which stores exactly that.
    void copyBecomesNewRecord()
    {
        TFormMain *w = openWindow();
        QVERIFY(w);
        MessageRecorder messages;
        w->HideMainForm();
        putChromiumCopy();
        QVERIFY(access_->Capture(CaptureRequest()));
        QTRY_VERIFY(w->NewRecordMode());
        QVERIFY(w->isVisible());
        QCOMPARE(w->BOk->text(), QStringLiteral("등록"));
        QCOMPARE(w->SynEdit->NoteText(), CodeNote);
        QCOMPARE(w->EditTitle->text(), QStringLiteral("public class Hello {"));
        QCOMPARE(w->EditURL->text(), QStringLiteral("file:///tmp/page.html"));
        QCOMPARE(w->SelectedLang(), QStringLiteral("Java"));
        QCOMPARE(w->SelectedPlatform(), QStringLiteral("Linux"));
        QVERIFY(w->EditSummary->text().isEmpty());
        QVERIFY(messages.shown.isEmpty()); // the loaded record had no changes
        QCOMPARE(SqliteRows(dbPath(), QStringLiteral("SELECT count(*) FROM info")), QStringList{QStringLiteral("1")});

        w->BOkClick();
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(SqliteRows(dbPath(),
                            QStringLiteral("SELECT lang, platform, title, summary IS NULL, URL, note FROM info "
                                           "WHERE rec = 2")),
                 QStringList{QStringLiteral("Java|Linux|public class Hello {|1|file:///tmp/page.html|") + CodeNote});
    }

    // Unsaved changes are replaced only on 예; 아니요 keeps every field byte
    // for byte, and the mode. A draft not yet saved counts as a change; a
    // loaded, new or saved record does not.
    void unsavedChanges_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("yes");
        QTest::newRow("a loaded record, untouched") << "loaded" << false << true;
        QTest::newRow("a new record, untouched") << "new" << false << true;
        QTest::newRow("a loaded record changed, 아니요") << "edited" << true << false;
        QTest::newRow("a loaded record changed, 예") << "edited" << true << true;
        QTest::newRow("its class changed, 아니요") << "class" << true << false;
        QTest::newRow("a new record typed, 아니요") << "typed" << true << false;
        QTest::newRow("an earlier capture not saved, 아니요") << "captured" << true << false;
        QTest::newRow("an earlier capture saved") << "saved" << false << true;
        QTest::newRow("a change undone") << "undone" << false << true;
    }
    void unsavedChanges()
    {
        QFETCH(QString, state);
        QFETCH(bool, asked);
        QFETCH(bool, yes);
        TFormMain *w = openWindow();
        QVERIFY(w);
        MessageRecorder messages(yes ? Msg::Answer::Yes : Msg::Answer::No);
        // Text with every kind of line end and blank, which must come back as it was.
        const QString typedNote = QStringLiteral("  a\tb \r\n\r\n 한글 \r\nend ");
        if (state == QLatin1String("edited")) {
            w->EditTitle->setText(QStringLiteral(" changed title "));
            w->SynEdit->SetNoteText(typedNote);
        } else if (state == QLatin1String("class")) {
            w->RBLang[6]->setChecked(true);
        } else if (state == QLatin1String("new") || state == QLatin1String("typed")) {
            w->BNewClick();
            if (state == QLatin1String("typed"))
                w->SynEdit->SetNoteText(typedNote);
        } else if (state == QLatin1String("captured") || state == QLatin1String("saved")) {
            QVERIFY(access_->Capture(textRequest(QStringLiteral("first capture"))));
            QTRY_COMPARE(w->EditTitle->text(), QStringLiteral("first capture"));
            if (state == QLatin1String("saved"))
                w->BOkClick();
        } else if (state == QLatin1String("undone")) {
            w->EditTitle->setText(QStringLiteral("x"));
            w->EditTitle->setText(QStringLiteral("stored"));
        }
        QVERIFY(messages.shown.isEmpty());
        const QStringList before = editorFields(*w);
        const bool newMode = w->NewRecordMode();

        QVERIFY(access_->Capture(textRequest(QStringLiteral("second"))));
        // The window's part runs once the caller has returned.
        QTRY_VERIFY(asked ? !messages.shown.isEmpty() : w->EditTitle->text() == QStringLiteral("second"));
        if (asked) {
            QCOMPARE(messages.texts(),
                     QStringList{QStringLiteral("저장하지 않은 내용이 있습니다. 버리고 새 내용을 넣을까요?")});
            QCOMPARE(messages.shown[0].kind, Msg::Kind::Question);
        } else {
            QVERIFY(messages.shown.isEmpty());
        }
        if (yes) {
            QCOMPARE(w->SynEdit->NoteText(), QStringLiteral("second"));
            QVERIFY(w->NewRecordMode());
        } else {
            QCOMPARE(editorFields(*w), before);
            QCOMPARE(w->NewRecordMode(), newMode);
        }
    }

    // Nothing to capture: the balloon says so, the hidden window stays
    // hidden and the editor as it was.
    void nothingToCapture_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("an empty clipboard") << 0;
        QTest::newRow("only files") << 1;
        QTest::newRow("only an image") << 2;
        QTest::newRow("blank text") << 3;
    }
    void nothingToCapture()
    {
        QFETCH(int, what);
        TFormMain *w = openWindow();
        QVERIFY(w);
        MessageRecorder messages;
        w->HideMainForm();
        auto *m = new QMimeData;
        if (what == 1) {
            m->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
            m->setText(QStringLiteral("/tmp/a.txt"));
        } else if (what == 2) {
            m->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
        } else if (what == 3) {
            m->setText(QStringLiteral(" \r\n\t"));
        }
        QGuiApplication::clipboard()->setMimeData(m);
        const QStringList before = editorFields(*w);
        const int balloons = w->LastBalloon().count;
        QVERIFY(!access_->Capture(CaptureRequest()));
        QTest::qWait(50);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->LastBalloon().count, balloons + 1);
        QCOMPARE(w->LastBalloon().text, QStringLiteral("빠른 저장: 선택하거나 복사한 글이 없습니다."));
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(editorFields(*w), before);
    }

    // D-Bus's Capture: given fields take the place of what is read; the
    // source chooses what is read (here the clipboard serves for the
    // selection, as the offscreen session has none).
    void busOptions_data()
    {
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QStringList>("fields"); // note, title, URL, lang
        const QString java = QStringLiteral("Java");
        const QString file = QStringLiteral("file:///tmp/page.html");
        const QString first = QStringLiteral("public class Hello {");
        const QString delphi = QStringLiteral("Delphi");
        QTest::newRow("none: the copy") << QVariantMap() << QStringList{CodeNote, first, file, java};
        QTest::newRow("source=clipboard") << QVariantMap{{QStringLiteral("source"), QStringLiteral("clipboard")}}
                                          << QStringList{CodeNote, first, file, java};
        QTest::newRow("source=selection") << QVariantMap{{QStringLiteral("source"), QStringLiteral("selection")}}
                                          << QStringList{CodeNote, first, file, java};
        QTest::newRow("text: no address, the default class")
            << QVariantMap{{QStringLiteral("text"), QStringLiteral("given\nlines")}}
            << QStringList{QStringLiteral("given\r\nlines"), QStringLiteral("given"), QString(), delphi};
        QTest::newRow("title") << QVariantMap{{QStringLiteral("title"), QStringLiteral("my title")}}
                               << QStringList{CodeNote, QStringLiteral("my title"), file, java};
        QTest::newRow("url") << QVariantMap{{QStringLiteral("url"), QStringLiteral("https://example.org/")}}
                             << QStringList{CodeNote, first, QStringLiteral("https://example.org/"), java};
        QTest::newRow("an empty url") << QVariantMap{{QStringLiteral("url"), QString()}}
                                      << QStringList{CodeNote, first, QString(), java};
        QTest::newRow("all three") << QVariantMap{{QStringLiteral("text"), QStringLiteral("t")},
                                                  {QStringLiteral("title"), QStringLiteral("T")},
                                                  {QStringLiteral("url"), QStringLiteral("https://u.example/")},
                                                  {QStringLiteral("activation-token"), QStringLiteral("token")}}
                                   << QStringList{QStringLiteral("t"), QStringLiteral("T"),
                                                  QStringLiteral("https://u.example/"), delphi};
    }
    void busOptions()
    {
        QFETCH(QVariantMap, options);
        QFETCH(QStringList, fields);
        TFormMain *w = openWindow();
        QVERIFY(w);
        MessageRecorder messages;
        putChromiumCopy();
        ScrivelBus bus(access_.get());
        bus.Capture(options);
        QTRY_VERIFY(w->NewRecordMode());
        QCOMPARE((QStringList{w->SynEdit->NoteText(), w->EditTitle->text(), w->EditURL->text(), w->SelectedLang()}),
                 fields);
        QVERIFY(messages.shown.isEmpty());
    }
};

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
