// The window's look: Material Design colours, the theme font with its CJK fallback, text fonts by
// pixel size and the style sheet of containers and buttons.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

class QApplication;
class QWidget;

namespace kelpmoor::ui {

namespace material {
inline constexpr QRgb green = 0xFF4CAF50;
inline constexpr QRgb red = 0xFFF44336;
inline constexpr QRgb red_800 = 0xFFC62828;
inline constexpr QRgb yellow = 0xFFFFEB3B;
inline constexpr QRgb blue = 0xFF2196F3;
inline constexpr QRgb blue_300 = 0xFF64B5F6;
inline constexpr QRgb blue_700 = 0xFF1976D2;
inline constexpr QRgb grey_300 = 0xFFE0E0E0;
inline constexpr QRgb grey_600 = 0xFF757575;
inline constexpr QRgb amber_600 = 0xFFFFB300;
inline constexpr QRgb grey_700 = 0xFF616161;
}  // namespace material

// The Material value of a status-line colour name ("green", "red", "yellow", "blue").
QColor named_colour(std::string_view name);

// "Microsoft YaHei" where the system has it, otherwise the first CJK family it has.
QString theme_font_family();
// The theme font at a pixel size.
QFont text_font(int pixel_size, bool bold = false);

// Sets the theme font, the palette and the style sheet on the application.
void apply_theme(QApplication& app);

// A label's text colour.
void set_text_colour(QWidget* widget, QColor colour);

}  // namespace kelpmoor::ui
