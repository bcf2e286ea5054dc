/*
 * Checks how a feed response is turned into plain markup, step by step and as a whole. The results
 * of process_old_html show the order of its work: hex escapes are decoded, the text is cut out
 * between a marker and a tail of 37 characters, white-space runs shrink to one space, and
 * backslashes are dropped last. The tests of replace_hex, extract_string_between and
 * replace_multiple_spaces pin down one step each. Lengths are counted in code points, and a
 * malformed UTF-8 sequence counts as one character.
 */
#include "harvest/feed_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed_generator.h"
#include "model/utf8.h"

namespace kelpmoor {
namespace {

// 37 characters that the cut always drops.
const std::string trailer = "',hasMore:1,ownerUin:'10001'}});done;";

// A feed-like response around `body`: the cut returns `body` itself.
std::string response(const std::string& body) {
    return "_Callback({code:0,data:{html:'" + body + trailer;
}

std::string utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// `body` is wrapped by response() before decoding, so it needs no marker or trailer of its own;
// `name` is printed when the case fails.
struct DecodeCase {
    const char* name;
    std::string body;
    std::string expected;
};

TEST(ProcessOldHtml, DecodesCutsCollapsesAndDropsBackslashes) {
    const std::vector<DecodeCase> cases = {
        {"markup escapes", R"(\x3Cli class=\x22f-single f-s-s\x22\x3E\x3C/li\x3E)",
         R"(<li class="f-single f-s-s"></li>)"},
        {"lower-case digits", R"(\x3c\x3e\xe4)", "<>\u00E4"},
        {"backslash before an escape does not protect it", R"(\\x41)", "A"},
        {"decoded backslash is not scanned again", R"(\x5Cx41)", "x41"},
        {"escapes are never combined as UTF-8", R"(\xE4\xBD\xA0!)", "\u00E4\u00BD !"},
        {"capital X is no escape", R"(\X41)", "X41"},
        {"one hex digit is no escape", R"(\x4g)", "x4g"},
        {"escape cut off by the end of the body", R"(a\x4)", "ax4"},
        {"escaped character keeps its letter", R"(a\nb\/c\'d)", "anb/c'd"},
        {"escaped line feed joins a run", "a \\x0A\\x09 b", "a b"},
        {"escaped next-line and no-break space", R"(a\x85b\xA0c)", "a b c"},
        {"backslash between two spaces", "a \\ b", "a  b"},
        {"backslash between two runs", "a \t\\\u3000\u3000b", "a  b"},
        {"ideographic spaces", "a\u3000\u3000\u3000b", "a b"},
        {"tabs and line breaks", "a\t\t\r\n\nb", "a b"},
        {"no-break spaces", "a\u00A0\u00A0b", "a b"},
        {"mixed run", "a \u3000\t\u00A0\n\u2028\u205F b", "a b"},
        {"zero-width space and BOM are kept", "a\u200B\uFEFFb", "a\u200B\uFEFFb"},
        {"a later marker is ordinary text", "x html:'y", "x html:'y"},
        {"items after the first stay", R"(\x3Cli\x3E1\x3C/li\x3E,\x3Cli\x3E2\x3C/li\x3E)",
         "<li>1</li>,<li>2</li>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(process_old_html(response(c.body)), c.expected) << c.name;
    }
}

TEST(ProcessOldHtml, EveryWhiteSpaceCharacterBecomesOneSpace) {
    std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,
                                   0x1D,   0x1E,   0x1F,   0x20,   0x85,   0xA0,
                                   0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // The list above holds 18 code points and this range adds 11, which gives the 29 asserted
    // next.
    for (char32_t c = 0x2000; c <= 0x200A; ++c) white.push_back(c);
    ASSERT_EQ(white.size(), 29u);
    for (const char32_t c : white) {
        // A lone character must be replaced too, not just a run. The cast prints the code point as
        // a number, since C++20 deletes char32_t output on narrow streams.
        EXPECT_EQ(process_old_html(response("a" + utf8(c) + "b")), "a b")
            << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(replace_multiple_spaces(utf8(c) + utf8(c)), " ")
            << std::hex << static_cast<unsigned>(c);
    }
    // Several of these border on the set, such as 0x1B before 0x1C, 0x200B after 0x200A and 0x3001
    // after 0x3000, so a range that is one too wide fails here.
    for (const char32_t c : {0x08u, 0x1Bu, 0x7Fu, 0x180Eu, 0x200Bu, 0x2060u, 0x3001u, 0xFEFFu}) {
        EXPECT_EQ(process_old_html(response("a" + utf8(c) + "b")), "a" + utf8(c) + "b")
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(ProcessOldHtml, GeneratedPageGivesBackTheMarkupOfEveryItem) {
    sim::FeedOptions options;
    options.total_items = 5;
    std::string markup;
    for (std::size_t i = 0; i < options.total_items; ++i) {
        markup += sim::generate_item_markup(options, i);
    }
    // Decoding ends by dropping backslashes, so markup that contained one could not come back
    // intact and the comparison below would fail.
    ASSERT_EQ(markup.find('\\'), std::string::npos);
    const std::string html = process_old_html(sim::wrap_feed_page(markup));
    // Only a prefix is compared, because the page's tail is longer than the 37 characters cut off
    // and its start remains behind the markup.
    EXPECT_TRUE(html.starts_with(replace_multiple_spaces(markup))) << html;
    std::size_t items = 0;
    for (auto at = html.find("f-single f-s-s"); at != std::string::npos;
         at = html.find("f-single f-s-s", at + 1)) {
        ++items;
    }
    EXPECT_EQ(items, options.total_items);
}

TEST(ProcessOldHtml, MarkerWrittenWithEscapesIsFound) {
    // The marker appears only once \x3A and \x27 have become a colon and a quote, so decoding must
    // come before the search.
    EXPECT_EQ(process_old_html("_Callback({html\\x3A\\x27<li>" + trailer), "<li>");
}

TEST(ProcessOldHtml, TrailerIsCountedInCodePoints) {
    std::string chinese_trailer;
    // This character takes three bytes in UTF-8, so the tail is 111 bytes long and a cut of 37
    // bytes would leave most of it in the result.
    for (int i = 0; i < 37; ++i) chinese_trailer += "尾";
    EXPECT_EQ(process_old_html("html:'内容" + chinese_trailer), "内容");
    // Escapes count once decoded: 37 escaped characters are exactly the trailer.
    std::string escaped_trailer;
    for (int i = 0; i < 37; ++i) escaped_trailer += "\\xE4";
    EXPECT_EQ(process_old_html("html:'ab" + escaped_trailer), "ab");
}

// The cut begins right after the first marker, or at index 5 if there is none, and ends 37
// characters before the end of the text. For 50 letters that is 5 up to 13, or FGHIJKLM. If begin
// is not before end, the result is empty: in the last case the marker puts begin at 16, while the
// 47 characters end at 10 after the cut.
TEST(ExtractStringBetween, CutsByMarkerOrFiveCharactersAndDropsTheTrailer) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";  // 50
    ASSERT_EQ(letters.size(), 50u);
    EXPECT_EQ(extract_string_between(letters, "html:'"), "FGHIJKLM");
    std::string wide;
    for (int i = 0; i < 50; ++i) wide += utf8(U'\u4E00' + static_cast<char32_t>(i));
    std::string expected_wide;
    for (int i = 5; i < 13; ++i) expected_wide += utf8(U'\u4E00' + static_cast<char32_t>(i));
    EXPECT_EQ(extract_string_between(wide, "html:'"), expected_wide);

    const std::string tail(37, '.');
    EXPECT_EQ(extract_string_between("", "html:'"), "");
    EXPECT_EQ(extract_string_between(tail, "html:'"), "");
    EXPECT_EQ(extract_string_between("html:'" + tail, "html:'"), "");  // marker in the last 43
    EXPECT_EQ(extract_string_between("html:'x" + tail, "html:'"), "x");
    EXPECT_EQ(extract_string_between("1234" + tail, "html:'"), "");  // begin past the end
    EXPECT_EQ(extract_string_between("12345x" + tail, "html:'"), "x");
    EXPECT_EQ(extract_string_between("a html:'b html:'c" + tail, "html:'"), "b html:'c");
    // The trailer is dropped even when it holds the marker.
    EXPECT_EQ(extract_string_between("0123456789" + std::string("html:'") + std::string(31, '.'),
                                     "html:'"),
              "");
}

TEST(ReplaceHex, DecodesEachEscapeToOneCodePoint) {
    EXPECT_EQ(replace_hex(R"(\x41\x62\x7e)"), "Ab~");
    EXPECT_EQ(replace_hex(R"(\xFF\x80)"), "\u00FF\u0080");
    // The expected string is built by length, because a plain literal would stop at its zero byte
    // and compare as empty.
    EXPECT_EQ(replace_hex(R"(\x00)"), std::string(1, '\0'));
    EXPECT_EQ(replace_hex(R"(\\x41 \" \x5c)"), R"(\A \" \)");
    EXPECT_EQ(replace_hex(R"(\x)"), R"(\x)");
    EXPECT_EQ(replace_hex("你好\\x21"), "你好!");
}

TEST(MalformedUtf8, EachMaximalIllFormedSequenceIsOneReplacementCharacter) {
    const std::string fffd = "\uFFFD";
    // Some literals are split in two because a following letter such as b would be read as a
    // further digit of the hex escape. E4 BD is a valid start of a longer sequence and gives one
    // replacement, while C0 can start none, so C0 AF gives two.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},                        // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xE4\xBD"
         "a",
         fffd + "a"},  // cut-off sequence
        {"\xE4\xBD\xA0", "你"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(replace_hex(input), expected);
        EXPECT_EQ(replace_multiple_spaces(input), expected);
    }
    // The bad byte must not swallow the backslash after it, or the escape would be lost.
    EXPECT_EQ(replace_hex("\x80\\x41"), fffd + "A");
    // Each bad byte counts as one character for the head and the trailer.
    const std::string bad_trailer(37, '\xFE');
    // There is no marker here, so the five bad bytes are exactly the head that is skipped.
    EXPECT_EQ(process_old_html("\xFF\xFF\xFF\xFF\xFFxyz" + bad_trailer), "xyz");
    EXPECT_EQ(extract_string_between("\xFF\xFF\xFF\xFF\xFFxyz" + bad_trailer, "html:'"), "xyz");
    EXPECT_EQ(process_old_html("html:'\xFF" + bad_trailer), fffd);
}

TEST(ReplaceMultipleSpaces, KeepsBackslashesAndSingleSpaces) {
    EXPECT_EQ(replace_multiple_spaces("a \\ b"), "a \\ b");
    // Runs at either end shrink to one space but are not trimmed away.
    EXPECT_EQ(replace_multiple_spaces("\u3000a\t\tb\u00A0"), " a b ");
    EXPECT_EQ(replace_multiple_spaces(""), "");
}

}  // namespace
}  // namespace kelpmoor
