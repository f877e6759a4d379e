// The paste key by window class: terminals paste with their own key (and
// want the primary selection as well), everything else with Ctrl+V.
#include "platform/PasteKeys.h"

#include <QtTest>

// QtTest runs byClass once for each row that byClass_data adds, and fetches that row's values by
// their column names.
class TestPasteKeys : public QObject {
    Q_OBJECT
private slots:
    void byClass_data();
    void byClass();
};

void TestPasteKeys::byClass_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("terminal");
    // The expected keys are compared as the text that PasteKeys::Name returns, so these strings
    // must match its spelling exactly.
    const QString ctrlV = QStringLiteral("Ctrl+V"), ctrlShiftV = QStringLiteral("Ctrl+Shift+V"),
                  shiftInsert = QStringLiteral("Shift+Insert");
    QTest::newRow("xterm") << QStringLiteral("xterm") << QStringLiteral("XTerm") << shiftInsert << true;
    // The instance is in capitals and the class is null, so this row expects matching to ignore
    // case and to work from the instance alone.
    QTest::newRow("urxvt, other case") << QStringLiteral("URXVT") << QString() << shiftInsert << true;
    // The instance here is not a bare terminal name, so this row expects the class "St" to decide.
    QTest::newRow("st by its class") << QStringLiteral("st-256color") << QStringLiteral("St") << shiftInsert << true;
    QTest::newRow("gnome-terminal by its class")
        << QStringLiteral("gnome-terminal-server") << QStringLiteral("Gnome-terminal") << ctrlShiftV << true;
    QTest::newRow("konsole") << QStringLiteral("konsole") << QStringLiteral("konsole") << ctrlShiftV << true;
    // The instance is null and the class is a dotted id, so this row expects the class alone to
    // pick the key.
    QTest::newRow("wezterm's application id")
        << QString() << QStringLiteral("org.wezfurlong.wezterm") << ctrlShiftV << true;
    QTest::newRow("kitty") << QStringLiteral("kitty") << QStringLiteral("kitty") << ctrlShiftV << true;
    QTest::newRow("a browser") << QStringLiteral("Navigator") << QStringLiteral("firefox-esr") << ctrlV << false;
    // The class contains terminal names only inside a longer word, and the row expects Ctrl+V, so
    // a name must not match as a substring.
    QTest::newRow("an editor named like a terminal's part")
        << QStringLiteral("gnome-text-editor") << QStringLiteral("stterminal-notes") << ctrlV << false;
    // With both strings empty, the fallback is Ctrl+V and not a terminal.
    QTest::newRow("no class") << QString() << QString() << ctrlV << false;
}

void TestPasteKeys::byClass()
{
    QFETCH(QString, instance);
    QFETCH(QString, windowClass);
    QFETCH(QString, key);
    QFETCH(bool, terminal);
    const PasteKeys::Choice c = PasteKeys::ForWindowClass(instance, windowClass);
    QCOMPARE(PasteKeys::Name(c.key), key);
    QCOMPARE(c.terminal, terminal);
}

QTEST_GUILESS_MAIN(TestPasteKeys)
#include "tst_pastekeys.moc"
