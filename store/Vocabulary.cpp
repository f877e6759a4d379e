/*
 * Holds the language and platform tables and maps a row number to its label, its stored value and,
 * for languages, its highlighter and tab width. Lookups scan the tables in row order. Out-of-range
 * rows and unknown values give an empty text, row 0 or no highlighter.
 */
#include "store/Vocabulary.h"

const LangRow LangTable[LangRowCount] = {
    {"<언어별 선택>", "", Highlighter::None, 8}, {"C++Builder", "C++Builder", Highlighter::Cpp, 4},
    {"VC++", "VC++", Highlighter::Cpp, 4},       {"Delphi", "Delphi", Highlighter::Pascal, 8},
    {"C#", "C#", Highlighter::CSharp, 4},        {"VB", "VB", Highlighter::VBScript, 8},
    {"Java", "Java", Highlighter::Java, 4},      {"웹 및 SQL", "웹 및 SQL", Highlighter::None, 8},
    {"기타", "기타", Highlighter::None, 8},
};

const PlatformRow PlatformTable[PlatformRowCount] = {
    {"<플랫폼별 선택>", ""},    {"Win32/64", "Win32/64"}, {"WinCE", "WinCE"}, {"WEB", "WEB"},
    {".NET", ".NET"},           {"Linux", "Linux"},       {"DB", "DB"},       {"스마트장치", "스마트장치"},
    {"UNIX 계열", "UNIX 계열"}, {"미분류", "미분류"},     {"기타", "기타"},
};

namespace Vocabulary {

QString LangLabel(int row)
{
    // Labels and values are kept as UTF-8 in the tables and are decoded on each call.
    return row >= 0 && row < LangRowCount ? QString::fromUtf8(LangTable[row].label) : QString();
}

QString LangValue(int row)
{
    return row >= 0 && row < LangRowCount ? QString::fromUtf8(LangTable[row].value) : QString();
}

QString PlatformLabel(int row)
{
    return row >= 0 && row < PlatformRowCount ? QString::fromUtf8(PlatformTable[row].label) : QString();
}

QString PlatformValue(int row)
{
    return row >= 0 && row < PlatformRowCount ? QString::fromUtf8(PlatformTable[row].value) : QString();
}

QStringList LangLabels()
{
    QStringList l;
    for (int i = 0; i < LangRowCount; ++i)
        l << LangLabel(i);
    return l;
}

QStringList PlatformLabels()
{
    QStringList l;
    for (int i = 0; i < PlatformRowCount; ++i)
        l << PlatformLabel(i);
    return l;
}

HighlighterChoice HighlighterForLang(const QString &lang)
{
    // Starts at row 1, so the prompt row's empty value never matches and an empty or unknown
    // language falls to the default below. For example, "Delphi" gives Pascal with tab width 8.
    for (int i = 1; i < LangRowCount; ++i) {
        if (lang == QString::fromUtf8(LangTable[i].value))
            return {LangTable[i].highlighter, LangTable[i].tabWidth};
    }
    return {Highlighter::None, 8};
}

int LangRadioForValue(const QString &lang)
{
    // Row 0 holds the empty value, so an empty language also returns 0 here.
    for (int i = 0; i < LangRowCount; ++i) {
        if (lang == QString::fromUtf8(LangTable[i].value))
            return i; // first equal row stops the scan; row 0 has no radio
    }
    return 0;
}

int PlatformRadioForValue(const QString &platform)
{
    for (int i = 0; i < PlatformRowCount; ++i) {
        if (platform == QString::fromUtf8(PlatformTable[i].value))
            return i;
    }
    return 0;
}

int SelectedRadioRow(const std::vector<bool> &checked)
{
    int row = 0;
    // A later checked entry overwrites an earlier one: {false, true, true} gives row 3.
    for (size_t i = 0; i < checked.size(); ++i) {
        if (checked[i])
            row = int(i) + 1;
    }
    return row;
}

} // namespace Vocabulary

const char *HighlighterName(Highlighter h)
{
    switch (h) {
    case Highlighter::None: return "none";
    case Highlighter::Cpp: return "C/C++";
    case Highlighter::Java: return "Java";
    case Highlighter::Pascal: return "Pascal";
    case Highlighter::CSharp: return "C#";
    case Highlighter::VBScript: return "VBScript";
    }
    // Reached only for a value outside the enumerators, which the switch does not cover.
    return "none";
}
