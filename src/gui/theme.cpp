/*
 * Gives the application one look. apply_theme sets the font, then a palette for plain widgets,
 * then a style sheet for the frames, buttons and bars it selects by type, object name or dynamic
 * property. text_font builds on the family that theme_font_family finds once per process, and
 * set_text_colour recolours a single widget through its own palette.
 */
#include "gui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStringList>
#include <QWidget>

namespace kelpmoor::ui {

QColor named_colour(std::string_view name) {
    if (name == "green") return QColor::fromRgba(material::green);
    if (name == "red") return QColor::fromRgba(material::red);
    if (name == "yellow") return QColor::fromRgba(material::yellow);
    // The match is exact, so an unknown, empty or differently cased name such as "Green" also ends
    // up blue.
    return QColor::fromRgba(material::blue);
}

QString theme_font_family() {
    // Worked out on the first call and then kept, so a font installed later goes unnoticed. The
    // font database needs the application object to exist by then.
    static const QString family = [] {
        const QStringList preferred = {"Microsoft YaHei",    "Noto Sans CJK SC",
                                       "Source Han Sans SC", "WenQuanYi Micro Hei",
                                       "PingFang SC",        "Noto Sans SC"};
        const QStringList present = QFontDatabase::families();
        // The order of this list decides, not the system's: with both PingFang SC and Noto Sans
        // CJK SC present, the latter is taken.
        for (const QString& candidate : preferred) {
            if (present.contains(candidate, Qt::CaseInsensitive)) return candidate;
        }
        // With none of those names present, the first family that declares Simplified Chinese is
        // used.
        for (const QString& candidate : present) {
            if (QFontDatabase::writingSystems(candidate).contains(QFontDatabase::SimplifiedChinese))
                return candidate;
        }
        return QApplication::font().family();
    }();
    return family;
}

QFont text_font(int pixel_size, bool bold) {
    QFont font(theme_font_family());
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    return font;
}

void apply_theme(QApplication& app) {
    app.setFont(text_font(14));
    // Starting from the present palette keeps the roles that are not set here.
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(0xF7, 0xF9, 0xFC));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x21, 0x21, 0x21));
    palette.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    app.setPalette(palette);
    // Between rules of equal weight the later one wins, so the :focus border of an elevated button
    // beats the one from :checked. Its smaller padding makes up for the thicker border, 1 + 8 = 2
    // + 7 and 1 + 16 = 2 + 15, so the button keeps its size when focused. Rules in brackets match
    // dynamic properties; a property changed after the widget was styled takes effect only once
    // the style is applied again.
    app.setStyleSheet(R"(
QFrame#left_panel, QFrame#content_area {
    background: #EEF2F8; border-radius: 10px;
}
QFrame[card="true"] {
    background: #FFFFFF; border: 1px solid #E3E8EF; border-radius: 12px;
}
QFrame[rounded_box="true"] {
    background: #F5F7FA; border-radius: 5px;
}
QPushButton[kind="elevated"] {
    background: #FFFFFF; color: #1565C0; border: 1px solid #DCE3EC;
    border-radius: 18px; padding: 8px 16px; min-height: 20px;
}
QPushButton[kind="elevated"]:hover { background: #E3F2FD; }
QPushButton[kind="elevated"]:pressed { background: #D4E9FC; }
QPushButton[kind="elevated"]:checked { background: #1565C0; color: #FFFFFF; border-color: #1565C0; }
QPushButton[kind="elevated"]:disabled { background: #F0F0F0; color: #666666; border-color: #E6E6E6; }
QPushButton[kind="elevated"]:focus { border: 2px solid #0D47A1; padding: 7px 15px; }
QPushButton[kind="text"] {
    background: transparent; color: #1565C0; border: none; padding: 6px 8px;
}
QPushButton[kind="text"]:hover { background: #E3F2FD; border-radius: 16px; }
QPushButton[kind="text"]:focus { border: 2px solid #0D47A1; border-radius: 16px; }
QToolButton:focus { border: 2px solid #0D47A1; border-radius: 4px; }
QProgressBar {
    border: none; border-radius: 5px; background: #DCE6F2; max-height: 10px; min-height: 10px;
}
QProgressBar::chunk { border-radius: 5px; background: #2196F3; }
QTextBrowser#announcement { background: transparent; border: none; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: #C5CFDB; border-radius: 4px; min-height: 30px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
)");
}

void set_text_colour(QWidget* widget, QColor colour) {
    QPalette palette = widget->palette();
    // Labels draw with WindowText and text views with Text, so setting both covers either kind.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

}  // namespace kelpmoor::ui
