#pragma once
// What one key press makes of the user's latest selection or copy: the
// draft of a new record (note, title, source address, language class).
//
// The source: the clipboard when its text is the primary selection's (a
// Ctrl+C of what is selected: then the clipboard's other types count, such
// as the page's address a browser puts beside the text), else the primary
// selection when it holds text (select, then press the key), else the
// clipboard's text. Only reading and rules live here; the window that shows
// the draft reads the system clipboard and hands its contents over.
//
// Errors: nothing fails; what cannot be read gives an empty field, and a
// draft without text is "nothing to capture".
#include <QString>

class QMimeData;

namespace ClipCapture {

enum class From {
    Latest,    // the rules above
    Clipboard, // the clipboard only
    Selection, // the primary selection only (the clipboard where there is none)
};

struct Draft {
    QString note;  // as the editor stores it: lines joined by CR LF
    QString title; // the first usable line, as "첫줄로 제목" takes it
    QString url;   // the page's address, empty when the copy carries none
    QString lang;  // a stored value of LangTable; empty: the options' default
    bool Empty() const { return note.isEmpty(); }
};

// The draft from the clipboard's and the primary selection's contents;
// either may be null (selection: a session without one).
Draft FromMime(const QMimeData *clipboard, const QMimeData *selection, From from = From::Latest);

// A draft of a given text (the command line's and D-Bus's text): the note
// and its title, no address.
Draft FromText(const QString &text);

// The page's address among the browsers' types: "chromium/x-source-url",
// "text/x-moz-url-priv", "text/x-moz-url" (address, LF, title), or a
// "text/uri-list" of exactly one http(s) address. Only http, https and file
// addresses count. Empty when none.
QString SourceUrl(const QMimeData &mime);

// The language class the copied HTML gives its code: the first class token
// "language-X", "lang-X" or "highlight-source-X" whose X the importers'
// language table knows. Empty when none.
QString HtmlLang(const QString &html);

// The text of the source a draft is made from: what the rules above choose
// (null when nothing holds text).
const QMimeData *Chosen(const QMimeData *clipboard, const QMimeData *selection, From from);

} // namespace ClipCapture
