// What a capture makes of the clipboard and the primary selection: which
// of the two counts, the page's address among the browsers' types, the
// language class of the copied HTML, and when there is nothing to capture.
// The contents are built as the browsers offer them, as seen with xclip -t
// TARGETS after a real copy: Chromium puts the address as UTF-8 in
// "chromium/x-source-url" and the fragment with its ancestors in text/html;
// Firefox puts it as UTF-16 in "text/x-moz-url-priv" (on the clipboard and
// on the primary selection), text/html as UTF-8 after a <meta>, and the
// fragment's ancestors as UTF-16 in "text/_moz_htmlcontext".
#include "importers/ClipCapture.h"

#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include <memory>

using ClipCapture::From;

namespace {

// Firefox's own types are UTF-16 in the machine's order.
QByteArray utf16(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// A clipboard or selection holding only what the row gives it. A null string (QString()) sets no
// text at all, so "nothing copied" differs from copying an empty string.
std::unique_ptr<QMimeData> textMime(const QString &text)
{
    auto m = std::make_unique<QMimeData>();
    // Only a null string skips setText; an empty but non-null string would still add a text
    // format.
    if (!text.isNull())
        m->setText(text);
    // The caller owns the data and hands FromMime raw pointers through get(), so it must stay
    // alive for the call.
    return m;
}

// A copy from Chromium: the text, the HTML fragment and the page's address.
std::unique_ptr<QMimeData> chromiumCopy(const QString &text, const QString &html, const QByteArray &url)
{
    // Built on textMime, so a null text still leaves the copy without a text format, beside its
    // HTML and address.
    auto m = textMime(text);
    m->setHtml(html);
    // The address goes in as raw bytes, exactly as the caller encoded them, here UTF-8.
    m->setData(QStringLiteral("chromium/x-source-url"), url);
    return m;
}

} // namespace

// A data-driven Qt Test class: each foo_data slot fills a table, and foo runs once per row,
// reading its columns with QFETCH in the declared order.
class TestClipCapture : public QObject {
    Q_OBJECT
private slots:
    // Which source a capture reads and what the draft holds.
    void source_data()
    {
        QTest::addColumn<QString>("clipboard"); // null: no text on the clipboard
        QTest::addColumn<QString>("selection"); // null: no text selected
        QTest::addColumn<bool>("noSelection");  // the session has no primary selection
        // An int rather than From, so the enum needs no metatype registration; source() casts it
        // back with From(from).
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("url");
        const QString url = QStringLiteral("https://example.org/page");
        // The three source choices as ints, matching the "from" column.
        const int latest = int(From::Latest), clip = int(From::Clipboard), sel = int(From::Selection);
        // Clipboard and selection hold the same text, so under Latest the clipboard wins and
        // brings its address. The note's LF line ends come out as CRLF.
        QTest::newRow("Ctrl+C of the selection: the clipboard, with its address")
            << "int a;\nint b;"
            << "int a;\nint b;" << false << latest << "int a;\r\nint b;" << url;
        // The clipboard has CRLF and the selection LF, yet they still count as one copy. The
        // clipboard is taken, so the address is kept.
        QTest::newRow("the same text with other line ends is the same copy")
            << "int a;\r\nint b;"
            << "int a;\nint b;" << false << latest << "int a;\r\nint b;" << url;
        // The two texts differ, so under Latest the selection is taken as the newer one. It
        // carries no address.
        QTest::newRow("selected after an older copy: the selection, no address")
            << "old copy"
            << "new selection" << false << latest << "new selection" << QString();
        QTest::newRow("nothing selected: the clipboard") << "copied" << QString() << false << latest << "copied" << url;
        // A selection of only blanks is treated like a null one, so Latest falls back to the
        // clipboard.
        QTest::newRow("a blank selection counts as none") << "copied"
                                                          << " \n\t" << false << latest << "copied" << url;
        // The noSelection flag makes source() pass nullptr as the selection.
        QTest::newRow("no primary selection in the session: the clipboard")
            << "copied" << QString() << true << latest << "copied" << url;
        QTest::newRow("source=clipboard although something else is selected")
            << "copied"
            << "selected" << false << clip << "copied" << url;
        // An explicit Selection takes the selection even though the clipboard differs, and so has
        // no address.
        QTest::newRow("source=selection although the clipboard differs")
            << "copied"
            << "selected" << false << sel << "selected" << QString();
        // Selection is asked for, but with no primary selection it falls back to the clipboard.
        QTest::newRow("source=selection without a primary selection: the clipboard")
            << "copied" << QString() << true << sel << "copied" << url;
        QTest::newRow("source=selection, nothing selected: nothing")
            << "copied" << QString() << false << sel << QString() << QString();
        // An explicit Clipboard with nothing copied gives nothing, even with a selection present.
        QTest::newRow("source=clipboard, nothing copied: nothing")
            << QString() << "selected" << false << clip << QString() << QString();
        // Blanks on both sides give an empty note and no address, even though the clipboard
        // carries one.
        QTest::newRow("only blanks anywhere: nothing") << "  \r\n"
                                                       << " " << false << latest << QString() << QString();
        QTest::newRow("nothing at all") << QString() << QString() << false << latest << QString() << QString();
    }
    void source()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, selection);
        QFETCH(bool, noSelection);
        QFETCH(int, from);
        QFETCH(QString, note);
        QFETCH(QString, url);
        auto c = textMime(clipboard);
        // Every clipboard carries the same Chromium address, even when it has no text; the url
        // column decides whether it should survive.
        c->setData(QStringLiteral("chromium/x-source-url"), "https://example.org/page");
        auto s = textMime(selection);
        // A null selection pointer stands for a session without a primary selection.
        const ClipCapture::Draft d = ClipCapture::FromMime(c.get(), noSelection ? nullptr : s.get(), From(from));
        QCOMPARE(d.note, note);
        // Empty() must agree with the note: a draft counts as empty exactly when its note is.
        QCOMPARE(d.Empty(), note.isEmpty());
        QCOMPARE(d.url, url);
    }

    // What only a file manager or an image viewer copied is nothing to
    // capture; text that merely mentions a file is text.
    void filesAndImages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("uris");
        QTest::addColumn<bool>("image");
        // True when the copy should leave nothing to capture.
        QTest::addColumn<bool>("empty");
        // The text only repeats the listed files' paths, so the copy counts as empty.
        QTest::newRow("files, their paths as text") << "/tmp/a.txt\n/tmp/b.txt"
                                                    << "file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n"
                                                    << false << true;
        QTest::newRow("files, their addresses as text") << "file:///tmp/a.txt"
                                                        << "file:///tmp/a.txt\r\n"
                                                        << false << true;
        QTest::newRow("files without text") << QString() << "file:///tmp/a.txt\r\n" << false << true;
        QTest::newRow("an image only") << QString() << QString() << true << true;
        // The text says more than the file list, so it is kept.
        QTest::newRow("text beside a file") << "see /tmp/a.txt"
                                            << "file:///tmp/a.txt\r\n"
                                            << false << false;
        // Addresses that are not file: ones stay text, even when they also appear as a uri-list.
        QTest::newRow("a web address is text") << "https://example.org/"
                                               << "https://example.org/\r\n"
                                               << false << false;
    }
    void filesAndImages()
    {
        QFETCH(QString, text);
        QFETCH(QString, uris);
        QFETCH(bool, image);
        QFETCH(bool, empty);
        auto m = textMime(text);
        if (!uris.isNull())
            m->setData(QStringLiteral("text/uri-list"), uris.toUtf8());
        // An eight-byte payload under image/png, beside no text in that row.
        if (image)
            m->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
        // No selection is passed, and the source is left at FromMime's default.
        QCOMPARE(ClipCapture::FromMime(m.get(), nullptr).Empty(), empty);
    }

    // The note keeps the editor's line ends; the title is the first usable
    // line as "첫줄로 제목" takes it.
    void noteAndTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("title");
        // The trailing LF also becomes CRLF, and the title stops at the first line end.
        QTest::newRow("LF") << "first\nsecond\n"
                            << "first\r\nsecond\r\n"
                            << "first";
        // A lone CR is a line end too and is widened to CRLF.
        QTest::newRow("CR") << "first\rsecond"
                            << "first\r\nsecond"
                            << "first";
        // Leading blank and whitespace-only lines are passed over for the title, which is then
        // trimmed. The note keeps them untouched apart from the line ends.
        QTest::newRow("blank lines before, the line trimmed") << "\n  \n\t title line \nrest"
                                                              << "\r\n  \r\n\t title line \r\nrest"
                                                              << "title line";
        // The title keeps only what comes before the bar, trimmed: "Docs | Example site" gives
        // "Docs".
        QTest::newRow("a bar cuts the line") << "Docs | Example site\nbody"
                                             << "Docs | Example site\r\nbody"
                                             << "Docs";
        // A line that is empty once cut at the bar is skipped, so the next line "x" becomes the
        // title.
        QTest::newRow("a line of only a bar is passed over") << "|\nx"
                                                             << "|\r\nx"
                                                             << "x";
        // Non-ASCII text goes through both paths unchanged.
        QTest::newRow("Korean") << "한글 제목\n내용"
                                << "한글 제목\r\n내용"
                                << "한글 제목";
    }
    void noteAndTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, note);
        QFETCH(QString, title);
        auto m = textMime(text);
        // FromMime and FromText must agree on the note and the title for the same text.
        const ClipCapture::Draft fromMime = ClipCapture::FromMime(m.get(), nullptr);
        const ClipCapture::Draft fromText = ClipCapture::FromText(text);
        QCOMPARE(fromMime.note, note);
        QCOMPARE(fromMime.title, title);
        QCOMPARE(fromText.note, note);
        QCOMPARE(fromText.title, title);
        // Plain text has no HTML or address types, so FromText leaves url and lang empty.
        QVERIFY(fromText.url.isEmpty() && fromText.lang.isEmpty());
    }

    // The page's address among the browsers' types.
    void sourceUrl_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QList<QByteArray>>("data");
        QTest::addColumn<QString>("url");
        // The query and the fragment must come through unchanged.
        const QString u = QStringLiteral("https://example.org/a?b=1#c");
        using L = QList<QByteArray>;
        const QStringList chromium{QStringLiteral("chromium/x-source-url")};
        const QStringList mozPriv{QStringLiteral("text/x-moz-url-priv")};
        const QStringList mozUrl{QStringLiteral("text/x-moz-url")};
        const QStringList uriList{QStringLiteral("text/uri-list")};
        QTest::newRow("Chromium, UTF-8") << chromium << L{u.toUtf8()} << u;
        QTest::newRow("Chromium, a local page") << chromium << L{"file:///tmp/page.html"} << "file:///tmp/page.html";
        // A trailing line end is stripped from the address.
        QTest::newRow("Chromium, a line end after it")
            << chromium << L{"https://example.org/\n"} << "https://example.org/";
        QTest::newRow("Firefox's private type, UTF-16") << mozPriv << L{utf16(u)} << u;
        // The two order-mark bytes are prepended to the machine-order UTF-16; the expected address
        // shows the mark does not end up in it.
        QTest::newRow("Firefox's private type, UTF-16 with its order mark")
            << mozPriv << L{QByteArray("\xff\xfe", 2) + utf16(u)} << u;
        // In text/x-moz-url the first line is the address and what follows is the title, which is
        // dropped.
        QTest::newRow("text/x-moz-url: the address, then the title")
            << mozUrl << L{utf16(u + QStringLiteral("\nThe page's title"))} << u;
        // The same type is read as UTF-8 too.
        QTest::newRow("text/x-moz-url, UTF-8")
            << mozUrl << L{"https://example.org/x\nTitle"} << "https://example.org/x";
        QTest::newRow("a uri-list of one http address")
            << uriList << L{"https://example.org/one\r\n"} << "https://example.org/one";
        // The "#" line is a comment and is skipped, leaving one address.
        QTest::newRow("a uri-list with a comment")
            << uriList << L{"# from\r\nhttp://example.org/\r\n"} << "http://example.org/";
        // Two addresses are ambiguous, so none is taken.
        QTest::newRow("a uri-list of two: none") << uriList << L{"https://a.org/\r\nhttps://b.org/\r\n"} << QString();
        QTest::newRow("a uri-list of a file: none") << uriList << L{"file:///tmp/page.html\r\n"} << QString();
        // With both types present, Chromium's is preferred.
        QTest::newRow("Chromium's type first")
            << (chromium + mozPriv) << L{"https://chromium.example/", utf16(u)} << "https://chromium.example/";
        // A rejected value in the first type does not end the search; the next type is read.
        QTest::newRow("an unusable first type gives way to the next")
            << (chromium + mozPriv) << L{"javascript:alert(1)", utf16(u)} << u;
        QTest::newRow("javascript: none") << chromium << L{"javascript:alert(1)"} << QString();
        QTest::newRow("data: none") << chromium << L{"data:text/html,<b>x</b>"} << QString();
        QTest::newRow("a blank inside: none") << chromium << L{"https://example.org/a b"} << QString();
        QTest::newRow("empty: none") << chromium << L{""} << QString();
        // 20 characters of scheme and host plus 9000 letters exceed the length limit, so the
        // address is refused.
        QTest::newRow("longer than any page's address: none")
            << chromium << L{"https://example.org/" + QByteArray(9000, 'a')} << QString();
        // text/plain is not one of the address types, even when it holds an address.
        QTest::newRow("no such type") << QStringList{QStringLiteral("text/plain")} << L{"https://example.org/"}
                                      << QString();
    }
    void sourceUrl()
    {
        QFETCH(QStringList, formats);
        QFETCH(QList<QByteArray>, data);
        QFETCH(QString, url);
        QMimeData m;
        // Formats and data are paired by index, so each row's two lists must have the same length.
        for (qsizetype i = 0; i < formats.size(); ++i)
            m.setData(formats[i], data[i]);
        QCOMPARE(ClipCapture::SourceUrl(m), url);
    }

    // The language class the copied HTML gives its code.
    void htmlLang_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("lang");
        // The class suffix is mapped to the program's language names: java becomes "Java".
        QTest::newRow("language-java") << R"(<pre><code class="language-java">int a;</code></pre>)"
                                       << "Java";
        QTest::newRow("among other classes") << R"(<code class="hljs language-csharp">x</code>)"
                                             << "C#";
        // The "lang-" prefix maps cs to C#, just as "language-csharp" does.
        QTest::newRow("lang- (Stack Overflow)") << R"(<pre class="lang-cs s-code-block"><code>x</code></pre>)"
                                                << "C#";
        QTest::newRow("highlight-source- (GitHub)")
            << R"(<div class="highlight highlight-source-js">x</div>)" << QStringLiteral("웹 및 SQL");
        QTest::newRow("single quotes") << "<code class='language-sql'>x</code>" << QStringLiteral("웹 및 SQL");
        QTest::newRow("unquoted") << "<code class=language-cpp>x</code>"
                                  << "VC++";
        // Both the tag and the marker are matched regardless of case.
        QTest::newRow("capitals") << R"(<CODE CLASS="Language-JAVA">x</CODE>)"
                                  << "Java";
        QTest::newRow("python is 기타") << R"(<code class="language-python">x</code>)" << QStringLiteral("기타");
        // An unmapped language does not stop the scan; a later known class still counts.
        QTest::newRow("an unknown language gives way to a known one")
            << R"(<code class="language-klingon">x</code><code class="language-java">y</code>)"
            << "Java";
        QTest::newRow("a class without a marker") << R"(<code class="hljs">x</code>)" << QString();
        // Only class attributes count, not the same words in the text or in other attributes.
        QTest::newRow("the marker in the text, not a class") << "<p>language-java</p>" << QString();
        QTest::newRow("the marker in another attribute") << R"(<a title="language-java">x</a>)" << QString();
        // A marker with nothing after it gives no language.
        QTest::newRow("an empty language") << R"(<code class="language-">x</code>)" << QString();
        QTest::newRow("no HTML") << QString() << QString();
    }
    void htmlLang()
    {
        QFETCH(QString, html);
        QFETCH(QString, lang);
        QCOMPARE(ClipCapture::HtmlLang(html), lang);
    }

    // A whole copy as Chromium and Firefox leave it: every field at once.
    void browserCopies_data()
    {
        QTest::addColumn<int>("browser");
        QTest::newRow("Chromium") << 0;
        QTest::newRow("Firefox") << 1;
        // 0 is Chromium, 1 is Firefox with the code's class in text/html, and 2 is Firefox with
        // the class only in text/_moz_htmlcontext.
        QTest::newRow("Firefox, the code's class only in the fragment's context") << 2;
    }
    void browserCopies()
    {
        QFETCH(int, browser);
        const QString code = QStringLiteral("public class Hello {\n    int x;\n}");
        std::unique_ptr<QMimeData> m;
        if (browser > 0) {
            m = textMime(code);
            const QString meta =
                QStringLiteral(R"(<meta http-equiv="content-type" content="text/html; charset=utf-8">)");
            // Firefox puts a <meta> in front of the HTML. For row 2 the HTML is just the code,
            // with no class.
            m->setData(QStringLiteral("text/html"),
                       (browser == 1 ? meta + QStringLiteral(R"(<pre><code class="language-java">)") + code +
                                QStringLiteral("</code></pre>")
                                     : meta + code)
                           .toUtf8());
            // For row 1 the context is a bare page, so the language must come from text/html; for
            // row 2 it must come from here.
            m->setData(QStringLiteral("text/_moz_htmlcontext"),
                       utf16(browser == 1
                                 ? QStringLiteral("<html><body></body></html>")
                                 : QStringLiteral(
                                       R"(<html><body><pre><code class="language-java"></code></pre></body></html>)")));
            // Firefox gives the local page's address in UTF-16.
            m->setData(QStringLiteral("text/x-moz-url-priv"), utf16(QStringLiteral("file:///tmp/page.html")));
        } else {
            m = chromiumCopy(code,
                             QStringLiteral(R"(<pre style="margin: 0px"><code class="language-java">)") + code +
                                 QStringLiteral("</code></pre>"),
                             "file:///tmp/page.html");
        }
        // The selection holds the same text, so under the default source the clipboard is taken,
        // with its address and HTML.
        auto selection = textMime(code);
        const ClipCapture::Draft d = ClipCapture::FromMime(m.get(), selection.get());
        // The note keeps the indentation, with CRLF line ends; the title is the first line, as is.
        QCOMPARE(d.note, QStringLiteral("public class Hello {\r\n    int x;\r\n}"));
        QCOMPARE(d.title, QStringLiteral("public class Hello {"));
        QCOMPARE(d.url, QStringLiteral("file:///tmp/page.html"));
        // All three rows must find Java, whichever of the two Firefox types holds the class.
        QCOMPARE(d.lang, QStringLiteral("Java"));
    }
};

// Runs the tests without a GUI application; the tests only build QMimeData and strings.
QTEST_GUILESS_MAIN(TestClipCapture)
#include "tst_clipcapture.moc"
