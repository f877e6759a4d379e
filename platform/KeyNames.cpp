#include "platform/KeyNames.h"

#include <QStringList>

namespace {

struct KeyName {
    int qt;
    quint32 sym;
    const char *xkb;
};

// Keys whose name is not their Latin-1 character.
constexpr KeyName Named[] = {
    {Qt::Key_Escape, 0xff1b, "Escape"},
    {Qt::Key_Tab, 0xff09, "Tab"},
    {Qt::Key_Backtab, 0xff09, "Tab"}, // Shift+Tab as Qt records it
    {Qt::Key_Backspace, 0xff08, "BackSpace"},
    {Qt::Key_Return, 0xff0d, "Return"},
    {Qt::Key_Enter, 0xff8d, "KP_Enter"},
    {Qt::Key_Insert, 0xff63, "Insert"},
    {Qt::Key_Delete, 0xffff, "Delete"},
    {Qt::Key_Pause, 0xff13, "Pause"},
    {Qt::Key_Print, 0xff61, "Print"},
    {Qt::Key_SysReq, 0xff15, "Sys_Req"},
    {Qt::Key_Clear, 0xff0b, "Clear"},
    {Qt::Key_Home, 0xff50, "Home"},
    {Qt::Key_End, 0xff57, "End"},
    {Qt::Key_Left, 0xff51, "Left"},
    {Qt::Key_Up, 0xff52, "Up"},
    {Qt::Key_Right, 0xff53, "Right"},
    {Qt::Key_Down, 0xff54, "Down"},
    {Qt::Key_PageUp, 0xff55, "Page_Up"},
    {Qt::Key_PageDown, 0xff56, "Page_Down"},
    {Qt::Key_Menu, 0xff67, "Menu"},
    {Qt::Key_CapsLock, 0xffe5, "Caps_Lock"},
    {Qt::Key_NumLock, 0xff7f, "Num_Lock"},
    {Qt::Key_ScrollLock, 0xff14, "Scroll_Lock"},
    {Qt::Key_Hangul, 0xff31, "Hangul"},
    {Qt::Key_Hangul_Hanja, 0xff34, "Hangul_Hanja"},
    {Qt::Key_VolumeDown, 0x1008ff11, "XF86AudioLowerVolume"},
    {Qt::Key_VolumeMute, 0x1008ff12, "XF86AudioMute"},
    {Qt::Key_VolumeUp, 0x1008ff13, "XF86AudioRaiseVolume"},
    {Qt::Key_MediaPlay, 0x1008ff14, "XF86AudioPlay"},
    {Qt::Key_MediaStop, 0x1008ff15, "XF86AudioStop"},
    {Qt::Key_MediaPrevious, 0x1008ff16, "XF86AudioPrev"},
    {Qt::Key_MediaNext, 0x1008ff17, "XF86AudioNext"},
    {Qt::Key_HomePage, 0x1008ff18, "XF86HomePage"},
    {Qt::Key_LaunchMail, 0x1008ff19, "XF86Mail"},
    {Qt::Key_Search, 0x1008ff1b, "XF86Search"},
    {Qt::Key_Calculator, 0x1008ff1d, "XF86Calculator"},
    {Qt::Key_Favorites, 0x1008ff30, "XF86Favorites"},
    {Qt::Key_Explorer, 0x1008ff5d, "XF86Explorer"},
};

// XKB's names of the printable ASCII characters other than letters and
// digits, from the space (0x20) to the tilde (0x7e).
constexpr const char *Punctuation[] = {
    "space",     "exclam",     "quotedbl", "numbersign",  "dollar",    "percent",      "ampersand",   "apostrophe",
    "parenleft", "parenright", "asterisk", "plus",        "comma",     "minus",        "period",      "slash",
    nullptr,     nullptr,      nullptr,    nullptr,       nullptr,     nullptr,        nullptr,       nullptr,
    nullptr,     nullptr,      "colon",    "semicolon",   "less",      "equal",        "greater",     "question",
    "at",        nullptr,      nullptr,    nullptr,       nullptr,     nullptr,        nullptr,       nullptr,
    nullptr,     nullptr,      nullptr,    nullptr,       nullptr,     nullptr,        nullptr,       nullptr,
    nullptr,     nullptr,      nullptr,    nullptr,       nullptr,     nullptr,        nullptr,       nullptr,
    nullptr,     nullptr,      nullptr,    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave",     nullptr,      nullptr,    nullptr,       nullptr,     nullptr,        nullptr,       nullptr,
    nullptr,     nullptr,      nullptr,    nullptr,       nullptr,     nullptr,        nullptr,       nullptr,
    nullptr,     nullptr,      nullptr,    nullptr,       nullptr,     nullptr,        nullptr,       nullptr,
    nullptr,     nullptr,      nullptr,    "braceleft",   "bar",       "braceright",   "asciitilde",
};
static_assert(sizeof(Punctuation) / sizeof(Punctuation[0]) == 0x7f - 0x20);

const KeyName *named(int qtKey)
{
    for (const KeyName &k : Named) {
        if (k.qt == qtKey)
            return &k;
    }
    return nullptr;
}

// The Qt key an XKB name stands for (letters in either case); 0 when none.
int fromXkbName(const QString &name)
{
    if (name.size() == 1) {
        const QChar c = name.at(0).toUpper();
        return c.unicode() > 0x20 && c.unicode() < 0x7f ? int(c.unicode()) : 0;
    }
    for (const KeyName &k : Named) {
        if (k.qt != Qt::Key_Backtab && name.compare(QLatin1String(k.xkb), Qt::CaseInsensitive) == 0)
            return k.qt;
    }
    for (int i = 0; i < int(sizeof(Punctuation) / sizeof(Punctuation[0])); ++i) {
        if (Punctuation[i] && name.compare(QLatin1String(Punctuation[i]), Qt::CaseInsensitive) == 0)
            return 0x20 + i;
    }
    if (name.size() >= 2 && (name.at(0) == u'F' || name.at(0) == u'f')) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 35)
            return Qt::Key_F1 + n - 1;
    }
    return 0;
}

} // namespace

namespace KeyNames {

quint32 KeySym(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return 0xffbe + quint32(qtKey - Qt::Key_F1);
    if (const KeyName *k = named(qtKey))
        return k->sym;
    // Latin-1 keys: X names the small letter, Qt the capital.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return quint32(qtKey - Qt::Key_A + 'a');
    if (qtKey >= 0x20 && qtKey <= 0xff)
        return quint32(qtKey);
    return 0;
}

QString XkbName(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    if (const KeyName *k = named(qtKey))
        return QString::fromLatin1(k->xkb);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return QString(QChar(qtKey - Qt::Key_A + 'a'));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return QString(QChar(qtKey));
    if (qtKey >= 0x20 && qtKey < 0x7f)
        return QString::fromLatin1(Punctuation[qtKey - 0x20]);
    // Any other character: XKB's "U" and its code point ("U00E9").
    if (qtKey > 0x7f && qtKey < 0x110000 && !(qtKey >= 0xd800 && qtKey < 0xe000))
        return QStringLiteral("U%1").arg(qtKey, 4, 16, QLatin1Char('0')).toUpper();
    return QString();
}

QString Trigger(const QKeySequence &key)
{
    if (key.isEmpty())
        return QString();
    const QKeyCombination c = key[0];
    const QString name = XkbName(c.key());
    if (name.isEmpty())
        return QString();
    QStringList parts;
    const Qt::KeyboardModifiers m = c.keyboardModifiers();
    if (m & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (m & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (m & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (m & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << name;
    return parts.join(u'+');
}

QKeySequence FromTrigger(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QKeySequence();
    // "+" itself may be the key: "CTRL+plus" or "Ctrl++".
    QStringList parts = t.split(u'+');
    QString last = parts.takeLast();
    if (last.isEmpty() && !parts.isEmpty() && parts.last().isEmpty()) {
        parts.removeLast();
        last = QStringLiteral("+");
    }
    Qt::KeyboardModifiers mods;
    for (const QString &p : parts) {
        const QString m = p.trimmed().toUpper();
        if (m == QLatin1String("CTRL") || m == QLatin1String("CONTROL"))
            mods |= Qt::ControlModifier;
        else if (m == QLatin1String("ALT"))
            mods |= Qt::AltModifier;
        else if (m == QLatin1String("SHIFT"))
            mods |= Qt::ShiftModifier;
        else if (m == QLatin1String("LOGO") || m == QLatin1String("META") || m == QLatin1String("SUPER"))
            mods |= Qt::MetaModifier;
        else
            return QKeySequence();
    }
    last = last.trimmed();
    int key = fromXkbName(last);
    if (!key) {
        // Qt's own spelling of the key ("PgUp", "Del", "Esc").
        const QKeySequence q = QKeySequence::fromString(last, QKeySequence::PortableText);
        if (q.count() == 1 && q[0].keyboardModifiers() == Qt::NoModifier && q[0].key() != Qt::Key_unknown)
            key = q[0].key();
    }
    if (!key)
        return QKeySequence();
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

} // namespace KeyNames
