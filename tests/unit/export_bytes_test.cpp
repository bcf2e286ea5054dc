// Pins the exact bytes of the JSON, Markdown and HTML exports over a large generated list: every
// kind of character a format escapes or repairs, every missing field, texts long enough to span
// the writer's chunks. The pinned sizes and digests are those of the documents as the exports
// wrote them before their writers were made faster; a change of any byte changes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "model/log.h"
#include "output/exports.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits.
std::uint64_t digest(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : bytes) {
        // Without the cast a byte from 0x80 up would be negative where char is signed, and its
        // sign bits would flip the upper part of the hash. The multiplication is meant to wrap at
        // 64 bits, which unsigned arithmetic defines.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3;
    }
    return hash;
}

// Pieces of text that between them hold everything the formats treat specially: markup and
// quote characters, control characters, four-byte characters, ill-formed and cut sequences.
constexpr std::string_view kPieces[] = {
    "今天天气不错",
    "😀",
    "🌸花",
    "<b>",
    "&amp;",
    "\"引号\"",
    "'",
    "\\",
    "/",
    "\n",
    "\r\n",
    "\t",
    "\x01",
    "\x1f",
    "\x7f",
    "\xff",
    "\xe4\xb8",
    "\xed\xa0\x80",
    "\xc0\xaf",
    "\xf4\x90\x80\x80",
    "\xf0\x9f\x98",
    "é",
    "http://127.0.0.1/p.jpg?a=1&b=2",
    " ",
    "a",
    "#话题#",
    "\xef\xbc\x9a",
    "\xe2\x80\xa8",
    "\xc2\xa0",
};

// Everything comes from one engine with a fixed seed, so each draw shifts all later ones. Adding,
// dropping or reordering a draw, or changing kPieces, changes the documents and with them the
// pinned sizes and digests.
class Generator {
  public:
    std::uint32_t next(std::uint32_t bound) {
        // A plain remainder, because the results of std::uniform_int_distribution differ between
        // standard libraries. The bound must not be 0.
        return static_cast<std::uint32_t>(engine_() % bound);
    }

    std::string text(std::size_t pieces) {
        std::string out;
        for (std::size_t i = 0; i < pieces; ++i) out += kPieces[next(std::size(kPieces))];
        return out;
    }

    // Mostly short texts, now and then one of thousands of pieces.
    std::string some_text() { return text(next(50) == 0 ? 2000 + next(8000) : 1 + next(40)); }

    std::optional<std::string> maybe_text() {
        // One text in eight is missing; one in eight of the rest, 7 of 64 overall, is present but
        // empty. Both cases occur because a missing text and an empty one are different values.
        if (next(8) == 0) return std::nullopt;
        if (next(8) == 0) return std::string();
        return some_text();
    }

  private:
    std::mt19937 engine_{20240305};  // the raw engine's output is the same everywhere
};

struct Lists {
    std::vector<UserPtr> users;
    std::vector<MessagePtr> messages;
};

Lists generated_lists() {
    Generator random;
    Lists lists;
    for (int i = 0; i < 300; ++i) {
        lists.users.push_back(
            std::make_shared<User>(std::to_string(10000 + i * 7919), random.maybe_text()));
    }
    // The null stands behind the 300 real users, out of reach of next(300) below; a message
    // without an author comes from skipping the assignment.
    lists.users.push_back(nullptr);
    for (int i = 0; i < 4000; ++i) {
        auto message = std::make_shared<Message>();
        if (random.next(10) != 0) message->user = lists.users[random.next(300)];
        message->type = random.maybe_text();
        if (random.next(10) != 0) {
            // Braces evaluate their values from left to right, so the draws have a fixed order,
            // which the arguments of a plain call would not have. The day runs to 31 whatever the
            // month.
            message->time =
                DateTime{static_cast<int>(1 + random.next(9999)),
                         static_cast<int>(1 + random.next(12)),
                         static_cast<int>(1 + random.next(31)),
                         static_cast<int>(random.next(24)),
                         static_cast<int>(random.next(60)),
                         static_cast<int>(random.next(60)),
                         random.next(3) == 0 ? static_cast<int>(random.next(1000000)) : 0};
        }
        message->content = random.maybe_text();
        // Four equal chances: no address, an empty one, one without a scheme and one with a
        // scheme.
        switch (random.next(4)) {
            case 0:
                break;
            case 1:
                message->images = "";
                break;
            case 2:
                message->images = "no-scheme/" + random.text(3);
                break;
            default:
                message->images =
                    "http://127.0.0.1/img/" + std::to_string(i) + ".jpg?" + random.text(2);
        }
        // The comment shares the message's author and time, so it lacks them whenever the message
        // does.
        if (random.next(3) == 0) {
            message->comment = std::make_shared<Comment>(
                Comment{message->user, message->time, random.maybe_text()});
        }
        lists.messages.push_back(std::move(message));
    }
    lists.messages.push_back(nullptr);
    return lists;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExportBytes : public ::testing::Test {
  protected:
    void SetUp() override {
        // The documents contain addresses built on this root, so it must be fixed before any text
        // is made.
        set_service_root("http://127.0.0.1:18080");
        previous_sink_ = set_log_sink([](const LogRecord&) {});
        std::random_device random;
        directory_ =
            fs::temp_directory_path() /
            ("kelpmoor-export-bytes-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(directory_);
    }
    void TearDown() override {
        fs::remove_all(directory_);
        // The sink and the root are settings of the whole program and outlive the test, so both
        // are put back here.
        set_log_sink(previous_sink_);
        set_service_root("");
    }

    fs::path directory_;
    LogSink previous_sink_;
};

TEST_F(ExportBytes, GeneratedListsKeepTheirPinnedBytesInTextAndFile) {
    const Lists lists = generated_lists();
    const std::string dir = directory_.string();
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> path;
        std::size_t size;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"users.json", json_text(lists.users), export_json(lists.users, "好友列表", "10001", dir),
         145578, 0x45c1c25f6571d0d5},
        {"users.md", markdown_text(lists.users, "好友列表"),
         export_markdown(lists.users, "好友列表", "10001", dir), 100769, 0xd42dc34e7a1fe217},
        {"messages.json", json_text(lists.messages),
         export_json(lists.messages, "说说列表", "10001", dir), 5180485, 0xe02db911b19a6849},
        {"messages.md", markdown_text(lists.messages, "说说列表"),
         export_markdown(lists.messages, "说说列表", "10001", dir), 3903371, 0x391bfbb271b89aeb},
        {"messages.html", html_text(lists.messages),
         export_html(lists.messages, "说说列表", "10001", dir), 5912839, 0x965988ea83bfecad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.size(), c.size);
        EXPECT_EQ(digest(c.text), c.digest) << std::hex << digest(c.text);
        // The path is dereferenced below, so a failed export has to end the test here.
        ASSERT_TRUE(c.path);
        // Compared inside EXPECT_TRUE, so that a difference does not print two documents of
        // megabytes.
        EXPECT_TRUE(read_file(*c.path) == c.text) << "the file differs from the document";
    }
    // Index 3 is the Markdown, the smallest of the three message documents: 3,903,371 bytes
    // against 2,097,152. Reordering the cases would move this check to another document.
    EXPECT_GT(cases[3].size, 2u << 20) << "the messages span several of the writer's chunks";
}

// Texts longer than the writer's chunk go out without passing through its buffer, in runs of
// megabytes with nothing to escape and with an escape now and then; mapped picture addresses are
// escaped like the addresses they replace.
TEST_F(ExportBytes, LongTextsAndMappedPicturesKeepTheirPinnedBytes) {
    std::string plain;
    while (plain.size() < (3u << 20)) plain += "今天天气不错，出去走走";
    std::string mixed;
    while (mixed.size() < (3u << 20)) mixed += "晚上回家<做饭>&\"看电影\"\n";
    auto author = std::make_shared<User>("10001", "小明");
    std::vector<MessagePtr> messages;
    for (const std::string* text : {&plain, &mixed}) {
        auto message = std::make_shared<Message>();
        message->user = author;
        message->time = DateTime{2024, 3, 5, 21, 7, 9, 5};
        message->content = *text;
        message->images = "http://127.0.0.1/p.jpg?a=1&b=\"2\"";
        messages.push_back(std::move(message));
    }
    const std::string dir = directory_.string();
    // The angle brackets added here need escaping too. Each address grows by 9 bytes for the
    // folder and slash and by 4 for each escaped bracket, 17 in all. Two messages with an avatar
    // and a picture each make 4 x 17 = 68, which is the difference between the two pinned HTML
    // sizes.
    const PictureAddressMap local = [](std::string address) {
        return "pictures/<" + address + ">";
    };
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> path;
        std::size_t size;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"long.json", json_text(messages), export_json(messages, "说说列表", "10001", dir), 6578020,
         0xf4f3827bcbc716ad},
        {"long.md", markdown_text(messages, "说说列表"),
         export_markdown(messages, "说说列表", "10001", dir), 6291925, 0xeada98d26986c1e5},
        {"long.html", html_text(messages), export_html(messages, "说说列表", "10001", dir), 7248236,
         0x2a4af3342cca8a60},
        {"long.mapped.html", "",
         export_html_mapped(messages, "说说列表", "10001", dir, local, "mapped.html"), 7248304,
         0x29723faf75722fa0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.path);
        const std::string written = read_file(*c.path);
        EXPECT_EQ(written.size(), c.size);
        EXPECT_EQ(digest(written), c.digest) << std::hex << digest(written);
        // The mapped page has no text made in memory to compare with; its empty string skips this
        // check, and size and digest alone hold it.
        if (!c.text.empty()) {
            EXPECT_TRUE(written == c.text) << "the file differs from the document";
        }
    }
}

}  // namespace
}  // namespace kelpmoor
