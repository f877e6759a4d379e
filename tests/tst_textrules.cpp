// Trimming and the CP949 byte count that the editor's length limits use.
#include "store/TextRules.h"

#include <QtTest>

class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    void trim_data();
    void trim();
    void cp949Length_data();
    void cp949Length();
    void cp949Prefix_data();
    void cp949Prefix();
};

void TestTextRules::trim_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("empty") << QString() << QString();
    // Blanks and line breaks are removed at both ends, so a string made only of them becomes
    // empty.
    QTest::newRow("blanks only") << QStringLiteral("  \t \r\n ") << QString();
    QTest::newRow("both ends") << QStringLiteral("  a b  ") << QStringLiteral("a b");
    QTest::newRow("inner breaks kept") << QStringLiteral("\r\na\r\nb\r\n") << QStringLiteral("a\r\nb");
    // Codes 0, 1, 31 and the space 32 are removed at either end, leaving x.
    QTest::newRow("control codes") << (QString(QChar(0)) + QChar(1) + QChar(31) + QStringLiteral("x") + QChar(32) +
                                       QChar(0))
                                   << QStringLiteral("x");
    // DEL (127), the no-break space and the ideographic space are not removed at the ends.
    QTest::newRow("DEL stays") << QStringLiteral("\x7f"
                                                 "a"
                                                 "\x7f")
                               << QStringLiteral("\x7f"
                                                 "a"
                                                 "\x7f");
    QTest::newRow("no-break space stays") << QStringLiteral(u"\u00a0a\u00a0") << QStringLiteral(u"\u00a0a\u00a0");
    QTest::newRow("ideographic space stays") << QStringLiteral(u"\u3000가\u3000") << QStringLiteral(u"\u3000가\u3000");
    QTest::newRow("korean") << QStringLiteral(u"\t 한글 제목 \t") << QStringLiteral(u"한글 제목");
}

void TestTextRules::trim()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(TextRules::Trim(in), out);
}

void TestTextRules::cp949Length_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty") << QString() << 0;
    // ASCII, the tab included, counts one byte each, so 8 characters give 8.
    QTest::newRow("ascii") << QStringLiteral("abc 123\t") << 8;
    QTest::newRow("hangul") << QStringLiteral(u"한글") << 4;
    // Hangul and hanja count two bytes each, so C# plus a space plus two syllables is 3 + 4 = 7.
    QTest::newRow("mixed") << QStringLiteral(u"C# 소켓") << 7;
    QTest::newRow("hanja") << QStringLiteral(u"漢字") << 4;
    QTest::newRow("latin-1") << QStringLiteral(u"é") << 2;
    // An emoji, two UTF-16 units, counts as one 2-byte character, so a, emoji, b gives 1 + 2 + 1 =
    // 4; a lone surrogate counts 2 as well.
    QTest::newRow("emoji is one character") << QStringLiteral(u"😀") << 2;
    QTest::newRow("emoji between ascii") << QStringLiteral(u"a😀b") << 4;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << 2;
    // 150 syllables give 300 bytes.
    QTest::newRow("150 hangul") << QString(150, QChar(0xAC00)) << 300;
}

void TestTextRules::cp949Length()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    const QString before = text;
    QCOMPARE(TextRules::Cp949Length(text), bytes);
    // The input is compared again afterwards, showing that Cp949Length leaves its argument
    // unchanged.
    QCOMPARE(text, before);
}

void TestTextRules::cp949Prefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("fits") << QStringLiteral(u"가a") << 3 << QStringLiteral(u"가a");
    // Only whole characters are kept: with 5 bytes, three syllables stop at two (4 bytes), and
    // with 2 bytes, a plus the emoji keeps only a, because the emoji would need 3.
    QTest::newRow("hangul not split") << QStringLiteral(u"가나다") << 5 << QStringLiteral(u"가나");
    QTest::newRow("emoji not split") << QStringLiteral(u"a😀") << 2 << QStringLiteral("a");
    QTest::newRow("emoji whole") << QStringLiteral(u"a😀b") << 3 << QStringLiteral(u"a😀");
    // A limit of 0 gives the empty string.
    QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString();
}

void TestTextRules::cp949Prefix()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, prefix);
    const QString p = TextRules::Cp949Prefix(text, max);
    QCOMPARE(p, prefix);
    // In every row the prefix's own count must fit the limit.
    QVERIFY(TextRules::Cp949Length(p) <= max);
}

QTEST_GUILESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
