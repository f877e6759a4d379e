#include "widgets/FixedColours.h"

namespace FixedColours {

QColor Text()
{
    return QColor(Qt::black);
}

QPalette OnBackground(QPalette base, const QColor &background)
{
    base.setColor(QPalette::Window, background);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        base.setColor(g, QPalette::WindowText, Text());
    // the light palette's grey for text that is switched off
    base.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    return base;
}

} // namespace FixedColours
