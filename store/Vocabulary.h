#pragma once
// The fixed language and platform classes of a record.
// A class is identified by its row number: the filter list's item index,
// the number in the radio names RBLang<n> / RBPlatform<n>, and the value
// of the settings iLang / iPlatform. Row 0 is the "no filter" prompt.
#include <QString>
#include <QStringList>
#include <vector>

enum class Highlighter { None, Cpp, Java, Pascal, CSharp, VBScript };

struct LangRow {
    const char *label; // UTF-8
    const char *value; // UTF-8, stored in info.lang
    Highlighter highlighter;
    int tabWidth;
};

struct PlatformRow {
    const char *label;
    const char *value;
};

constexpr int LangRowCount = 9;      // rows 0..8
constexpr int PlatformRowCount = 11; // rows 0..10
// The classes a record is filed under: rows 1..8 and 1..10 (the radios
// RBLang1..8 and RBPlatform1..10, the settings iLang and iPlatform).
constexpr int LangClassCount = LangRowCount - 1;
constexpr int PlatformClassCount = PlatformRowCount - 1;

extern const LangRow LangTable[LangRowCount];
extern const PlatformRow PlatformTable[PlatformRowCount];

namespace Vocabulary {

QString LangLabel(int row);
QString LangValue(int row); // empty text for row 0 or out of range
QString PlatformLabel(int row);
QString PlatformValue(int row); // empty text for row 0 or out of range
QStringList LangLabels();
QStringList PlatformLabels();

struct HighlighterChoice {
    Highlighter kind;
    int tabWidth;
};

// Highlighter kind and tab width for a stored language value (exact match);
// anything else gives no highlighter and tab width 8.
HighlighterChoice HighlighterForLang(const QString &lang);

// The row whose radio a stored value selects: the scan stops at the first
// equal row; row 0 (the empty value) and unknown values select nothing (0).
int LangRadioForValue(const QString &lang);
int PlatformRadioForValue(const QString &platform);

// The row number of the selected radio, scanning radios 1..n in order; the
// last selected one wins, 0 when none is selected. checked[i] is radio i+1.
int SelectedRadioRow(const std::vector<bool> &checked);

} // namespace Vocabulary

// Stable names for the highlighter kinds (used in tests and diagnostics).
const char *HighlighterName(Highlighter h);
