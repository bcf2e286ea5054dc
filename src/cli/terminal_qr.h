// A QR code drawn in a terminal with Unicode half blocks: two rows of modules to a line of text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpmoor::cli {

// The modules of a QR code, row by row, without a quiet zone.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;  // size * size entries

    bool is_dark(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && dark[y * size + x];
    }
};

// The modules that encode `payload` as 8-bit data; nothing when it does not fit a QR code.
std::optional<QrModules> encode_qr_modules(std::string_view payload);

// How the drawing meets the terminal's colours.
enum class QrInk {
    // Black on white set explicitly; the glyphs' ink is the dark modules. Scans on any theme.
    coloured,
    // No escape codes; the glyphs' ink is the light modules, so the terminal's own background
    // shows through as the dark ones (for light text on a dark background).
    light_glyphs,
};

inline constexpr int kQrQuietZone = 2;

// One line of text for every two rows of modules, the quiet zone included; each line ends with
// "\n". The half of the last line below the quiet zone counts as quiet zone too.
std::string render_half_blocks(const QrModules& modules, QrInk ink, int quiet_zone = kQrQuietZone);

}  // namespace kelpmoor::cli
