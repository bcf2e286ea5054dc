#include "harvest/item_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "feed_generator.h"
#include "harvest/display_time.h"
#include "harvest/feed_decode.h"

namespace kelpmoor {
namespace {

const DateTime kNow{2024, 6, 15, 12, 0};

struct Parsed {
    MessagePtr message;
    UserPtr author;
};

std::vector<Parsed> parse(std::string_view html, const DateTime& now = kNow) {
    std::vector<Parsed> items;
    parse_feed_items(
        html,
        [&](const MessagePtr& message, const UserPtr& author) {
            items.push_back({message, author});
            return true;
        },
        now);
    return items;
}

// One line that shows every field an item yields, for comparisons with readable failures.
std::string describe(const Parsed& item) {
    const Message& m = *item.message;
    const auto text = [](const std::optional<std::string>& value) {
        return value ? "[" + *value + "]" : std::string("-");
    };
    std::string line;
    if (item.author) line += "author " + item.author->uin + " " + text(item.author->username);
    line += " | type " + text(m.type) + " | time " + time_text(m.time) + " | content " +
            text(m.content) + " | images " + text(m.images);
    if (m.comment) {
        line += " | comment " + text(m.comment->content) + " at " + time_text(m.comment->time);
    }
    return line;
}

std::string item(std::string_view inner, std::string_view cls = "f-single f-s-s") {
    return "<li class=\"" + std::string(cls) + "\">" + std::string(inner) + "</li>";
}

constexpr std::string_view kAuthor =
    R"(<a class="f-name q_namecard" link="nameCard_3001">小明</a>)";
constexpr std::string_view kTime = R"(<div class="info-detail">2023年5月6日 12:30</div>)";
constexpr std::string_view kText = R"(<p class="txt-box-title ellipsis-one">你好</p>)";

TEST(ItemParser, ItemsFollowTheClassRule) {
    const struct {
        std::string html;
        std::size_t items;
    } cases[] = {
        {item(""), 1},
        {item("", " f-single\tf-s-s\n"), 1},
        {item("", "f-single   f-s-s"), 1},
        {item("", "f-single f-s-s f-extra"), 0},
        {item("", "f-s-s f-single"), 0},
        {item("", "F-single f-s-s"), 0},
        {item("", "f-single"), 0},
        {item("", ""), 0},
        {"<li>no class</li>", 0},
        {R"(<div class="f-single f-s-s">not a list item</div>)", 0},
        {"stray text</div><p>" + item("") + "between" + item("") + "</span>", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.html).size(), c.items) << c.html;
    }
    EXPECT_TRUE(parse(std::string_view{}).empty());
}

TEST(ItemParser, NestedItemsBothCountOuterFirst) {
    const std::string inner = item(R"(<a class="f-name q_namecard" link="nameCard_3002">内</a>)" +
                                   std::string(kTime) + std::string(kText));
    const std::string html =
        "<ul>" + item(std::string(kAuthor) + "<ul>" + inner + "</ul>") + "</ul>";
    const auto items = parse(html);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].author->uin, "3001");
    EXPECT_EQ(items[1].author->uin, "3002");
    // The outer item's parts are searched among all its descendants, the inner item's included.
    EXPECT_EQ(items[0].message->content, "你好");
    EXPECT_EQ(items[1].message->content, "你好");
}

TEST(ItemParser, TimeAndContentNeedBothElements) {
    const struct {
        std::string inner;
        bool filled;
    } cases[] = {
        {std::string(kTime) + std::string(kText), true},
        {std::string(kText) + std::string(kTime), true},
        {std::string(kTime), false},
        {std::string(kText), false},
    };
    for (const auto& c : cases) {
        const auto items = parse(item(c.inner));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].message->time.has_value(), c.filled) << c.inner;
        EXPECT_EQ(items[0].message->content.has_value(), c.filled) << c.inner;
    }
    const auto full = parse(item(std::string(kTime) + std::string(kText)));
    EXPECT_EQ(full[0].message->time, (DateTime{2023, 5, 6, 12, 30}));
    EXPECT_EQ(full[0].message->content, "你好");
}

TEST(ItemParser, ItemWithoutPartsYieldsAnEmptyMessage) {
    const auto items = parse(item("<div>nothing known</div>"));
    ASSERT_EQ(items.size(), 1u);
    const Message& m = *items[0].message;
    EXPECT_EQ(items[0].author, nullptr);
    EXPECT_EQ(m.user, nullptr);
    EXPECT_FALSE(m.type || m.time || m.content || m.images);
    EXPECT_EQ(m.comment, nullptr);
}

TEST(ItemParser, StateSpanInsideCommentBlockGivesTypeAndCommentTime) {
    const auto items = parse(item(
        std::string(kAuthor) + R"(<div class="comments-content font-b">阿花：赞 )"
                               R"(<span class="ui-mr10 state">2022年1月2日 08:15</span></div>)"));
    ASSERT_EQ(items.size(), 1u);
    const Message& m = *items[0].message;
    EXPECT_EQ(m.type, "2022年1月2日 08:15");
    ASSERT_NE(m.comment, nullptr);
    EXPECT_EQ(m.comment->time, (DateTime{2022, 1, 2, 8, 15}));
    EXPECT_EQ(m.comment->content, "阿花：赞 2022年1月2日 08:15");
    EXPECT_EQ(m.comment->user, m.user);
    EXPECT_EQ(m.user, items[0].author);
}

TEST(ItemParser, StateBeforeCommentBlockIsTheType) {
    const auto items = parse(item(R"(<span class="ui-mr10 state">转发</span>)"
                                  R"(<div class="comments-content font-b">只有文字</div>)"));
    ASSERT_EQ(items.size(), 1u);
    const Message& m = *items[0].message;
    EXPECT_EQ(m.type, "转发");
    ASSERT_NE(m.comment, nullptr);
    EXPECT_EQ(m.comment->content, "只有文字");
    EXPECT_FALSE(m.comment->time);
    EXPECT_EQ(m.comment->user, nullptr);
}

TEST(ItemParser, UinIsTheLinkWithoutItsFirstNineCharacters) {
    const struct {
        std::string attribute;
        std::string uin;
    } cases[] = {
        {R"(link="nameCard_123456789")", "123456789"},
        {R"(link="nameCard_")", ""},
        {R"(link="short")", ""},
        {R"(link="nameCard_abc")", "abc"},
        {R"(link="一二三四五六七八九42")", "42"},
        {R"(link="nameCard&amp;77")", "77"},
        {R"(LINK="nameCard_55")", "55"},
        {R"(link="")", "123456"},
        {R"(link)", "123456"},
        {"", "123456"},
    };
    for (const auto& c : cases) {
        const auto items = parse(item("<a class=\"f-name q_namecard\" " + c.attribute + ">名</a>"));
        ASSERT_EQ(items.size(), 1u);
        ASSERT_NE(items[0].author, nullptr);
        EXPECT_EQ(items[0].author->uin, c.uin) << c.attribute;
        EXPECT_EQ(items[0].author->username, "名");
    }
}

TEST(ItemParser, ImageAddressIsRewrittenToTheSmallPicture) {
    const struct {
        std::string anchor;
        std::optional<std::string> images;
    } cases[] = {
        {R"(<a class="img-item"><img src="http://p/a/m&amp;ek=1&amp;kp=1"></a>)",
         "http://p/a/s&ek=1&kp=1"},
        {R"(<a class="img-item"><img src="http://p/a/m&ek=1&kp=1/b/m&ek=1&kp=1"></a>)",
         "http://p/a/s&ek=1&kp=1/b/s&ek=1&kp=1"},
        {R"(<a class="img-item big"><img src="http://p/a!/m/0!/m/1"></a>)", "http://p/a!/s/0!/s/1"},
        {R"(<a class="img-item"><img src="http://p/x.jpg"></a>)", "http://p/x.jpg"},
        {R"(<a class="img-item"><span><img src="deep.jpg"></span><img src="second.jpg"></a>)",
         "deep.jpg"},
        {R"(<a class="img-item"><img src=""></a>)", std::nullopt},
        {R"(<a class="img-item"><img alt="no source"></a>)", std::nullopt},
        {R"(<img src="outside.jpg"><a class="img-item">no picture</a>)", std::nullopt},
        {R"(<a class="img-items"><img src="other.jpg"></a>)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto items = parse(item(c.anchor) + item(std::string(kAuthor)));
        ASSERT_EQ(items.size(), 2u) << c.anchor;
        EXPECT_EQ(items[0].message->images, c.images) << c.anchor;
        EXPECT_NE(items[1].author, nullptr);
    }
}

TEST(ItemParser, NoBreakSpacesBecomeSpacesOnlyInTimeAndContent) {
    const auto items = parse(item(R"(<a class="f-name q_namecard" link="nameCard_1">小&nbsp;明</a>)"
                                  R"(<div class="info-detail">2023年5月6日&nbsp;12:30</div>)"
                                  R"(<p class="txt-box-title ellipsis-one">早&nbsp;&nbsp;安 </p>)"
                                  R"(<div class="comments-content font-b">好&nbsp;的</div>)"));
    ASSERT_EQ(items.size(), 1u);
    const Message& m = *items[0].message;
    EXPECT_EQ(m.content, "早  安 ");
    EXPECT_EQ(m.time, (DateTime{2023, 5, 6, 12, 30}));
    EXPECT_EQ(items[0].author->username, "小\u00A0明");
    EXPECT_EQ(m.comment->content, "好\u00A0的");
}

TEST(ItemParser, TextIsAllCharacterDataWithoutHiddenParts) {
    const auto items =
        parse(item(std::string(kTime) +
                   R"(<p class="txt-box-title ellipsis-one"> a<!-- note --><b>&lt;b&gt; &amp;</b>)"
                   R"(<script>run()</script><style>.x{}</style><template>t</template>)"
                   R"(<ruby>字<rp>(</rp><rt>zi</rt><rp>)</rp></ruby>&#128512; </p>)"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].message->content, " a<b> &字😀 ");
}

TEST(ItemParser, EveryAuthorAnchorMakesItsOwnUser) {
    const auto items = parse(item(std::string(kAuthor)) + item(std::string(kAuthor)));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].author->uin, items[1].author->uin);
    EXPECT_NE(items[0].author, items[1].author);
    EXPECT_EQ(items[0].message->comment, nullptr);
}

TEST(ItemParser, SinkReturningFalseStopsThePage) {
    const std::string html = item(std::string(kAuthor)) + item("") + item("") + item("");
    std::size_t calls = 0;
    parse_feed_items(
        html, [&](const MessagePtr&, const UserPtr&) { return ++calls < 2; }, kNow);
    EXPECT_EQ(calls, 2u);
}

TEST(ItemParser, ClockOverloadReadsTheClockForUnreadableTimes) {
    const DateTime before = local_now();
    std::vector<MessagePtr> messages;
    parse_feed_items(item(R"(<div class="info-detail">??</div>)" + std::string(kText)) +
                         item(std::string(kTime) + std::string(kText)),
                     [&](const MessagePtr& message, const UserPtr&) {
                         messages.push_back(message);
                         return true;
                     });
    const DateTime after = local_now();
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_TRUE(messages[0]->time);
    EXPECT_LE(before, *messages[0]->time);
    EXPECT_LE(*messages[0]->time, after);
    EXPECT_EQ(messages[1]->time, (DateTime{2023, 5, 6, 12, 30}));
}

// Markup that an HTML5 tree builder reads wrongly, each with its right reading.
TEST(ItemParser, ReadsTagSoupAsWritten) {
    const std::string author_link = R"(<a class="f-name q_namecard" link="nameCard_7">)";
    const struct {
        std::string html;
        std::vector<std::string> items;  // describe() of each item
    } cases[] = {
        // A block element inside the text element does not close it.
        {item(std::string(kTime) +
              R"(<p class="txt-box-title ellipsis-one">前半<div>中间</div>后半</p>)"),
         {" | type - | time 2023-05-06 12:30:00 | content [前半中间后半] | images -"}},
        // A feed item directly inside another is found after it, and its parts are the outer's.
        {item(author_link + "外</a>" + item(std::string(kTime) + std::string(kText))),
         {"author 7 [外] | type - | time 2023-05-06 12:30:00 | content [你好] | images -",
          " | type - | time 2023-05-06 12:30:00 | content [你好] | images -"}},
        // An anchor inside the author anchor keeps the whole name.
        {item(author_link + R"(小<a href="#">明</a>同学</a>)"),
         {"author 7 [小明同学] | type - | time None | content - | images -"}},
        // Text inside a table fragment stays where it stands.
        {item(std::string(kTime) +
              R"(<p class="txt-box-title ellipsis-one">前<table><tr><td>格</td></tr>)"
              R"(尾</table>后</p>)"),
         {" | type - | time 2023-05-06 12:30:00 | content [前格尾后] | images -"}},
        {item(R"(<table><tr><td><div class="info-detail">2023年5月6日 12:30</div></td></tr>)"
              R"(<p class="txt-box-title ellipsis-one">表中</p></table>)"),
         {" | type - | time 2023-05-06 12:30:00 | content [表中] | images -"}},
        // A list item or paragraph end tag closes what was opened inside it, and only that.
        {item(std::string(kTime) + R"(<p class="txt-box-title ellipsis-one">a<b>b</p>c)" +
              R"(<span class="ui-mr10 state">说说</span>)"),
         {" | type [说说] | time 2023-05-06 12:30:00 | content [ab] | images -"}},
        // Stray end tags and upper-case markup change nothing.
        {R"(</li></p><LI CLASS="f-single f-s-s"><DIV class="info-detail">2023年5月6日 12:30)"
         R"(</div></span><P class="txt-box-title ellipsis-one">大写</P></LI>)",
         {" | type - | time 2023-05-06 12:30:00 | content [大写] | images -"}},
        // Markup inside a script is no element.
        {item(R"(<script>var s = '<p class="txt-box-title ellipsis-one">假</p>';</script>)" +
              std::string(kTime) + std::string(kText)),
         {" | type - | time 2023-05-06 12:30:00 | content [你好] | images -"}},
    };
    for (const auto& c : cases) {
        const auto items = parse(c.html);
        std::vector<std::string> described;
        for (const auto& parsed : items) described.push_back(describe(parsed));
        EXPECT_EQ(described, c.items) << c.html;
    }
}

TEST(ItemParser, DeeplyNestedMarkupIsRead) {
    constexpr std::size_t depth = 200'000;
    std::string html;
    for (std::size_t i = 0; i < depth; ++i) html += "<div>";
    html += item(std::string(kAuthor) + std::string(kTime) + std::string(kText));
    for (std::size_t i = 0; i < depth; ++i) html += "</div>";
    const auto items = parse(html);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].message->content, "你好");
}

// Items nested inside each other share their inner parts; each is read once however deep.
TEST(ItemParser, NestedItemsShareTheirInnerParts) {
    constexpr std::size_t depth = 2'000;
    std::string html;
    for (std::size_t i = 0; i < depth; ++i) html += R"(<li class="f-single f-s-s">)";
    html += std::string(kAuthor) + std::string(kTime) + std::string(kText);
    const auto items = parse(html);
    ASSERT_EQ(items.size(), depth);
    for (const auto& parsed : items) {
        EXPECT_EQ(parsed.author->username, "小明");
        EXPECT_EQ(parsed.message->content, "你好");
    }
}

TEST(ItemParser, CountsTheDisplayTimesNoFormReads) {
    const std::string unreadable_time = R"(<div class="info-detail">很久以前</div>)";
    const std::string unreadable_comment =
        R"(<div class="comments-content font-b">嗯<span class="ui-mr10 state">某天</span></div>)";
    const std::string html = item(unreadable_time + std::string(kText)) +
                             item(std::string(kTime) + std::string(kText) + unreadable_comment) +
                             item(std::string(kTime) + std::string(kText)) +
                             item(unreadable_time + std::string(kText));
    std::size_t taken = 0;
    const auto count_taking = [&](std::size_t limit) {
        taken = 0;
        return parse_feed_items(
            html, [&](const MessagePtr&, const UserPtr&) { return ++taken < limit; }, kNow);
    };
    EXPECT_EQ(count_taking(10), 3u);
    EXPECT_EQ(count_taking(2), 1u);  // the times of the item the sink refused do not count
    const auto items = parse(html);
    EXPECT_EQ(items[0].message->time, kNow);
    EXPECT_EQ(items[1].message->comment->time, kNow);
}

// Generated pages, decoded as the harvest decodes them, give what their items' plain markup gives.
TEST(ItemParser, GeneratedPagesRoundTrip) {
    sim::FeedOptions options;
    options.total_items = 250;
    options.seed = 11;
    options.now = kNow;
    std::size_t own_posts = 0, pictures = 0, comments = 0, anonymous = 0;
    DateTime previous = kNow;  // every display time is readable and the feed runs newest first
    for (const std::size_t offset : {0, 100, 200}) {
        const auto items =
            parse(process_old_html(sim::generate_feed_page(options, offset, 100)), kNow);
        ASSERT_EQ(items.size(), std::min<std::size_t>(100, options.total_items - offset));
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto alone = parse(sim::generate_item_markup(options, offset + i), kNow);
            ASSERT_EQ(alone.size(), 1u);
            EXPECT_EQ(describe(items[i]), describe(alone[0])) << "item " << offset + i;

            const Message& m = *items[i].message;
            ASSERT_TRUE(m.content && m.time);
            EXPECT_LT(*m.time, previous) << "item " << offset + i;
            previous = *m.time;
            EXPECT_EQ(m.content->find('\\'), std::string::npos);
            EXPECT_EQ(m.content->find("\u00A0"), std::string::npos);
            if (m.content->starts_with(options.login_name + " ：")) {
                ++own_posts;
                ASSERT_NE(items[i].author, nullptr);
                EXPECT_EQ(items[i].author->uin, options.login_uin);
                EXPECT_EQ(items[i].author->username, options.login_name);
            }
            if (m.images) {
                ++pictures;
                EXPECT_TRUE(m.images->starts_with(options.picture_root + "/"));
                EXPECT_EQ(m.images->find("&amp;"), std::string::npos);
                EXPECT_EQ(m.images->find("/m&ek=1&kp=1"), std::string::npos);
                EXPECT_EQ(m.images->find("!/m/"), std::string::npos);
            }
            if (m.comment) {
                ++comments;
                EXPECT_EQ(m.comment->user, m.user);
                if (m.comment->time) {
                    EXPECT_LT(*m.comment->time, kNow);
                }
            }
            if (!items[i].author) ++anonymous;
        }
    }
    EXPECT_GT(own_posts, 25u);
    EXPECT_GT(pictures, 60u);
    EXPECT_GT(comments, 40u);
    EXPECT_GT(anonymous, 0u);

    const std::string past_end = process_old_html(sim::generate_feed_page(options, 250, 100));
    EXPECT_EQ(past_end.find("li"), std::string::npos);
    EXPECT_TRUE(parse(past_end).empty());
}

// Shapes the generator does not write, for the golden page below.
constexpr std::string_view kExtraShapes =
    R"(<li class="f-single f-s-s"><a class="f-name q_namecard" link="nameCard_900">外<a>层</a></a>)"
    R"(<li class="f-single f-s-s"><div class="info-detail">星期三 下午3:05</div>)"
    R"(<p class="txt-box-title ellipsis-one">前半<div>中间</div>后半</p></li></li>)"
    R"(<LI Class='f-single f-s-s'><div class=info-detail>２０２４年３月５日 21点07分 来自iPhone</div>)"
    R"(<p class="txt-box-title ellipsis-one">表<table><tr><td>格</td></tr>尾</table>&notit;)"
    R"(&frac12 &#x1F600;&#150;&#0;<script>x="<b>"</script><!-- c --></p>)"
    R"(<a class="img-item"><img src="http://p/m&ek=1&kp=1&copy=2"></a></li>)"
    R"(<li class="f-single f-s-s"><span class="ui-mr10 state">转发</span>)"
    R"(<div class="info-detail">两天前</div><p class="txt-box-title ellipsis-one">x</p>)"
    R"(<div class="comments-content font-b">没有时间<span class="ui-mr10 ">x</span></div>)"
    R"(<a class="img-item"><img alt=""></a></li>)"
    R"(<li class="f-single f-s-s"><div class="info-detail">很久以前</div>)"
    R"(<p class="txt-box-title ellipsis-one">读不出的时间</p>)"
    R"(<div class="comments-content font-b">评<span class="ui-mr10 state">3个月前</span></div>)"
    R"(</li><li class="f-single f-s-s extra">不是条目</li>)";

// A generated page with every shape, read as the harvest reads it. A change of reading shows as
// a diff against the stored reading; KELPMOOR_UPDATE_GOLDEN=1 writes the new reading instead.
TEST(ItemParser, GoldenPage) {
    sim::FeedOptions options;
    options.total_items = 100;
    options.seed = 5;
    options.now = kNow;
    std::string markup;
    for (std::size_t i = 0; i < options.total_items; ++i) {
        markup += sim::generate_item_markup(options, i);
    }
    markup += kExtraShapes;
    std::string reading;
    for (const auto& parsed : parse(process_old_html(sim::wrap_feed_page(markup)))) {
        reading += describe(parsed) + "\n";
    }
    const std::string path = KELPMOOR_SOURCE_DIR "/tests/unit/golden/item_parser_page.txt";
    if (const char* update = std::getenv("KELPMOOR_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << reading;
    }
    std::ifstream golden(path, std::ios::binary);
    ASSERT_TRUE(golden) << path;
    std::ostringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(reading, expected.str());
}

}  // namespace
}  // namespace kelpmoor
