// The names of keys outside Qt: the desktop portal's triggers (XKB key
// names) and the X keysyms, for the keys the options field records, and a
// desktop's description of a key read back.
#include "platform/KeyNames.h"

#include <QTest>

// Each trigger_data row gives one key with its modifiers, the text the portal gets as its trigger,
// and the keysym of the key alone; trigger() checks all three and reads the trigger back.
class TestKeyNames : public QObject {
    Q_OBJECT

private slots:
    void trigger_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<quint32>("keysym");
        // Builds a single-key sequence from the combination, so a row names the modifiers and the
        // key once and the sequence, text and keysym stay together.
        auto row = [](const char *name, QKeyCombination k, const char *trigger, quint32 sym) {
            QTest::newRow(name) << QKeySequence(k) << QString::fromLatin1(trigger) << sym;
        };
        row("letter", Qt::CTRL | Qt::ALT | Qt::Key_K, "CTRL+ALT+k", 0x6b);
        row("digit", Qt::CTRL | Qt::Key_1, "CTRL+1", 0x31);
        row("function key", Qt::CTRL | Qt::SHIFT | Qt::Key_F5, "CTRL+SHIFT+F5", 0xffc2);
        row("F35", Qt::Key_F35, "F35", 0xffe0);
        row("Page Up", Qt::CTRL | Qt::ALT | Qt::Key_PageUp, "CTRL+ALT+Page_Up", 0xff55);
        row("Page Down", Qt::META | Qt::Key_PageDown, "LOGO+Page_Down", 0xff56);
        row("Delete", Qt::CTRL | Qt::ALT | Qt::Key_Delete, "CTRL+ALT+Delete", 0xffff);
        row("Escape", Qt::META | Qt::Key_Escape, "LOGO+Escape", 0xff1b);
        row("Backspace", Qt::ALT | Qt::Key_Backspace, "ALT+BackSpace", 0xff08);
        row("Return", Qt::CTRL | Qt::Key_Return, "CTRL+Return", 0xff0d);
        row("keypad Enter", Qt::CTRL | Qt::Key_Enter, "CTRL+KP_Enter", 0xff8d);
        row("space", Qt::CTRL | Qt::ALT | Qt::Key_Space, "CTRL+ALT+space", 0x20);
        row("comma", Qt::CTRL | Qt::Key_Comma, "CTRL+comma", 0x2c);
        row("period", Qt::META | Qt::Key_Period, "LOGO+period", 0x2e);
        row("slash", Qt::CTRL | Qt::ALT | Qt::Key_Slash, "CTRL+ALT+slash", 0x2f);
        row("minus", Qt::META | Qt::Key_Minus, "LOGO+minus", 0x2d);
        row("bracket", Qt::CTRL | Qt::Key_BracketLeft, "CTRL+bracketleft", 0x5b);
        row("grave", Qt::CTRL | Qt::Key_QuoteLeft, "CTRL+grave", 0x60);
        row("shifted punctuation", Qt::CTRL | Qt::SHIFT | Qt::Key_Exclam, "CTRL+SHIFT+exclam", 0x21);
        row("tilde", Qt::CTRL | Qt::Key_AsciiTilde, "CTRL+asciitilde", 0x7e);
        // Shift+Tab arrives from Qt as Backtab, but the trigger names Tab. trigger() skips the
        // read-back for this row, so this table does not say what FromTrigger makes of
        // "CTRL+SHIFT+Tab".
        row("Shift+Tab", Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, "CTRL+SHIFT+Tab", 0xff09);
        row("Insert", Qt::SHIFT | Qt::Key_Insert, "SHIFT+Insert", 0xff63);
        row("Print", Qt::Key_Print, "Print", 0xff61);
        row("Pause", Qt::CTRL | Qt::Key_Pause, "CTRL+Pause", 0xff13);
        row("arrow", Qt::CTRL | Qt::ALT | Qt::Key_Left, "CTRL+ALT+Left", 0xff51);
        row("Home", Qt::CTRL | Qt::ALT | Qt::Key_Home, "CTRL+ALT+Home", 0xff50);
        row("Menu", Qt::Key_Menu, "Menu", 0xff67);
        row("Hangul", Qt::SHIFT | Qt::Key_Hangul, "SHIFT+Hangul", 0xff31);
        row("Hanja", Qt::Key_Hangul_Hanja, "Hangul_Hanja", 0xff34);
        row("volume", Qt::Key_VolumeUp, "XF86AudioRaiseVolume", 0x1008ff13);
        // A Latin-1 letter with no simpler name is written as U plus its code point. Like Backtab,
        // it is left out of the read-back check.
        row("Latin-1 letter", Qt::CTRL | Qt::Key_Eacute, "CTRL+U00C9", 0xc9);
        // With no key, the trigger is empty and the keysym is 0. The empty trigger also keeps this
        // row out of the read-back check.
        row("no key", QKeyCombination(Qt::Key_unknown), "", 0);
    }
    void trigger()
    {
        QFETCH(QKeySequence, key);
        QFETCH(QString, trigger);
        QFETCH(quint32, keysym);
        QCOMPARE(KeyNames::Trigger(key), trigger);
        // key[0].key() drops the modifier bits, so KeySym is given only the key, and the expected
        // keysym is the same whatever modifiers the row adds.
        QCOMPARE(KeyNames::KeySym(key[0].key()), keysym);
        // The trigger names the key again.
        if (!trigger.isEmpty() && key[0].key() != Qt::Key_Backtab && key[0].key() != Qt::Key_Eacute)
            QCOMPARE(KeyNames::FromTrigger(trigger), key);
    }

    // What the desktops say they bound: KDE answers in Qt's words
    // ("Ctrl+Alt+PgUp"), the portal's own form is XKB's.
    void fromDescription_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("key");
        // Qt's short names, such as PgUp, must map to the same key as the XKB name Page_Up in the
        // trigger row below.
        QTest::newRow("KDE's words") << "Ctrl+Alt+PgUp" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_PageUp);
        QTest::newRow("KDE's letter") << "Ctrl+Alt+K" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K);
        QTest::newRow("Meta") << "Meta+Del" << QKeySequence(Qt::META | Qt::Key_Delete);
        QTest::newRow("trigger") << "CTRL+ALT+Page_Up" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_PageUp);
        // The last plus is the key itself, not a separator, so the text reads as Ctrl with Plus
        // and not as Ctrl with an empty key.
        QTest::newRow("plus itself") << "Ctrl++" << QKeySequence(Qt::CTRL | Qt::Key_Plus);
        QTest::newRow("plus by name") << "CTRL+plus" << QKeySequence(Qt::CTRL | Qt::Key_Plus);
        // Modifier and key names match whatever their case: "escape" reads as Escape.
        QTest::newRow("lower case") << "ctrl+alt+escape" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Escape);
        // Text that is not made of names joined by plus gives an empty sequence, not a partial
        // key.
        QTest::newRow("a sentence") << "Press Ctrl and K" << QKeySequence();
        // One unknown modifier spoils the whole text; it is not dropped with the rest kept.
        QTest::newRow("unknown modifier") << "Hyper+K" << QKeySequence();
        QTest::newRow("empty") << "" << QKeySequence();
    }
    void fromDescription()
    {
        QFETCH(QString, text);
        QFETCH(QKeySequence, key);
        // The same FromTrigger reads both the portal's XKB form and Qt's own words; the rows above
        // mix the two.
        QCOMPARE(KeyNames::FromTrigger(text), key);
    }
};

QTEST_GUILESS_MAIN(TestKeyNames)
#include "tst_keynames.moc"
