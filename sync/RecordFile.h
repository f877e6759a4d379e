#pragma once
// One record of the collection as a file of the sync folder
// (records/<id>.md): a front matter of one line per field, then the note.
// The file is what git carries between machines, so a person can read it
// and git can diff and merge it line by line; every value comes back byte
// for byte, whatever it holds.
//
//   ---
//   title: 제목
//   summary: ""            an empty value
//   url:: aHR0cDovL...     base64: a value with line ends, control
//                          characters or bytes that are not UTF-8
//   regday: 2024-01-02 03:04:05
//   note: |                the note follows the front matter as it is
//   ---
//   the note, CR LF and all, up to the end of the file
//
// A field that is NULL in the table has no line. A note with NUL or bytes
// that are not UTF-8 is written "note:: base64" and the body stays empty.
#include <QByteArray>
#include <QString>

#include <optional>

namespace SyncFile {

// The largest record file a round reads (a note of some tens of megabytes,
// written as base64 at worst); a larger file is skipped with a message.
inline constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
// The longest file name a file system takes.
inline constexpr int MaxNameBytes = 255;

using Value = std::optional<QByteArray>; // nullopt: NULL in the table

// The columns of a record that travel (rec is each machine's own).
struct Fields {
    Value title, summary, url, lang, platform, regday, note;
    bool operator==(const Fields &) const = default;
};

// The file's bytes for a record; the same record always gives the same bytes.
QByteArray Render(const Fields &f);

// The record a file holds; nullopt when the bytes are not such a file.
std::optional<Fields> Parse(const QByteArray &bytes);

// A digest of the record's file form: equal records, equal fingerprints.
QByteArray Fingerprint(const Fields &f);

// A new stable identifier: a random UUID without braces.
QString NewId();

// The identifier of a file name "<id>.md"; empty when it is not one.
QString IdOfFileName(const QString &fileName);

} // namespace SyncFile
