// The QR code on its way to the terminal: the picture read back with zbar, the half-block
// drawing read back into modules and scanned again, and the private copy of the picture.
#include "cli/terminal_qr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qr_picture.h"
#include "images.h"
#include "service/base64.h"

namespace kelpmoor::cli {
namespace {

// The modules a drawing shows, quiet zone included: [y][x], true for dark.
using ModuleGrid = std::vector<std::vector<bool>>;

// Turns a drawing back into modules. Each text line carries two module rows, the upper halves
// going to `top` and the lower halves to `bottom`. A space is one byte and each block character
// three in UTF-8, which is why `i` advances by different steps. An unknown character gives an
// empty grid, so the caller's size check fails too.
ModuleGrid read_half_blocks(const std::string& drawing, QrInk ink) {
    ModuleGrid grid;
    std::istringstream lines(drawing);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<bool> top;
        std::vector<bool> bottom;
        std::size_t i = 0;
        while (i < line.size()) {
            if (line[i] == '\x1b') {  // a colour sequence: skip to its final letter
                i = line.find('m', i) + 1;
                continue;
            }
            bool top_inked;
            bool bottom_inked;
            if (line.compare(i, 1, " ") == 0) {
                top_inked = bottom_inked = false, i += 1;
            } else if (line.compare(i, 3, "▀") == 0) {
                top_inked = true, bottom_inked = false, i += 3;
            } else if (line.compare(i, 3, "▄") == 0) {
                top_inked = false, bottom_inked = true, i += 3;
            } else if (line.compare(i, 3, "█") == 0) {
                top_inked = bottom_inked = true, i += 3;
            } else {
                ADD_FAILURE() << "unexpected character in line: " << line;
                return {};
            }
            // With coloured ink the glyph paints the dark modules, otherwise the light ones. "▀"
            // therefore reads as dark over light in the first case and as light over dark in the
            // second.
            const bool ink_is_dark = ink == QrInk::coloured;
            top.push_back(top_inked == ink_is_dark);
            bottom.push_back(bottom_inked == ink_is_dark);
        }
        grid.push_back(top);
        grid.push_back(bottom);
    }
    return grid;
}

// Paints each module as a square of `scale` pixels, 0 for dark on a ground of 255, with rows
// stored one after another and no padding. The grid must have at least one row, since its width is
// taken from the first.
GreyImage bitmap_of(const ModuleGrid& grid, int scale) {
    GreyImage image;
    image.height = static_cast<int>(grid.size()) * scale;
    image.width = static_cast<int>(grid.front().size()) * scale;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (grid[y / scale][x / scale]) image.pixels[y * image.width + x] = 0;
        }
    }
    return image;
}

struct DrawingCase {
    std::string payload;
    QrInk ink;
};

// GoogleTest finds this by its name and argument type and uses it to describe a case; it gives the
// length so that a long payload does not fill the output.
void PrintTo(const DrawingCase& c, std::ostream* out) {
    *out << c.payload.size() << " bytes, " << (c.ink == QrInk::coloured ? "coloured" : "light");
}

class HalfBlockDrawing : public ::testing::TestWithParam<DrawingCase> {};

TEST_P(HalfBlockDrawing, ReadsBackAsTheSameCode) {
    const auto& [payload, ink] = GetParam();
    const auto modules = encode_qr_modules(payload);
    ASSERT_TRUE(modules);
    const ModuleGrid grid = read_half_blocks(render_half_blocks(*modules, ink), ink);
    const int side = modules->size + 2 * kQrQuietZone;
    // QR codes have an odd number of modules per side, and the quiet zone adds an even number. A
    // side of 29 takes 15 lines, which read back as 30 rows.
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(side + 1));  // an odd side fills half a line
    // Includes row `side`, the filler below the quiet zone, which must be light as well.
    for (int y = 0; y <= side; ++y) {
        ASSERT_EQ(grid[y].size(), static_cast<std::size_t>(side)) << "row " << y;
        for (int x = 0; x < side; ++x) {
            // Grid positions start at the corner of the quiet zone, so the coordinates run below 0
            // and past the code's size; is_dark has to answer false there.
            const bool expected = modules->is_dark(x - kQrQuietZone, y - kQrQuietZone);
            ASSERT_EQ(grid[y][x], expected) << "module " << x << "," << y;
        }
    }
    // Four pixels per module give the scanner enough to work with: a side of 29 becomes a picture
    // of 116 by 120 pixels.
    EXPECT_EQ(read_qr_payload(bitmap_of(grid, 4)), payload);
}

INSTANTIATE_TEST_SUITE_P(
    PayloadsAndInks, HalfBlockDrawing,
    ::testing::Values(
        DrawingCase{"http://127.0.0.1:18080/qrlogin?k=0123456789abcdef0123456789abcdef",
                    QrInk::coloured},
        DrawingCase{"http://127.0.0.1:18080/qrlogin?k=0123456789abcdef0123456789abcdef",
                    QrInk::light_glyphs},
        DrawingCase{"a", QrInk::coloured},
        DrawingCase{std::string(300, 'x') + "https://ptlogin2.qq.com/", QrInk::light_glyphs}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the payload's length stands
        // in for its text. The ink is needed to keep names unique: the first two cases become
        // payload65Coloured and payload65Light.
        return "payload" + std::to_string(info.param.payload.size()) +
               (info.param.ink == QrInk::coloured ? "Coloured" : "Light");
    });

TEST(QrPicture, ReadsThePayloadOfTheLoginServicesPicture) {
    const std::string payload = "http://127.0.0.1:4242/qrlogin?k=feedc0ffee";
    const std::string png = sim::qr_png(payload);
    // The picture goes through base64 and back first, and the bytes must survive unchanged, zero
    // bytes included.
    const auto decoded = base64_decode(base64_encode(png));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(*decoded, png);
    const auto image = decode_png_grey(*decoded);
    ASSERT_TRUE(image);
    EXPECT_EQ(read_qr_payload(*image), payload);
}

TEST(QrPicture, RefusesWhatIsNoCode) {
    EXPECT_FALSE(decode_png_grey("not a picture"));
    // Forty bytes cover the PNG signature (8) and the header chunk (25) but no complete image
    // data, so a valid beginning alone must not be accepted.
    EXPECT_FALSE(decode_png_grey(sim::qr_png("x").substr(0, 40)));  // cut short
    // This picture decodes properly and simply has no code in it, so the refusal has to come from
    // the reading step.
    const auto blank = decode_png_grey(sim::picture_png("blank", 64, 64));
    ASSERT_TRUE(blank);
    EXPECT_FALSE(read_qr_payload(*blank));
    EXPECT_FALSE(read_qr_payload(GreyImage{}));
}

TEST(QrPicture, Base64ReadsPaddedUnpaddedAndRefusesOtherText) {
    // "hello" is 40 bits, which take seven base64 characters and one "=" as padding. The padding
    // may be left out and line breaks are skipped, but a single character after a full group
    // carries only 6 bits and cannot form a byte.
    EXPECT_EQ(base64_decode("aGVsbG8="), "hello");
    EXPECT_EQ(base64_decode("aGVsbG8"), "hello");
    EXPECT_EQ(base64_decode("aGVs\nbG8="), "hello");
    EXPECT_EQ(base64_decode(""), "");
    EXPECT_FALSE(base64_decode("aGVs*G8="));
    EXPECT_FALSE(base64_decode("aGVsb"));     // ends inside a byte
    EXPECT_FALSE(base64_decode("aG=VsbG8"));  // data after padding
}

TEST(QrPicture, TemporaryCopyIsPrivateAndGoesAway) {
    const auto dir = std::filesystem::temp_directory_path() / "kelpmoor-qr-test";
    std::filesystem::create_directories(dir);
    // The copy is placed wherever TMPDIR points, so the variable is set to a directory of the
    // test's own and unset again at the end.
    setenv("TMPDIR", dir.c_str(), 1);
    std::string path;
    {
        // Lives only in this block: its destructor deletes the file, and the path is kept outside
        // to check that afterwards.
        const TemporaryPicture picture("png bytes");
        path = picture.path();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir);
        EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("kelpmoor-qr-"));
        EXPECT_EQ(std::filesystem::path(path).extension(), ".png");
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner and
        // nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "png bytes");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // With no directory to write in, the constructor must throw instead of returning an object
    // without a file.
    setenv("TMPDIR", (dir / "missing").c_str(), 1);
    EXPECT_THROW(TemporaryPicture("x"), std::runtime_error);
    unsetenv("TMPDIR");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelpmoor::cli
