#pragma once
// Generated record databases for the benchmarks.
//
// A file holds the table info and N records of the size real notes have:
// titles of 10-80 characters (about 40% with Hangul), lang/platform from the
// stored vocabulary values, a summary in about two rows of three, notes of
// 200-4000 characters of code and prose with CR LF line breaks, a URL in about
// half the rows and regday ascending with rec. The content depends only on N
// (fixed seed), so every run measures the same file.
#include <QString>

namespace BenchData {

// Path of a database with n records, generated on first use and cached
// under /tmp so that later runs start at once. Returns an empty string and
// prints the reason on failure.
QString EnsureDatabase(int n);

// A note of about `bytes` bytes of UTF-8 for the large-note benchmarks: a C
// function built from the generator's code lines with long prose lines in
// between (a fifth of them in Hangul), CR LF line breaks, nothing after the
// last line. `variant` changes the text a little, so that no two saves write
// the same.
QString LargeNote(int bytes, int variant);

// Words the generator puts into a known share of the records (some titles
// and a line of the note): 'thread' into about 10%, 'socket' into about 2%
// and '소켓' into about 1.5%. The benchmarks search for them.
inline constexpr const char *CommonWord = "thread";
inline constexpr const char *NoteWord = "socket";
inline constexpr const char *KoreanWord = "소켓";
// A word in nearly every record (its prose, code and titles): the index
// gives way to the plain statement for it.
inline constexpr const char *FrequentWord = "pipe";

} // namespace BenchData
