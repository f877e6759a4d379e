/*
 * Builds the draft of a new record from the clipboard or the primary selection. Chosen picks the
 * source by the From rule and by usable, which turns away sources that hold only blanks or only a
 * file manager's list of local files. FromMime then takes the note and title from the chosen text
 * through FromText, the address from the browsers' own types through SourceUrl, and the language
 * from the copied HTML, plus Firefox's context, through HtmlLang. Browser data may be UTF-16 or
 * UTF-8, and decodeBrowserText decides which from the first two bytes.
 */
#include "importers/ClipCapture.h"
#include "importers/Languages.h"
#include "store/EditorRules.h"
#include "store/TextRules.h"
#include "store/Vocabulary.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace ClipCapture {

namespace {

// Copied HTML is looked at up to here: a class that marks the code's
// language stands near the start of the fragment.
constexpr qsizetype HtmlScanLimit = 1 << 20;
// A source address longer than this is no page's address.
constexpr qsizetype UrlBytesLimit = 8192;

// Browsers write their own types as UTF-8 (Chromium) or as UTF-16 in the
// machine's order (Firefox's "text/x-moz-url" and its relatives).
QString decodeBrowserText(const QByteArray &bytes)
{
    // UTF-16 is considered only for an even, non-empty byte count; a BOM or a zero byte in the
    // first pair decides it. "h" as 68 00 reads as little-endian.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
        const bool bomLe = uchar(bytes[0]) == 0xff && uchar(bytes[1]) == 0xfe;
        const bool bomBe = uchar(bytes[0]) == 0xfe && uchar(bytes[1]) == 0xff;
        // Latin text in UTF-16 has a zero in every other byte.
        const bool zeroHigh = bytes[1] == 0 && bytes[0] != 0;
        const bool zeroLow = bytes[0] == 0 && bytes[1] != 0;
        if (bomLe || bomBe || zeroHigh || zeroLow) {
            QString s;
            s.reserve(bytes.size() / 2);
            // With no BOM, a zero first byte means big-endian.
            const bool bigEndian = bomBe || (!bomLe && zeroLow);
            // The BOM, when present, is not copied into the text.
            for (qsizetype i = (bomLe || bomBe) ? 2 : 0; i + 1 < bytes.size(); i += 2) {
                const char16_t c = bigEndian ? char16_t(uchar(bytes[i]) << 8 | uchar(bytes[i + 1]))
                                             : char16_t(uchar(bytes[i + 1]) << 8 | uchar(bytes[i]));
                s.append(QChar(c));
            }
            return s;
        }
    }
    return QString::fromUtf8(bytes);
}

QString firstLine(const QString &s)
{
    // Only the first line counts: text/x-moz-url holds the address, then a line feed, then the
    // title.
    const qsizetype end = s.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{0}]")));
    return (end < 0 ? s : s.left(end)).trimmed();
}

// An address of a page: http, https or file, no blanks or control characters.
QString pageAddress(const QString &text, bool fileAllowed)
{
    // Empty text or more than UrlBytesLimit UTF-8 bytes gives no address.
    if (text.isEmpty() || text.toUtf8().size() > UrlBytesLimit)
        return QString();
    // Blanks, control characters and DEL anywhere reject the whole text.
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        !(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
          (fileAllowed && scheme == QLatin1String("file"))))
        return QString();
    // The text is returned as given, not as QUrl would write it.
    return text;
}

bool holdsText(const QMimeData *mime)
{
    return mime && mime->hasText() && !TextRules::Trim(mime->text()).isEmpty();
}

// A file manager's copy: only local files, its text (when any) their names.
bool onlyFiles(const QMimeData &mime)
{
    if (!mime.hasUrls())
        return false;
    QStringList names;
    for (const QUrl &u : mime.urls()) {
        if (!u.isLocalFile())
            return false;
        names << u.toString() << u.toLocalFile();
    }
    const QStringList lines = EditorRules::LfText(mime.text()).split(u'\n');
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !names.contains(t))
            return false;
    }
    return true;
}

bool usable(const QMimeData *mime)
{
    return holdsText(mime) && !onlyFiles(*mime);
}

} // namespace

// Clipboard looks at the clipboard only. Selection uses the selection when the session has one,
// else the clipboard.
const QMimeData *Chosen(const QMimeData *clipboard, const QMimeData *selection, From from)
{
    switch (from) {
    case From::Clipboard: return usable(clipboard) ? clipboard : nullptr;
    case From::Selection:
        if (selection)
            return usable(selection) ? selection : nullptr;
        return usable(clipboard) ? clipboard : nullptr;
    case From::Latest: break;
    }
    // When both hold the same note text, the clipboard wins, because it carries the browser's
    // other types.
    if (usable(clipboard) && usable(selection) &&
        EditorRules::NoteText(clipboard->text()) == EditorRules::NoteText(selection->text()))
        return clipboard;
    if (usable(selection))
        return selection;
    return usable(clipboard) ? clipboard : nullptr;
}

Draft FromText(const QString &text)
{
    Draft d;
    // A text of blanks only gives the empty draft, which counts as nothing to capture.
    if (TextRules::Trim(text).isEmpty())
        return d;
    d.note = EditorRules::NoteText(text);
    // The title is taken from the note's CR LF lines, the same lines that are stored.
    d.title = EditorRules::FirstLineTitle(d.note.split(QStringLiteral("\r\n")));
    return d;
}

Draft FromMime(const QMimeData *clipboard, const QMimeData *selection, From from)
{
    const QMimeData *mime = Chosen(clipboard, selection, from);
    if (!mime)
        return Draft();
    Draft d = FromText(mime->text());
    // The address and the language come only from the chosen source.
    d.url = SourceUrl(*mime);
    QString html = mime->hasHtml() ? mime->html() : QString();
    // Firefox keeps the copied fragment's ancestors apart.
    if (mime->hasFormat(QStringLiteral("text/_moz_htmlcontext")))
        html += decodeBrowserText(mime->data(QStringLiteral("text/_moz_htmlcontext")));
    d.lang = HtmlLang(html);
    return d;
}

QString SourceUrl(const QMimeData &mime)
{
    // The first type that gives a valid address wins, and here file addresses are allowed.
    for (const char *type : {"chromium/x-source-url", "text/x-moz-url-priv", "text/x-moz-url"}) {
        const QString format = QString::fromLatin1(type);
        if (!mime.hasFormat(format))
            continue;
        const QString url = pageAddress(firstLine(decodeBrowserText(mime.data(format))), true);
        if (!url.isEmpty())
            return url;
    }
    if (mime.hasFormat(QStringLiteral("text/uri-list"))) {
        QStringList entries;
        const QStringList lines =
            EditorRules::LfText(QString::fromUtf8(mime.data(QStringLiteral("text/uri-list")))).split(u'\n');
        for (const QString &line : lines) {
            const QString t = line.trimmed();
            if (!t.isEmpty() && !t.startsWith(u'#'))
                entries << t;
        }
        // Comment lines are dropped; a list with more than one entry gives nothing, and file
        // addresses are not allowed here.
        if (entries.size() == 1)
            return pageAddress(entries.front(), false);
    }
    return QString();
}

QString HtmlLang(const QString &html)
{
    // The value may be double-quoted, single-quoted or bare; only one group matches, so joining
    // the three captures gives that value.
    static const QRegularExpression classAttribute(
        QStringLiteral("\\bclass\\s*=\\s*(?:\"([^\"<>]*)\"|'([^'<>]*)'|([^\\s\"'<>=`]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression marker(QStringLiteral("^(?:language-|lang-|highlight-source-)(.+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the first HtmlScanLimit characters are searched.
    const QString scanned = html.left(HtmlScanLimit);
    for (auto it = classAttribute.globalMatch(scanned); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(1) + m.captured(2) + m.captured(3);
        const QStringList tokens = value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString &token : tokens) {
            const QRegularExpressionMatch t = marker.match(token);
            if (!t.hasMatch())
                continue;
            // class="hljs language-python" gives the tokens hljs and language-python, and "python"
            // is looked up; a known class with a row above 0 gives its stored value.
            const Languages::Class c = Languages::ForId(t.captured(1));
            if (c.known && c.row > 0)
                return Vocabulary::LangValue(c.row);
        }
    }
    return QString();
}

} // namespace ClipCapture
