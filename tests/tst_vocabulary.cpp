// The fixed language and platform classes and the translations between
// row numbers, radios, stored values and highlighters.
#include "store/Vocabulary.h"

#include <QtTest>

using Rows = std::vector<bool>;
// Highlighter and Rows are declared as meta types so they can serve as columns in the QTest data
// tables.
Q_DECLARE_METATYPE(Highlighter)
Q_DECLARE_METATYPE(Rows)

class TestVocabulary : public QObject {
    Q_OBJECT
private slots:
    void tables();
    void highlighter_data();
    void highlighter();
    void radioForValue_data();
    void radioForValue();
    void selectedRadio_data();
    void selectedRadio();
};

void TestVocabulary::tables()
{
    // Row 0 of each table is a prompt label and rows from 1 are stored values. The language table
    // has 9 rows (0 to 8) and the platform table 11 (0 to 10).
    const QStringList lang = {QStringLiteral("<언어별 선택>"), QStringLiteral("C++Builder"), QStringLiteral("VC++"),
                              QStringLiteral("Delphi"),        QStringLiteral("C#"),         QStringLiteral("VB"),
                              QStringLiteral("Java"),          QStringLiteral("웹 및 SQL"),  QStringLiteral("기타")};
    const QStringList platform = {QStringLiteral("<플랫폼별 선택>"),
                                  QStringLiteral("Win32/64"),
                                  QStringLiteral("WinCE"),
                                  QStringLiteral("WEB"),
                                  QStringLiteral(".NET"),
                                  QStringLiteral("Linux"),
                                  QStringLiteral("DB"),
                                  QStringLiteral("스마트장치"),
                                  QStringLiteral("UNIX 계열"),
                                  QStringLiteral("미분류"),
                                  QStringLiteral("기타")};

    QCOMPARE(Vocabulary::LangLabels(), lang);
    QCOMPARE(Vocabulary::PlatformLabels(), platform);
    // The prompt row maps to an empty stored value, not to its label.
    QCOMPARE(Vocabulary::LangValue(0), QString());
    QCOMPARE(Vocabulary::PlatformValue(0), QString());
    // Each row from 1 stores exactly its label.
    for (int i = 1; i < lang.size(); ++i)
        QCOMPARE(Vocabulary::LangValue(i), lang.at(i));
    for (int i = 1; i < platform.size(); ++i)
        QCOMPARE(Vocabulary::PlatformValue(i), platform.at(i));
    // out of range gives the empty text, as row 0 does
    QCOMPARE(Vocabulary::LangValue(9), QString());
    QCOMPARE(Vocabulary::LangValue(-1), QString());
    QCOMPARE(Vocabulary::PlatformValue(11), QString());
}

void TestVocabulary::highlighter_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<Highlighter>("kind");
    QTest::addColumn<int>("tab");
    // The tab width follows the kind: Cpp, CSharp and Java get 4, while Pascal, VBScript and None
    // get 8.
    QTest::newRow("C++Builder") << QStringLiteral("C++Builder") << Highlighter::Cpp << 4;
    QTest::newRow("VC++") << QStringLiteral("VC++") << Highlighter::Cpp << 4;
    QTest::newRow("Delphi") << QStringLiteral("Delphi") << Highlighter::Pascal << 8;
    QTest::newRow("C#") << QStringLiteral("C#") << Highlighter::CSharp << 4;
    QTest::newRow("VB") << QStringLiteral("VB") << Highlighter::VBScript << 8;
    QTest::newRow("Java") << QStringLiteral("Java") << Highlighter::Java << 4;
    QTest::newRow("web and SQL") << QStringLiteral("웹 및 SQL") << Highlighter::None << 8;
    QTest::newRow("other") << QStringLiteral("기타") << Highlighter::None << 8;
    QTest::newRow("empty") << QString() << Highlighter::None << 8;
    // Matching is exact: another letter case, a leading blank, the prompt label or a platform
    // value gives None with 8.
    QTest::newRow("other case") << QStringLiteral("java") << Highlighter::None << 8;
    QTest::newRow("untrimmed") << QStringLiteral(" Java") << Highlighter::None << 8;
    QTest::newRow("prompt label") << QStringLiteral("<언어별 선택>") << Highlighter::None << 8;
    QTest::newRow("platform value") << QStringLiteral("Linux") << Highlighter::None << 8;
}

void TestVocabulary::highlighter()
{
    QFETCH(QString, lang);
    QFETCH(Highlighter, kind);
    QFETCH(int, tab);
    const Vocabulary::HighlighterChoice c = Vocabulary::HighlighterForLang(lang);
    // Comparing names makes a mismatch print as readable text.
    QCOMPARE(HighlighterName(c.kind), HighlighterName(kind));
    QCOMPARE(c.tabWidth, tab);
}

void TestVocabulary::radioForValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("langRow");
    QTest::addColumn<int>("platformRow");
    // Row 0 means that no radio is selected; it is what an empty or unknown value gives.
    QTest::newRow("empty selects nothing") << QString() << 0 << 0;
    // A value found in both tables maps in each one on its own, here to language row 8 and
    // platform row 10.
    QTest::newRow("other in both tables") << QStringLiteral("기타") << 8 << 10;
    QTest::newRow("C#") << QStringLiteral("C#") << 4 << 0;
    QTest::newRow("web and SQL") << QStringLiteral("웹 및 SQL") << 7 << 0;
    QTest::newRow(".NET") << QStringLiteral(".NET") << 0 << 4;
    QTest::newRow("UNIX family") << QStringLiteral("UNIX 계열") << 0 << 8;
    // Values must match exactly: another case, a trailing blank or a prompt label selects nothing.
    QTest::newRow("other case") << QStringLiteral("delphi") << 0 << 0;
    QTest::newRow("trailing blank") << QStringLiteral("WEB ") << 0 << 0;
    QTest::newRow("prompt label") << QStringLiteral("<플랫폼별 선택>") << 0 << 0;
}

void TestVocabulary::radioForValue()
{
    QFETCH(QString, value);
    QFETCH(int, langRow);
    QFETCH(int, platformRow);
    QCOMPARE(Vocabulary::LangRadioForValue(value), langRow);
    QCOMPARE(Vocabulary::PlatformRadioForValue(value), platformRow);
}

void TestVocabulary::selectedRadio_data()
{
    QTest::addColumn<Rows>("checked");
    QTest::addColumn<int>("row");
    // Rows count the radios from 1, with 0 when none is checked: the first radio is row 1 and the
    // tenth is row 10.
    QTest::newRow("no radios") << Rows{} << 0;
    QTest::newRow("none selected") << Rows(10, false) << 0;
    QTest::newRow("first") << Rows{true, false, false} << 1;
    QTest::newRow("last of ten") << Rows{false, false, false, false, false, false, false, false, false, true} << 10;
    // When several are checked, the last one checked gives the row: true at indices 0 and 2 gives
    // row 3.
    QTest::newRow("last selected wins") << Rows{true, false, true, false} << 3;
}

void TestVocabulary::selectedRadio()
{
    QFETCH(Rows, checked);
    QFETCH(int, row);
    QCOMPARE(Vocabulary::SelectedRadioRow(checked), row);
}

QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
