/*
 * Holds the exports to their results: the exact JSON, Markdown and HTML text of one small fixture,
 * then the files that these formats and Excel write, with their status lines, refusals and failed
 * writes. The text tests call json_text, markdown_text and html_text directly. Many of the file
 * tests run the formats through the kFormats table, then look at the returned path, the file's
 * bytes, the captured log records and the names left in the test's own directory. Captured records
 * pile up in records_, so a test that exports several times clears them before it counts.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "model/log.h"
#include "output/export_file.h"
#include "output/exports.h"
#include "output/result_lists.h"
#include "service/service_addresses.h"

#ifdef __unix__
#include <sys/resource.h>
#endif

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// comparison. Binary mode keeps line ends as they are on disk.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Three users and four messages that between them miss every optional field once and carry
// every kind of character that one of the formats escapes or replaces.
struct Fixture {
    Fixture() {
        // This must come before any text is made, since the avatar and link addresses start with
        // this root. It is a setting of the whole program, which the destructor clears.
        set_service_root("http://127.0.0.1:18080");
        auto xiaoming = std::make_shared<User>("10001", "小明");
        auto nameless = std::make_shared<User>("20002", std::nullopt);
        auto tom = std::make_shared<User>("30003", "Tom \"Q\" <&>");
        users = {xiaoming, nameless, tom};

        // The time has five microseconds: JSON and HTML write them as .000005, Markdown stops at
        // the seconds. The comment has an author but no time, and its text ends in a tab and a
        // control byte that JSON alone of the three escapes.
        auto with_comment = std::make_shared<Message>();
        with_comment->user = xiaoming;
        with_comment->time = DateTime{2024, 3, 5, 21, 7, 9, 5};
        with_comment->content = "第一行\n第二行 \"引号\" <b>&amp; 😀";
        with_comment->images = "http://127.0.0.1/p.jpg?a=1&b=2";
        with_comment->comment =
            std::make_shared<Comment>(Comment{xiaoming, std::nullopt, "好！\t\x01"});

        // No author, time or comment. That differs from an author without a name: JSON gives an
        // empty username here and null there, Markdown an empty heading here and None there.
        auto without_author = std::make_shared<Message>();
        without_author->content = "\x7f/\x1f\b\f\r\\";
        without_author->images = "no-scheme.jpg";

        // The picture address is empty rather than missing, and the comment exists without any
        // content. Markdown and HTML drop the picture but still write a place for the comment,
        // which a message without a comment does not get.
        auto without_texts = std::make_shared<Message>();
        without_texts->user = nameless;
        without_texts->time = DateTime{2023, 1, 2, 3, 4, 5, 0};
        without_texts->images = "";
        without_texts->comment = std::make_shared<Comment>();

        // The quotes in the address and in the name show the difference between HTML attributes,
        // where they are escaped, and HTML text, where they are not.
        auto quoted = std::make_shared<Message>();
        quoted->user = tom;
        quoted->time = DateTime{2022, 12, 31, 23, 59, 59, 0};
        quoted->content = "x > y";
        quoted->images = "https://127.0.0.1/q.png?\"a\"";
        quoted->comment = std::make_shared<Comment>(Comment{tom, std::nullopt, "c & d"});

        messages = {with_comment, without_author, without_texts, quoted};
    }
    ~Fixture() { set_service_root(""); }

    std::vector<UserPtr> users;
    std::vector<MessagePtr> messages;
};

TEST(JsonText, UsersAndMessagesInThePrettyLayout) {
    const Fixture fixture;
    EXPECT_EQ(json_text(fixture.users),
              "[\n"
              "    {\n"
              "        \"username\": \"小明\",\n"
              "        \"uin\": \"10001\",\n"
              "        \"link\": \"http://127.0.0.1:18080/10001/\",\n"
              "        \"avatar_url\": \"http://127.0.0.1:18080/g?b=qq&nk=10001&s=100\"\n"
              "    },\n"
              "    {\n"
              "        \"username\": null,\n"
              "        \"uin\": \"20002\",\n"
              "        \"link\": \"http://127.0.0.1:18080/20002/\",\n"
              "        \"avatar_url\": \"http://127.0.0.1:18080/g?b=qq&nk=20002&s=100\"\n"
              "    },\n"
              "    {\n"
              "        \"username\": \"Tom \\\"Q\\\" <&>\",\n"
              "        \"uin\": \"30003\",\n"
              "        \"link\": \"http://127.0.0.1:18080/30003/\",\n"
              "        \"avatar_url\": \"http://127.0.0.1:18080/g?b=qq&nk=30003&s=100\"\n"
              "    }\n"
              "]");
    // A missing time becomes the text None, not null, while a missing content or comment is null.
    // Quotes, the backslash and control characters below 0x20 are escaped; the slash, the angle
    // brackets and the byte 0x7F go through as they are.
    EXPECT_EQ(json_text(fixture.messages),
              "[\n"
              "    {\n"
              "        \"username\": \"小明\",\n"
              "        \"time\": \"2024-03-05 21:07:09.000005\",\n"
              "        \"content\": \"第一行\\n第二行 \\\"引号\\\" <b>&amp; 😀\",\n"
              "        \"images\": \"http://127.0.0.1/p.jpg?a=1&b=2\",\n"
              "        \"comment\": \"好！\\t\\u0001\",\n"
              "        \"avatar_url\": \"http://127.0.0.1:18080/g?b=qq&nk=10001&s=100\"\n"
              "    },\n"
              "    {\n"
              "        \"username\": \"\",\n"
              "        \"time\": \"None\",\n"
              "        \"content\": \"\177/\\u001f\\b\\f\\r\\\\\",\n"
              "        \"images\": \"no-scheme.jpg\",\n"
              "        \"comment\": null,\n"
              "        \"avatar_url\": \"\"\n"
              "    },\n"
              "    {\n"
              "        \"username\": null,\n"
              "        \"time\": \"2023-01-02 03:04:05\",\n"
              "        \"content\": null,\n"
              "        \"images\": \"\",\n"
              "        \"comment\": null,\n"
              "        \"avatar_url\": \"http://127.0.0.1:18080/g?b=qq&nk=20002&s=100\"\n"
              "    },\n"
              "    {\n"
              "        \"username\": \"Tom \\\"Q\\\" <&>\",\n"
              "        \"time\": \"2022-12-31 23:59:59\",\n"
              "        \"content\": \"x > y\",\n"
              "        \"images\": \"https://127.0.0.1/q.png?\\\"a\\\"\",\n"
              "        \"comment\": \"c & d\",\n"
              "        \"avatar_url\": \"http://127.0.0.1:18080/g?b=qq&nk=30003&s=100\"\n"
              "    }\n"
              "]");
    EXPECT_EQ(json_text(std::vector<MessagePtr>{}), "[]");
    // A list with nothing but a missing record reads like an empty one, with no stray line breaks
    // between the brackets.
    EXPECT_EQ(json_text(std::vector<UserPtr>{nullptr}), "[]");
}

// Long lists are formatted in batches on several threads: missing records anywhere, the first
// ones included, leave the text as it is without them.
TEST(ExportTexts, MissingRecordsInLongListsAreLeftOut) {
    const Fixture fixture;
    std::vector<MessagePtr> present;
    std::vector<MessagePtr> gappy(3000);  // the first batch and more hold no record
    // The fixture's four messages repeat. A gap follows every seventh record, 1,286 in all, so
    // with the 3,000 in front and one at the end gappy holds 13,287 entries around the same 9,000
    // records.
    for (std::size_t i = 0; i < 9000; ++i) {
        const MessagePtr& message = fixture.messages[i % fixture.messages.size()];
        present.push_back(message);
        gappy.push_back(message);
        if (i % 7 == 0) gappy.push_back(nullptr);
    }
    gappy.push_back(nullptr);
    EXPECT_TRUE(json_text(gappy) == json_text(present));
    EXPECT_TRUE(markdown_text(gappy, "说说列表") == markdown_text(present, "说说列表"));
    EXPECT_TRUE(html_text(gappy) == html_text(present));
    EXPECT_TRUE(json_text(std::vector<MessagePtr>(5000)) == "[]");
}

TEST(JsonText, IllFormedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A byte that cannot start or continue a sequence gets a replacement of its own, so C0 AF
    // gives two and ED A0 80 three. E4 B8 is a proper beginning that breaks off and gives one for
    // both bytes. Literals are split where the next letter is a hex digit and would join the
    // escape.
    const std::vector<Case> cases = {
        {"a\xff"
         "b",
         "a\uFFFDb"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong "/"
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"x\xe4\xb8", "x\uFFFD"},                          // cut at the end
        {"\xe4\xb8"
         "a",
         "\uFFFDa"},  // cut before ASCII
        {"\xf0\x9f\x98\x80\xc3\xa9", "😀é"},
    };
    for (const Case& c : cases) {
        auto message = std::make_shared<Message>();
        message->content = c.text;
        const std::string text = json_text(std::vector<MessagePtr>{message});
        // This check comes first because parse throws on bad text. Comparing the parsed value
        // below leaves open how the writer spells its escapes.
        ASSERT_TRUE(nlohmann::json::accept(text)) << text;
        EXPECT_EQ(nlohmann::json::parse(text)[0]["content"], c.expected) << text;
    }
}

TEST(MarkdownText, PiecesJoinedByLineFeeds) {
    const Fixture fixture;
    // Line feeds stand between the pieces, not after them: the last user ends in three, the others
    // in four, the fourth being the one that joins the next heading.
    EXPECT_EQ(markdown_text(fixture.users, "好友列表"),
              "# 好友列表\n\n"
              "## 用户: 小明\n\n"
              "**QQ**: 10001\n\n"
              "**头像 URL**: ![10001](http://127.0.0.1:18080/g?b=qq&nk=10001&s=100)\n\n\n\n"
              "## 用户: None\n\n"
              "**QQ**: 20002\n\n"
              "**头像 URL**: ![20002](http://127.0.0.1:18080/g?b=qq&nk=20002&s=100)\n\n\n\n"
              "## 用户: Tom \"Q\" <&>\n\n"
              "**QQ**: 30003\n\n"
              "**头像 URL**: ![30003](http://127.0.0.1:18080/g?b=qq&nk=30003&s=100)\n\n\n");
    // Nothing is escaped, so line breaks and tags in a content go straight into the document.
    // Missing texts show as None, and a picture line appears only when the address is not empty.
    EXPECT_EQ(markdown_text(fixture.messages, "说说列表"),
              "# 说说列表\n\n"
              "## 消息来自: 小明\n\n"
              "**时间**: 2024-03-05 21:07:09\n\n"
              "**内容**: 第一行\n第二行 \"引号\" <b>&amp; 😀\n\n"
              "**图片**: ![](http://127.0.0.1/p.jpg?a=1&b=2)\n\n"
              "**评论**: 好！\t\x01\n\n"
              "**头像 URL**: ![10001](http://127.0.0.1:18080/g?b=qq&nk=10001&s=100)\n\n\n\n"
              "## 消息来自: \n\n"
              "**时间**: None\n\n"
              "**内容**: \x7f/\x1f\b\f\r\\\n\n"
              "**图片**: ![](no-scheme.jpg)\n\n"
              "**头像 URL**: ![]()\n\n\n\n"
              "## 消息来自: None\n\n"
              "**时间**: 2023-01-02 03:04:05\n\n"
              "**内容**: None\n\n"
              "**评论**: None\n\n"
              "**头像 URL**: ![20002](http://127.0.0.1:18080/g?b=qq&nk=20002&s=100)\n\n\n\n"
              "## 消息来自: Tom \"Q\" <&>\n\n"
              "**时间**: 2022-12-31 23:59:59\n\n"
              "**内容**: x > y\n\n"
              "**图片**: ![](https://127.0.0.1/q.png?\"a\")\n\n"
              "**评论**: c & d\n\n"
              "**头像 URL**: ![30003](http://127.0.0.1:18080/g?b=qq&nk=30003&s=100)\n\n\n");
    EXPECT_EQ(markdown_text(std::vector<UserPtr>{}, "好友列表"), "# 好友列表\n");
}

TEST(HtmlText, OneCardPerMessageWithEscapedValues) {
    const Fixture fixture;
    // Raw strings cannot hold escapes, so the control bytes stand in ordinary literals between
    // them. The address without a scheme gets no image here, though JSON and Markdown keep it. The
    // ampersand of an entity already in the content is escaped once more, and a missing name is
    // left empty instead of None.
    const std::string cards = R"(        <div class="card">
            <div class="card-header">
                <img src="http://127.0.0.1:18080/g?b=qq&amp;nk=10001&amp;s=100" alt="avatar" class="avatar">
                <div class="user-info">
                    <span class="nickname">小明</span>
                    <span class="time">2024-03-05 21:07:09.000005</span>
                </div>
            </div>
            <div class="card-content">
                <p class="text">第一行
第二行 "引号" &lt;b&gt;&amp;amp; 😀</p>
                <img src="http://127.0.0.1/p.jpg?a=1&amp;b=2" alt="post-image" class="card-image">
            </div>
            <div class="card-footer">
                <span class="comments">好！)"
                              "\t\x01"
                              R"(</span>
            </div>
        </div>
        <div class="card">
            <div class="card-header">
                <img src="" alt="avatar" class="avatar">
                <div class="user-info">
                    <span class="nickname"></span>
                    <span class="time">None</span>
                </div>
            </div>
            <div class="card-content">
                <p class="text">)"
                              "\x7f/\x1f\b\f\r\\"
                              R"(</p>
            </div>
            <div class="card-footer"></div>
        </div>
        <div class="card">
            <div class="card-header">
                <img src="http://127.0.0.1:18080/g?b=qq&amp;nk=20002&amp;s=100" alt="avatar" class="avatar">
                <div class="user-info">
                    <span class="nickname"></span>
                    <span class="time">2023-01-02 03:04:05</span>
                </div>
            </div>
            <div class="card-content">
                <p class="text"></p>
            </div>
            <div class="card-footer">
                <span class="comments"></span>
            </div>
        </div>
        <div class="card">
            <div class="card-header">
                <img src="http://127.0.0.1:18080/g?b=qq&amp;nk=30003&amp;s=100" alt="avatar" class="avatar">
                <div class="user-info">
                    <span class="nickname">Tom "Q" &lt;&amp;&gt;</span>
                    <span class="time">2022-12-31 23:59:59</span>
                </div>
            </div>
            <div class="card-content">
                <p class="text">x &gt; y</p>
                <img src="https://127.0.0.1/q.png?&quot;a&quot;" alt="post-image" class="card-image">
            </div>
            <div class="card-footer">
                <span class="comments">c &amp; d</span>
            </div>
        </div>
)";
    // The page's frame itself is held to its bytes by the export byte tests.
    const auto [head, tail] = html_frame();
    EXPECT_EQ(html_text(fixture.messages), std::string(head) + cards + std::string(tail));
    EXPECT_EQ(html_text({}), std::string(head) + std::string(tail));
    // The expected page is built from html_frame itself and would follow any change there; these
    // lines hold the frame at its joints, so that the cards land inside the container.
    EXPECT_TRUE(head.starts_with("<!DOCTYPE html>\n"));
    EXPECT_TRUE(head.ends_with("    <div class=\"card-container\">\n"));
    EXPECT_EQ(tail, "    </div>\n</body>\n</html>\n");
}

// Captures the status line and gives each test an empty result directory of its own.
class ExportFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // Two random numbers in the name keep test runs at the same time out of each other's
        // directories.
        directory_ = fs::temp_directory_path() /
                     ("kelpmoor-export-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(directory_);
        // The sink holds a pointer to this fixture, so TearDown must put the old one back before
        // the object goes.
        previous_sink_ =
            set_log_sink([this](const LogRecord& record) { records_.push_back(record); });
    }
    void TearDown() override {
        set_log_sink(previous_sink_);
        fs::remove_all(directory_);
    }

    std::string dir() const { return directory_.string(); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no fixed order; sorting makes the names comparable with a
        // written list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path directory_;
    LogSink previous_sink_;
    std::vector<LogRecord> records_;
};

using ExportFunction = std::optional<std::string> (*)(const ExportList&, std::string_view,
                                                      std::string_view, std::string_view);

// One row per export function, so a test can take all four formats through the same steps. The
// name serves in traces and picks out the formats that behave differently; the extension is what
// export_path expects.
struct Format {
    const char* name;
    ExportFunction run;
    const char* extension;
};

const Format kFormats[] = {
    {"json", export_json, "json"},
    {"markdown", export_markdown, "md"},
    {"excel", export_excel, "xlsx"},
    {"html", export_html, "html"},
};

TEST_F(ExportFiles, WritesTheDocumentAndNamesItOnTheStatusLine) {
    const Fixture fixture;
    const std::string path = dir() + "/10001_说说列表_data.json";
    // The layout of a file name is spelt out here once: uin, title, data and extension. The tests
    // that build their target with export_path depend on it.
    EXPECT_EQ(export_path(dir(), "10001", "说说列表", "json"), path);

    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        records_.clear();
        const std::string target = export_path(dir(), "10001", "说说列表", format.extension);
        // The returned path must equal the one export_path gives, so a caller can open the file
        // without building its name again.
        ASSERT_EQ(format.run(fixture.messages, "说说列表", "10001", dir()), target);
        ASSERT_EQ(records_.size(), 1u);
        EXPECT_EQ(records_[0].level, "SUCCESS");
        EXPECT_EQ(records_[0].message, "导出成功 请查看 " + target);
        const std::string first = read_file(target);
        // The second run finds the file in place and must replace it, not add to it or refuse.
        ASSERT_TRUE(format.run(fixture.messages, "说说列表", "10001", dir()));
        if (std::string_view(format.name) != "excel") {  // a workbook records when it was made
            EXPECT_EQ(read_file(target), first) << "the same list exported twice";
        }
    }
    EXPECT_EQ(read_file(path), json_text(fixture.messages));
    EXPECT_EQ(read_file(dir() + "/10001_说说列表_data.md"),
              markdown_text(fixture.messages, "说说列表"));
    EXPECT_EQ(read_file(dir() + "/10001_说说列表_data.html"), html_text(fixture.messages));
    // An xlsx file is a ZIP archive, which begins with these two letters.
    EXPECT_EQ(read_file(dir() + "/10001_说说列表_data.xlsx").substr(0, 2), "PK");
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"10001_说说列表_data.html", "10001_说说列表_data.json",
                                        "10001_说说列表_data.md", "10001_说说列表_data.xlsx"}));
}

// A workbook cell holds 32,767 characters: longer texts are cut there, and the log says how many
// cells of which list were cut, while the JSON keeps the whole text.
TEST_F(ExportFiles, ExcelSaysWhichCellsItCutAndJsonKeepsThem) {
    const Fixture fixture;
    auto long_texts = std::make_shared<Message>(*fixture.messages[0]);
    long_texts->content = std::string(40000, 'x');
    // 32,767 times y and one z are 32,768 characters, one too many.
    long_texts->comment =
        std::make_shared<Comment>(Comment{nullptr, std::nullopt, std::string(32767, 'y') + "z"});
    auto at_the_limit = std::make_shared<Message>(*fixture.messages[0]);
    // The limit counts UTF-16 units, not characters: the emoji takes two, so 32,766 + 2 passes it
    // by one, though there are only 32,767 characters.
    at_the_limit->content = std::string(32766, 'x') + "😀";  // two UTF-16 units: 32,768
    auto just_fits = std::make_shared<Message>(*fixture.messages[0]);
    just_fits->content = std::string(32767, 'x');
    const std::vector<MessagePtr> messages{long_texts, at_the_limit, just_fits};

    ASSERT_TRUE(export_excel(messages, "留言列表", "10001", dir()));
    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(records_[0].level, "WARNING");
    EXPECT_NE(records_[0].message.find("留言列表"), std::string::npos) << records_[0].message;
    // Content and comment of the first message and the content of the second make three; the
    // 32,767 characters of the third fit.
    EXPECT_NE(records_[0].message.find("3 个单元格"), std::string::npos) << records_[0].message;
    EXPECT_EQ(records_[1].level, "SUCCESS");

    records_.clear();
    ASSERT_TRUE(export_excel(std::vector<MessagePtr>{just_fits}, "留言列表", "10001", dir()));
    ASSERT_EQ(records_.size(), 1u) << "no warning when nothing is cut";

    ASSERT_TRUE(export_json(messages, "留言列表", "10001", dir()));
    const auto json =
        nlohmann::json::parse(read_file(export_path(dir(), "10001", "留言列表", "json")));
    EXPECT_EQ(json[0]["content"].get<std::string>().size(), 40000u);
}

TEST_F(ExportFiles, EmptyListsStillWriteAFile) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        EXPECT_TRUE(format.run(std::vector<MessagePtr>{}, "其他列表", "10001", dir()));
    }
    EXPECT_EQ(read_file(dir() + "/10001_其他列表_data.json"), "[]");
    EXPECT_EQ(read_file(dir() + "/10001_其他列表_data.md"), "# 其他列表\n");
}

// The status line of a failed write, per format, for the error text `error`.
std::string failure_line(const Format& format, const std::string& error) {
    return std::string_view(format.name) == "html" ? "导出失败 " + error : error;
}

TEST_F(ExportFiles, ResultDirectoryThatIsAFileFailsWithTheFormatsMessage) {
    const Fixture fixture;
    // A plain file used as a directory makes the creation itself fail, with the system's text for
    // that error. The message names the final target, not a temporary file.
    const std::string not_a_directory = dir() + "/plain-file";
    write_file(not_a_directory, "x");
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        records_.clear();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(format.run(fixture.messages, "转发列表", "10001", not_a_directory));
        // The capture has to end before the first ASSERT, which would leave the test with stdout
        // still redirected.
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string target =
            export_path(not_a_directory, "10001", "转发列表", format.extension);
        ASSERT_EQ(records_.size(), 1u);
        EXPECT_EQ(records_[0].level, "ERROR");
        EXPECT_EQ(records_[0].message,
                  failure_line(format, "cannot create '" + target + "': Not a directory"));
        // Markdown also prints its failure to stdout; the other three print nothing.
        if (std::string_view(format.name) == "markdown") {
            EXPECT_NE(out.find(records_[0].message), std::string::npos) << "the trace";
        } else {
            EXPECT_EQ(out, "");
        }
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"plain-file"});
}

TEST_F(ExportFiles, MissingResultDirectoryFails) {
    const std::string missing = dir() + "/gone";
    EXPECT_FALSE(export_json(std::vector<UserPtr>{}, "好友列表", "10001", missing));
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].message, "cannot create '" + missing +
                                       "/10001_好友列表_data.json': No such file or directory");
    // The export reports the missing directory and does not create it.
    EXPECT_FALSE(fs::exists(missing));
}

#ifdef __unix__
// A write that fails half-way (the file-size limit stops it) keeps the earlier export whole and
// leaves no temporary file behind.
TEST_F(ExportFiles, FailedWriteLeavesTheEarlierFileIntact) {
    const Fixture fixture;
    std::mt19937 random(7);
    std::vector<MessagePtr> large;
    for (int i = 0; i < 5000;
         ++i) {  // texts that do not compress, so every format outgrows the limit
        auto message = std::make_shared<Message>(*fixture.messages[0]);
        // Up to 40 digits per text and 5,000 texts make close to 200,000 digits, against a limit
        // of 65,536 bytes.
        message->content = std::to_string(random()) + std::to_string(random()) +
                           std::to_string(random()) + std::to_string(random());
        large.push_back(message);
    }

    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        ASSERT_TRUE(format.run(fixture.messages, "留言列表", "10001", dir()));
        const std::string target = export_path(dir(), "10001", "留言列表", format.extension);
        // The small list is exported before the limit is lowered; these bytes are what must
        // survive the failing run.
        const std::string earlier = read_file(target);

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Past the size limit the system sends SIGXFSZ, which ends the process by default. With
        // the signal ignored the write fails with an error instead, and the export can report it.
        // This must be in place before the limit drops.
        const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        // The copy keeps the hard limit and lowers only the soft one, since a process without
        // privileges cannot raise a hard limit again.
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        records_.clear();
        ::testing::internal::CaptureStdout();
        // Only the outcome is kept here. The checks wait until the limit is restored, because it
        // holds for the whole process and would also hit a test report written to a file.
        const bool written = format.run(large, "留言列表", "10001", dir()).has_value();
        ::testing::internal::GetCapturedStdout();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);

        EXPECT_FALSE(written);
        ASSERT_EQ(records_.size(), 1u);
        EXPECT_EQ(records_[0].level, "ERROR");
        const std::string cause = std::string_view(format.name) == "excel"
                                      ? "the workbook came out incomplete"
                                      : "File too large";
        // Searching backwards from position 0 looks only at the start, so this is a prefix test
        // and more text may follow the cause.
        EXPECT_EQ(records_[0].message.rfind(
                      failure_line(format, "cannot write '" + target + "': " + cause), 0),
                  0u)
            << records_[0].message;
        EXPECT_EQ(read_file(target), earlier);
        for (const std::string& name : entries()) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
    }
}
#endif

// The writer holds back what lies past a round offset until the next write: texts of every size,
// one at a time and several together, arrive whole and in their order.
TEST_F(ExportFiles, WriterKeepsEveryPieceInOrder) {
    // The sizes lie around 65,536 and past 1 MiB, and an empty text is among them. The largest
    // must stay last: letters is sized by it below, with 26 to spare, so that a start of up to 25
    // still leaves a full piece.
    const std::size_t sizes[] = {0, 1, 100, 65535, 65536, 65537, 300001, (1u << 20) + 3};
    std::mt19937 random(11);
    std::string letters;
    while (letters.size() < sizes[std::size(sizes) - 1] + 26)
        letters += "abcdefghijklmnopqrstuvwxyz";
    std::string expected;
    const std::string target = dir() + "/pieces.md";
    ExportWriter writer(target);
    std::vector<std::string> texts;
    for (int step = 0; step < 40; ++step) {
        texts.clear();
        // 0 means one text through append; 1 to 3 mean two to four texts through append_whole.
        // Both ways mix in one file, so each meets whatever the other has held back.
        const std::size_t count = random() % 4;
        for (std::size_t i = 0; i < count + 1; ++i) {
            texts.push_back(letters.substr(random() % 26, sizes[random() % std::size(sizes)]));
        }
        if (count == 0) {
            writer.append(texts[0]);
        } else {
            // The views point into texts, which is cleared at the next step. The writer must be
            // done with them, or have copied what it holds back, when append_whole returns.
            const std::vector<std::string_view> parts(texts.begin(), texts.end());
            writer.append_whole(parts);
        }
        for (const std::string& text : texts) expected += text;
    }
    writer.finish();
    const std::string written = read_file(target);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(entries(), std::vector<std::string>{"pieces.md"});
}

TEST_F(ExportFiles, TargetThatIsADirectoryIsNotReplaced) {
    const std::string target = dir() + "/10001_好友列表_data.md";
    // The document itself can be written here; the failure comes at the last step, when it should
    // take its final name. The directory must survive, and the list of entries shows that nothing
    // else is left beside it.
    fs::create_directory(target);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(export_markdown(std::vector<UserPtr>{}, "好友列表", "10001", dir()));
    const std::string trace = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].message, "cannot replace '" + target + "': Is a directory");
    EXPECT_NE(trace.find(records_[0].message), std::string::npos);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(entries(), std::vector<std::string>{"10001_好友列表_data.md"});
}

TEST_F(ExportFiles, RefusesNamesThatCannotMakeAFileInTheResultDirectory) {
    struct Case {
        std::string save_path;
        std::string uin;
        std::string title;
        std::string message;
    };
    // Each row has one bad value, so the message tells which check refused it. One letter in front
    // of the digits is enough to spoil a uin, and even a title that would only lead into a
    // subdirectory is turned down.
    const std::vector<Case> cases = {
        {"", "10001", "说说列表", "导出失败：结果目录尚未创建"},
        {dir(), "", "说说列表", "导出失败：QQ号无效: "},
        {dir(), "../10001", "说说列表", "导出失败：QQ号无效: ../10001"},
        {dir(), "o10001", "说说列表", "导出失败：QQ号无效: o10001"},
        {dir(), "10001", "../说说列表", "导出失败：标题不能用作文件名: ../说说列表"},
        {dir(), "10001", "a/b", "导出失败：标题不能用作文件名: a/b"},
        {dir(), "10001", "a\\b", "导出失败：标题不能用作文件名: a\\b"},
        {dir(), "10001", "..", "导出失败：标题不能用作文件名: .."},
    };
    for (const Case& c : cases) {
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(format.name) + " " + c.uin + " " + c.title);
            records_.clear();
            EXPECT_FALSE(format.run(std::vector<MessagePtr>{}, c.title, c.uin, c.save_path));
            ASSERT_EQ(records_.size(), 1u);
            EXPECT_EQ(records_[0].level, "ERROR");
            EXPECT_EQ(records_[0].message, c.message);
        }
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(ExportFiles, HtmlRefusesAListOfUsers) {
    const Fixture fixture;
    EXPECT_FALSE(export_html(fixture.users, "好友列表", "10001", dir()));
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].level, "ERROR");
    EXPECT_TRUE(entries().empty());
}

TEST_F(ExportFiles, ResultListsAreWrittenUnderTheirTitlesAndReportTheirPaths) {
    const Fixture fixture;
    ContentData data;
    data.now_login_user = fixture.users[0];
    data.save_path = dir();
    // The lists for 留言 and 转发 stay empty, yet they keep their titles in the result and get their
    // files.
    data.user_says = fixture.messages;
    data.friends = fixture.users;
    data.other = {fixture.messages[0]};

    std::vector<std::string> titles;
    for (const ResultList& list : result_lists(data)) titles.push_back(list.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"说说列表", "留言列表", "好友列表", "转发列表",
                                                "其他列表"}));

    // A token cancelled beforehand stops the work before the first file, and the report says so.
    CancelToken cancelled;
    cancelled.cancel();
    const ExportReport none = write_result_lists(data, {ExportFormat::json}, cancelled);
    EXPECT_TRUE(none.cancelled);
    EXPECT_TRUE(none.written.empty() && entries().empty());

    const ExportReport report = write_result_lists(data, {ExportFormat::html, ExportFormat::json});
    EXPECT_TRUE(report.failed.empty());
    // Five lists in two formats, less one page for the friends, make nine.
    ASSERT_EQ(report.written.size(), 9u) << "the friends list is never a page";
    EXPECT_EQ(report.written[0], export_path(dir(), "10001", "说说列表", "html"));
    // Files go list by list, and within a list in the order of the formats asked for: 0 and 1
    // belong to 说说, 2 and 3 to 留言, so the friends' JSON is at 4.
    EXPECT_EQ(report.written[4], export_path(dir(), "10001", "好友列表", "json"));
    EXPECT_EQ(entries().size(), 9u);
    EXPECT_EQ(read_file(report.written[1]), json_text(fixture.messages));

    // The export menu: its items in order, and the page only for a list that starts with a message.
    std::vector<std::string> menu;
    for (const ExportFormatInfo& format : export_formats()) menu.push_back(format.menu_text);
    EXPECT_EQ(menu, (std::vector<std::string>{"导出为JSON", "导出为Excel", "导出为Markdown",
                                              "导出为HTML"}));
    EXPECT_TRUE(format_takes(ExportFormat::html, data.user_says));
    // An empty list does not count as one that starts with a message, so the menu's rule refuses
    // it; write_result_lists above still writes a page for it.
    EXPECT_FALSE(format_takes(ExportFormat::html, data.leaves));
    EXPECT_FALSE(format_takes(ExportFormat::html, data.friends));
    EXPECT_TRUE(format_takes(ExportFormat::json, data.friends));
    EXPECT_EQ(export_list(ExportFormat::markdown, data.friends, "好友列表", "10001", dir()),
              export_path(dir(), "10001", "好友列表", "md"));
}

}  // namespace
}  // namespace kelpmoor
