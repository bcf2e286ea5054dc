/*
 * Turns a payload into a grid of modules with libqrencode, then draws such a grid as text, packing
 * two rows of modules into each line. The two steps share nothing but QrModules, so a grid from
 * elsewhere can be drawn too.
 */
#include "cli/terminal_qr.h"

#include <qrencode.h>

#include <memory>

namespace kelpmoor::cli {

std::optional<QrModules> encode_qr_modules(std::string_view payload) {
    const std::string data(payload);
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()),
                          reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code) return std::nullopt;
    QrModules modules;
    modules.size = code->width;
    modules.dark.resize(static_cast<std::size_t>(code->width) * code->width);
    // libqrencode keeps a module's colour in the lowest bit of its byte; the other bits describe
    // its role and are masked off.
    for (std::size_t i = 0; i < modules.dark.size(); ++i)
        modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

std::string render_half_blocks(const QrModules& modules, QrInk ink, int quiet_zone) {
    static constexpr const char* kGlyphs[2][2] = {{" ", "▄"}, {"▀", "█"}};  // [top][bottom]
    // A 21-module code with a quiet zone of 2 gives a side of 25 and 13 lines; the last line's
    // lower half is row 25, outside the drawing.
    const int side = modules.size + 2 * quiet_zone;
    const bool ink_is_dark = ink == QrInk::coloured;
    const auto inked = [&](int x, int y) {
        if (y >= side) return !ink_is_dark;  // the half row below the drawing: quiet zone
        // Coordinates in the quiet zone fall outside the grid, where is_dark answers false, so
        // they come out light in both ink modes.
        return modules.is_dark(x - quiet_zone, y - quiet_zone) == ink_is_dark;
    };
    std::string out;
    for (int y = 0; y < side; y += 2) {
        if (ink == QrInk::coloured) out += "\x1b[30;107m";
        for (int x = 0; x < side; ++x) out += kGlyphs[inked(x, y)][inked(x, y + 1)];
        // Colours are reset before the line feed so the white background does not run on past the
        // drawing.
        if (ink == QrInk::coloured) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace kelpmoor::cli
