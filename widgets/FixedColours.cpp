#include "widgets/FixedColours.h"

namespace FixedColours {

QColor Text()
{
    return QColor(Qt::black);
}

QPalette OnBackground(QPalette base, const QColor &background)
{
    // The controls on a fixed light background (check boxes, radio
    // indicators, buttons) take the light palette's colours too; a dark
    // desktop palette would draw black indicators on the white panel.
    const QPalette light(QColor(240, 240, 240), background);
    for (QPalette::ColorRole role :
         {QPalette::Base, QPalette::AlternateBase, QPalette::Text, QPalette::Button, QPalette::ButtonText,
          QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow}) {
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            base.setColor(g, role, light.color(g, role));
    }
    base.setColor(QPalette::Window, background);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        base.setColor(g, QPalette::WindowText, Text());
    // the light palette's grey for text that is switched off
    base.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    return base;
}

} // namespace FixedColours
