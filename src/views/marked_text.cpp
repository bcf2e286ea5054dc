/*
 * Builds the HTML in one pass from left to right, with `done` as the end of the text already
 * written. Text between marks and inside them is escaped piece by piece, so byte offsets refer to
 * the unescaped text.
 */
#include "views/marked_text.h"

namespace kelpmoor {
namespace {

QString escaped(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
}

}  // namespace

QString marked_html(std::string_view text, const std::vector<TextMark>& marks) {
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    std::size_t done = 0;
    for (const TextMark& mark : marks) {
        // With marks 0 to 3 and 2 to 5, the second begins before `done` = 3 and is skipped. The
        // test also keeps both substr calls within the text.
        if (mark.begin < done || mark.end <= mark.begin || mark.end > text.size()) continue;
        html += escaped(text.substr(done, mark.begin - done));
        html += QStringLiteral("<span style=\"background-color: #ffe082; color: #000000\">");
        html += escaped(text.substr(mark.begin, mark.end - mark.begin));
        html += QStringLiteral("</span>");
        done = mark.end;
    }
    html += escaped(text.substr(done));
    html += QStringLiteral("</span>");
    return html;
}

}  // namespace kelpmoor
