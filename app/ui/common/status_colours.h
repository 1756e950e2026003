#pragma once

#include <QColor>

// The status colours of dots, bars and badges (texts take the theme's readable tokens instead).
namespace statuscolour {
inline const QColor green{0x2A, 0x9D, 0x67};
inline const QColor amber{0xD7, 0x96, 0x28};
inline const QColor red{0xBE, 0x22, 0x2A};
inline const QColor grey{0x62, 0x6A, 0x75};
} // namespace statuscolour
