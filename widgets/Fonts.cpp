#include "widgets/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace Fonts {

namespace {

QString pick(const QStringList &preferred, bool fixed)
{
    const QStringList families = QFontDatabase::families();
    for (const QString &p : preferred) {
        if (families.contains(p, Qt::CaseInsensitive))
            return p;
    }
    // Any family that can write Korean, fixed pitch first when asked for.
    const QStringList korean = QFontDatabase::families(QFontDatabase::Korean);
    for (const QString &f : korean) {
        if (!fixed || QFontDatabase::isFixedPitch(f))
            return f;
    }
    return korean.isEmpty() ? QString() : korean.first();
}

} // namespace

QString UiFamily()
{
    static const QString f =
        pick({QStringLiteral("굴림"), QStringLiteral("Gulim"), QStringLiteral("NanumGothic")}, false);
    return f;
}

QString FixedFamily()
{
    static const QString f =
        pick({QStringLiteral("굴림체"), QStringLiteral("GulimChe"), QStringLiteral("NanumGothicCoding")}, true);
    return f;
}

QFont Ui(int pointSize)
{
    QFont f(UiFamily());
    f.setPointSize(pointSize);
    return f;
}

QFont UiPixels(int pixelSize)
{
    QFont f(UiFamily());
    f.setPixelSize(pixelSize);
    return f;
}

QFont Fixed(int pointSize)
{
    QFont f(FixedFamily());
    f.setPointSize(pointSize);
    f.setFixedPitch(true);
    return f;
}

QFont FixedPixels(int pixelSize)
{
    QFont f(FixedFamily());
    f.setPixelSize(pixelSize);
    f.setFixedPitch(true);
    return f;
}

} // namespace Fonts
