// Placeholders of a note: which text is one, the names asked, and the text
// after filling.
#include "store/Placeholders.h"

#include <QtTest>

using Placeholders::Context;

// The three _data slots feed their rows to the slots of the same name, and missingMessage is a
// single check.
class TestPlaceholders : public QObject {
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
    void find_data();
    void find();
    void compose_data();
    void compose();
    void missingMessage();
};

namespace {

// "a=1|b=" as a map; empty for no values.
QHash<QString, QString> valuesOf(const QString &spec)
{
    // Splitting skips empty pieces, so an empty spec gives an empty map, and "a=1||b=" is the same
    // as "a=1|b=".
    QHash<QString, QString> values;
    for (const QString &pair : spec.split(u'|', Qt::SkipEmptyParts)) {
        // Each pair is cut at its first '=', so "a=b=c" maps a to "b=c", and "b=" maps b to an
        // empty value rather than leaving b out.
        const qsizetype eq = pair.indexOf(u'=');
        values.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return values;
}

// A fixed day keeps the date row's expected text the same whenever the test runs.
const QDate Today(2026, 3, 9);

} // namespace

void TestPlaceholders::fill_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("hasClipboard");
    // The filled text, or the missing names joined by "|" after "!".
    QTest::addColumn<QString>("expected");

    // The text holds CRLF, a tab, Korean, and braces with no valid name between them, so nothing
    // here is a placeholder and the output must equal the input even when a value is given.
    const QString plain = QStringLiteral(u"ls -la\r\n\t한글 { } {x} }} {{\r\n끝");
    QTest::newRow("no placeholder: unchanged") << plain << QStringLiteral("x=1") << true << plain;
    QTest::newRow("value") << QStringLiteral("ssh {{host}} -p 22") << QStringLiteral("host=srv") << false
                           << QStringLiteral("ssh srv -p 22");
    QTest::newRow("default used") << QStringLiteral("ssh {{host:localhost}}") << QString() << false
                                  << QStringLiteral("ssh localhost");
    QTest::newRow("value over default") << QStringLiteral("ssh {{host:localhost}}") << QStringLiteral("host=srv")
                                        << false << QStringLiteral("ssh srv");
    QTest::newRow("empty default") << QStringLiteral("a{{x:}}b") << QString() << false << QStringLiteral("ab");
    QTest::newRow("empty value") << QStringLiteral("a{{x:d}}b") << QStringLiteral("x=") << false
                                 << QStringLiteral("ab");
    // Only the first colon separates the name from the default, so later colons and blanks belong
    // to the default.
    QTest::newRow("default with spaces and colon")
        << QStringLiteral("cd {{dir:/tmp/my dir:x}}") << QString() << false << QStringLiteral("cd /tmp/my dir:x");
    // One value fills every occurrence of its name and wins over each default.
    QTest::newRow("repeated name, one value")
        << QStringLiteral("{{n}}-{{n:x}}-{{n}}") << QStringLiteral("n=7") << false << QStringLiteral("7-7-7");
    // With no value, the first default met fills every occurrence, even the earlier one without a
    // default, which gives "x-x-x" and not "x-x-y".
    QTest::newRow("repeated name, first default for all")
        << QStringLiteral("{{n}}-{{n:x}}-{{n:y}}") << QString() << false << QStringLiteral("x-x-x");
    QTest::newRow("korean name") << QStringLiteral(u"echo {{이름}}님 {{인사:안녕}}") << QStringLiteral(u"이름=철수")
                                 << false << QStringLiteral(u"echo 철수님 안녕");
    QTest::newRow("digits, underscore, dash")
        << QStringLiteral("{{a_1-b}}") << QStringLiteral("a_1-b=ok") << false << QStringLiteral("ok");
    // Missing names are listed once each, in order of first appearance: "a" repeats but is listed
    // once, "b" has a default, and "z" is unused, which gives "a|c".
    QTest::newRow("unknown name: missing")
        << QStringLiteral("{{a}} {{b:1}} {{c}} {{a}}") << QStringLiteral("z=1") << false << QStringLiteral("!a|c");
    QTest::newRow("spaces: template text stays")
        << QStringLiteral("{{ value }} {{value }} {{ value}} {{va lue}}") << QStringLiteral("value=1") << false
        << QStringLiteral("{{ value }} {{value }} {{ value}} {{va lue}}");
    // A name must start with a letter or digit and be followed by "}}", so dots, '#', '/', an
    // empty name, a bare default and unbalanced braces all stay as text.
    QTest::newRow("other template syntax stays")
        << QStringLiteral("{{.Name}} {{#each}} {{/if}} {{}} {{:d}} {x} {{x}") << QStringLiteral("x=1") << false
        << QStringLiteral("{{.Name}} {{#each}} {{/if}} {{}} {{:d}} {x} {{x}");
    // Only a complete "{{name}}" is replaced and the extra braces around it stay. "{{{x}}}"
    // becomes "{1}", and in "{{x{{x}}}}" the brace after the first x ends that name, so only the
    // inner one becomes 1, giving "{{x1}}".
    QTest::newRow("nested braces") << QStringLiteral("{{{x}}} {{{{x}}}} {{x:{y}}} {{x{{x}}}}") << QStringLiteral("x=1")
                                   << false << QStringLiteral("{1} {{1}} {{x:{y}}} {{x1}}");
    // A line break cannot be part of a default, so the first text stays as it is while "{{y:c}}"
    // on the same line is still filled.
    QTest::newRow("default ends at line break")
        << QStringLiteral("{{x:a\nb}} {{y:c}}") << QString() << false << QStringLiteral("{{x:a\nb}} c");
    // Filling is a single pass, so a value that looks like a placeholder is pasted in as text.
    QTest::newRow("value is not read again")
        << QStringLiteral("{{a}} {{b}}") << QStringLiteral("a={{b}}|b=2") << false << QStringLiteral("{{b}} 2");
    // The built-in clipboard name takes context.clipboard, with its line break kept.
    QTest::newRow("clipboard") << QStringLiteral("git checkout {{clipboard}}") << QString() << true
                               << QStringLiteral(u"git checkout 클립\n보드");
    QTest::newRow("clipboard given a value")
        << QStringLiteral("{{clipboard}}") << QStringLiteral("clipboard=v") << true << QStringLiteral("v");
    QTest::newRow("no clipboard: its default")
        << QStringLiteral("{{clipboard:main}}") << QString() << false << QStringLiteral("main");
    QTest::newRow("no clipboard: missing")
        << QStringLiteral("{{clipboard}}") << QString() << false << QStringLiteral("!clipboard");
    QTest::newRow("date") << QStringLiteral("log-{{date}}.txt {{date:x}}") << QString() << false
                          << QStringLiteral("log-2026-03-09.txt 2026-03-09");
    // Without closing braces there is no placeholder, even though the name has a value.
    QTest::newRow("name at the very end")
        << QStringLiteral("a {{x") << QStringLiteral("x=1") << false << QStringLiteral("a {{x");
    // A letter outside the BMP, stored as a surrogate pair, still counts as a name character,
    // while an emoji does not.
    QTest::newRow("surrogate pair letter in a name")
        << QStringLiteral(u"{{𐐀}}") << QStringLiteral(u"𐐀=ok") << false << QStringLiteral("ok");
    QTest::newRow("emoji is no name") << QStringLiteral(u"{{😀}}") << QStringLiteral(u"😀=x") << false
                                      << QStringLiteral(u"{{😀}}");
}

void TestPlaceholders::fill()
{
    QFETCH(QString, note);
    QFETCH(QString, values);
    QFETCH(bool, hasClipboard);
    QFETCH(QString, expected);

    // Without a clipboard the context leaves it unset, so the missing-clipboard rows treat
    // clipboard as an ordinary name.
    Context context;
    if (hasClipboard)
        context.clipboard = QStringLiteral(u"클립\n보드");
    // The date is known in every row but the missing-clipboard ones, which
    // check that an unknown built-in is an ordinary name.
    context.today = Today;
    const Placeholders::Filled filled = Placeholders::Fill(note, valuesOf(values), context);
    // A leading '!' marks a row that expects failure, and the rest of the text is compared with
    // the missing names joined by '|'.
    if (expected.startsWith(u'!')) {
        QCOMPARE(filled.missing.join(u'|'), expected.mid(1));
        QVERIFY(!filled.Ok());
    } else {
        // A successful fill must report no missing names as well as the right text.
        QCOMPARE(filled.missing, QStringList());
        QCOMPARE(filled.text, expected);
    }
}

void TestPlaceholders::find_data()
{
    QTest::addColumn<QString>("note");
    // name, "=default" when it has one, "*" when built in; joined by "|".
    QTest::addColumn<QString>("names");
    QTest::newRow("none") << QStringLiteral("echo {x} {{ x }}") << QString();
    // Find reports each name once, in order of first appearance, and the first default met wins,
    // so "b" takes 2 from its second occurrence because its first has none.
    QTest::newRow("order of first appearance, once each")
        << QStringLiteral("{{b}} {{a:1}} {{b:2}} {{date}} {{a}} {{clipboard}}")
        << QStringLiteral("b=2|a=1|date*|clipboard*");
    QTest::newRow("korean and empty default")
        << QStringLiteral(u"{{호스트:}} {{포트:22}}") << QStringLiteral(u"호스트=|포트=22");
}

void TestPlaceholders::find()
{
    QFETCH(QString, note);
    QFETCH(QString, names);
    QStringList got;
    // Each placeholder is written as its name, then "=default" when it has a default, then "*"
    // when it is built in, so the result can be compared as one joined string.
    for (const Placeholders::Placeholder &p : Placeholders::Find(note))
        got << p.name + (p.hasDefault ? QStringLiteral("=") + p.defaultValue : QString()) +
                (p.builtIn ? QStringLiteral("*") : QString());
    QCOMPARE(got.join(u'|'), names);
}

void TestPlaceholders::compose_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("defaultValue"); // "-": none
    QTest::addColumn<QString>("text");         // empty: cannot be written
    QTest::newRow("name") << QStringLiteral("host") << QStringLiteral("-") << QStringLiteral("{{host}}");
    QTest::newRow("default") << QStringLiteral(u"이름") << QStringLiteral("a b:c") << QStringLiteral(u"{{이름:a b:c}}");
    QTest::newRow("empty default") << QStringLiteral("x") << QString() << QStringLiteral("{{x:}}");
    QTest::newRow("name with a dot") << QStringLiteral("a.txt") << QStringLiteral("-") << QString();
    QTest::newRow("empty name") << QString() << QStringLiteral("-") << QString();
    QTest::newRow("name with a space") << QStringLiteral("a b") << QStringLiteral("-") << QString();
    QTest::newRow("brace in the default") << QStringLiteral("x") << QStringLiteral("{.a}") << QString();
    QTest::newRow("line break in the default") << QStringLiteral("x") << QStringLiteral("a\nb") << QString();
}

void TestPlaceholders::compose()
{
    QFETCH(QString, name);
    QFETCH(QString, defaultValue);
    QFETCH(QString, text);
    const bool hasDefault = defaultValue != QLatin1String("-");
    // std::optional keeps "no default" (nullopt) apart from an empty default, which Compose writes
    // as "{{x:}}".
    const QString composed =
        Placeholders::Compose(name, hasDefault ? std::optional<QString>(defaultValue) : std::nullopt);
    QCOMPARE(composed, text);
    // Rows that fail only because of their default still have valid names, so IsName must be true
    // whenever the text was written or a default was given.
    QCOMPARE(Placeholders::IsName(name), !text.isEmpty() || hasDefault);
    if (text.isEmpty())
        return;
    // Read back as written.
    const QList<Placeholders::Placeholder> found = Placeholders::Find(QStringLiteral("a ") + composed + u'b');
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].name, name);
    QCOMPARE(found[0].hasDefault, hasDefault);
    // With no default, Find is expected to leave defaultValue empty.
    QCOMPARE(found[0].defaultValue, hasDefault ? defaultValue : QString());
}

void TestPlaceholders::missingMessage()
{
    // Each missing name appears in double braces, separated by a comma and a blank, after a fixed
    // prefix.
    QCOMPARE(Placeholders::MissingMessage({QStringLiteral("a"), QStringLiteral(u"이름")}),
             QStringLiteral(u"값이 없는 자리 표시자가 있습니다: {{a}}, {{이름}}"));
}

QTEST_GUILESS_MAIN(TestPlaceholders)
#include "tst_placeholders.moc"
