/*
 * Shows a name wrapped over a limited number of lines, with an ellipsis if it still does not fit.
 * lines_at does the wrapping for both painting and the tooltip, so the two agree on what is cut
 * off. The tooltip depends on text, width and font, and is refreshed when one of them changes.
 */
#include "gui/name_label.h"

#include <QPainter>
#include <QTextLayout>

namespace kelpmoor::ui {

NameLabel::NameLabel(const QString& name, int max_lines, QWidget* parent)
    : QLabel(parent), max_lines_(std::max(1, max_lines)) {
    // Without this, a name containing markup could be taken for rich text.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    set_name(name);
}

void NameLabel::set_name(const QString& name) {
    setText(name);
    updateGeometry();
    update_tooltip();
}

QStringList NameLabel::lines_at(int width) const {
    QStringList lines;
    const QString name = text();
    if (name.isEmpty() || width <= 0) return lines;
    QTextLayout layout(name, font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's start and length are read, since it decides
        // how much text the line takes.
        line.setLineWidth(width);
        // With a limit of 2, this holds once one line is stored, so the second takes all that
        // remains.
        if (lines.size() + 1 == max_lines_) {
            // The last line takes the rest of the name, elided to the width.
            const QString rest = name.mid(line.textStart());
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << name.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QStringList NameLabel::shown_lines() const {
    return lines_at(contentsRect().width());
}

bool NameLabel::elided() const {
    // Wrapped lines are consecutive slices, so joined they give the name back unless an ellipsis
    // replaced part of it. At zero width there are no lines, and any non-empty name counts as
    // elided.
    return shown_lines().join(QString()).remove(QLatin1Char('\n')) != text();
}

void NameLabel::update_tooltip() {
    setToolTip(elided() ? text() : QString());
}

QSize NameLabel::sizeHint() const {
    const int natural = fontMetrics().horizontalAdvance(text()) + 1;
    return {std::max(minimumSizeHint().width(), natural), minimumSizeHint().height()};
}

// The height of every line it may need, so no layout squeezes a long name into its neighbours.
QSize NameLabel::minimumSizeHint() const {
    // The height reserves the full line limit even for a short name; the width keeps room for two
    // wide characters and an ellipsis.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("一二…")),
            max_lines_ * fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

void NameLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QStringList lines = lines_at(area.width());
    const int spacing = fontMetrics().lineSpacing();
    const int block = static_cast<int>(lines.size()) * spacing;
    int top = area.top();
    // Two lines of 18 in an area 60 high start 12 down. A block taller than the area starts at its
    // top instead of above it.
    if (alignment() & Qt::AlignVCenter) top += std::max(0, (area.height() - block) / 2);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), top, area.width(), spacing),
                         horizontal | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += spacing;
    }
}

void NameLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A new width changes where the name wraps, and so whether it needs a tooltip.
    update_tooltip();
}

void NameLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update_tooltip();
    }
}

}  // namespace kelpmoor::ui
