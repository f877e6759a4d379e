#pragma once
// Rules of the record editor that need no window.
#include <QString>
#include <QStringList>

namespace EditorRules {

// The note's text: its lines joined by CR LF, with no break after the last
// line. Lines may arrive separated by CR LF, LF or CR.
QString NoteText(const QString &editorText);
// The same for a note put together from pieces: each appended to out with
// its line breaks made CR LF (a piece must not end in the CR of a CR LF
// whose LF opens the next).
void AppendNoteText(QString &out, QStringView piece);

// The same lines joined by LF, the line end of terminals and pipes.
QString LfText(const QString &text);

// The first usable line as a title: each line trimmed; a line holding "|"
// gives the part before its first "|", trimmed; empty results are skipped.
// Empty when no line yields a text.
QString FirstLineTitle(const QStringList &lines);

} // namespace EditorRules
