#pragma once
// Colours the program fixes. Wherever a background colour is fixed (white
// cells and panels, the band colour), the text colour on it is fixed too, to
// the window-text colour of the light palette those backgrounds belong to,
// so text stays readable under any desktop palette, a dark one included.
// Everything else keeps the desktop's palette.
#include <QColor>
#include <QPalette>

namespace FixedColours {

// The text colour on a fixed background: the light palette's window text.
QColor Text();

// base with the window colour set to background and the window text on it
// fixed (in every state; greyed when disabled); the controls on it take the
// light palette's base, text, button and shade colours.
QPalette OnBackground(QPalette base, const QColor &background);

} // namespace FixedColours
