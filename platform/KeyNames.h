#pragma once
// The names of a key outside Qt: the X keysym (for the X11 grab) and the
// XKB key name that the desktop portal's triggers are written in
// ("CTRL+ALT+Page_Up", "LOGO+comma"). One table serves both, for every key
// the options field can record.
#include <QKeySequence>
#include <QString>

namespace KeyNames {

// The X keysym of a Qt key without modifiers; 0 when it has none.
quint32 KeySym(int qtKey);
// The XKB name of a Qt key without modifiers ("Page_Up", "comma", "k");
// empty when it has none.
QString XkbName(int qtKey);
// The portal's trigger of the sequence's first key: the modifiers CTRL,
// ALT, SHIFT, LOGO in that order, then the XKB name, joined by "+". Empty
// for an empty sequence or a key without an XKB name.
QString Trigger(const QKeySequence &key);
// A trigger or a desktop's description of one key back into a key:
// "CTRL+ALT+Page_Up", "Ctrl+Alt+PgUp", "Meta+K". Empty when it names no
// single key.
QKeySequence FromTrigger(const QString &text);

} // namespace KeyNames
