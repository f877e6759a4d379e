#pragma once
// The checks a record passes before it is saved, shared by the window's
// save and the command line's add. Texts are checked as they will be
// stored: title, summary and URL trimmed, the note in its stored form.
#include <QString>

namespace RecordRules {

// Byte limits, counted in CP949 bytes (see TextRules::Cp949Length).
inline constexpr int TitleMaxBytes = 150;
inline constexpr int SummaryMaxBytes = 80;
inline constexpr int URLMaxBytes = 200;

enum class Field { None, Title, Note, Summary, URL };

struct Problem {
    Field field = Field::None; // None: the record may be saved
    const char *message = "";  // UTF-8, the program's own words
};

// The first failed check, in the order the window reports them.
Problem Check(const QString &title, const QString &note, const QString &summary, const QString &url);

} // namespace RecordRules
