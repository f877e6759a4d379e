#pragma once
// The program's fonts, chosen in one place: "굴림" and "굴림체" where the
// system has them, otherwise NanumGothic and NanumGothicCoding, otherwise any
// installed family that shows Hangul.
#include <QFont>
#include <QString>

namespace Fonts {

QString UiFamily();    // proportional: "굴림" or its stand-in
QString FixedFamily(); // fixed pitch: "굴림체" or its stand-in

QFont Ui(int pointSize = 9);
QFont UiPixels(int pixelSize);
QFont Fixed(int pointSize = 9);
QFont FixedPixels(int pixelSize);

} // namespace Fonts
