#pragma once
// Reading and writing INI files with the private-profile rules: section and
// key names match without regard to case; a write replaces its key's value in
// place, or adds the key (and the section) when missing; every other line of
// the file survives byte for byte. Nothing stays open between calls.
#include <QByteArray>
#include <QString>
#include "platform/WholeFile.h"

// A failed write of a settings file; the message names the file.
using SettingsWriteError = FileWriteError;

namespace IniFile {

// The value of section/key with surrounding blanks (and one pair of
// enclosing quotes) removed; def when the file, section or key is missing.
QString ReadString(const QString &path, const QString &section, const QString &key, const QString &def);

// The integer under section/key: decimal, or hexadecimal with a "0x" prefix,
// read up to the first character that is not a digit. def when the key is
// missing; 0 when the value does not start with a number.
int ReadInt(const QString &path, const QString &section, const QString &key, int def);

// Sets section/key to value. The file is rewritten through a temporary file
// in the same folder, so a failed write leaves the old file as it was.
// Throws SettingsWriteError on failure.
void WriteString(const QString &path, const QString &section, const QString &key, const QString &value);

// The pure parts, on the file's bytes.
QString LookUp(const QByteArray &content, const QString &section, const QString &key, bool *found);
QByteArray WithValue(const QByteArray &content, const QString &section, const QString &key, const QString &value);
int ParseInt(const QString &text);

} // namespace IniFile
