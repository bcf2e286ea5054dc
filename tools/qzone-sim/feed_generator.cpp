/*
 * Generates feed pages as a function of the options and the item index alone, so a page comes out
 * the same however often and in whatever order it is requested. generate_feed_page clips the range
 * and joins the items' markup, and wrap_feed_page escapes it into a script callback. An item draws
 * from two random streams, one for what it says and one for how it is shown. The order of the
 * draws is part of the result: adding, removing or moving one changes what follows in that stream.
 */
#include "feed_generator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace kelpmoor::sim {
namespace {

// splitmix64: tiny, well mixed, and the same on every platform and library version.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        // The state only steps by a constant; the shifts and multiplications mix a copy of it.
        // Unsigned overflow wraps around, which the algorithm counts on.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1; the bound must not be zero.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    // percent(3) is true for the draws 0, 1 and 2 out of 0 to 99.
    bool percent(std::size_t chance) { return below(100) < chance; }

  private:
    std::uint64_t state_;
};

// Independent streams per item: what the item says (shared by its repeats) and how it is shown.
enum class Stream : std::uint64_t { content = 1, layout = 2 };

// The kind goes into the top byte of the seed and the index is spread by a large odd factor, so
// that neighbouring items, and the two streams of one item, start from distant states. The first
// value is thrown away.
Rng stream(const FeedOptions& options, std::size_t index, Stream kind) {
    Rng mixer(options.seed ^ (static_cast<std::uint64_t>(kind) << 56));
    Rng seeded(mixer.next() ^ (static_cast<std::uint64_t>(index) * 0xd1b54a32d192ed03ULL));
    seeded.next();
    return seeded;
}

// Names and fragments are markup already: references stand as the feed writes them.
constexpr std::array<std::string_view, 10> kSurnames = {"王", "李", "张", "刘", "陈",
                                                        "杨", "赵", "黄", "周", "吴"};
constexpr std::array<std::string_view, 25> kGivenNames = {
    "小明",  "晓红",       "建国", "芳芳",          "伟",   "静怡", "子轩", "梓涵", "浩然",
    "欣怡",  "小&nbsp;雨", "思远", "雨桐",          "俊杰", "婷婷", "一鸣", "佳琪", "文博",
    "🌸花花", "诗涵",       "宇航", "Tom&amp;Jerry", "可馨", "天佑", "若曦"};
// Ten surnames and 25 given names, both indexed by the same number, pair up differently until 50,
// their least common multiple, so each friend has a name pair of its own.
constexpr std::size_t kFriendCount = 50;

// The draw is taken modulo the size of this list, so adding or removing an entry changes the texts
// of existing items too. Quotes can stand bare here because wrap_feed_page escapes them.
constexpr std::array<std::string_view, 24> kFragments = {
    "今天天气真好",
    "和朋友去吃了火锅🍲",
    "周末去爬山了⛰️",
    "终于考完试了！",
    "这首歌太好听了🎵",
    "加班到很晚&nbsp;好累",
    "新年快乐🎉",
    "“生活不止眼前的苟且”",
    "他说：\"明天见\"",
    "it's a good day",
    "3 &lt; 5 &amp;&amp; 5 &gt; 3",
    "猫咪又在睡觉了🐱",
    "晚安😴",
    "看了一场电影，推荐！",
    "咖啡&amp;蛋糕☕",
    "下雨了☔",
    "春天来了🌸",
    "努力学习，天天向上",
    "好久不见，甚是想念",
    "生日快乐🎂",
    "<b>重要</b>的事情说三遍",
    "开心&#128512;",
    "路过&nbsp;&nbsp;看看",
    "'单引号'和\"双引号\"",
};

constexpr std::array<std::string_view, 4> kOtherStates = {"说说", "相册", "日志", "分享"};

struct Friend {
    std::string uin;
    std::string name;  // markup
};

// Number and name depend on k alone, so a friend looks the same wherever it turns up: k = 1 is
// 3001237, 李晓红, and k = 51 is the same friend.
Friend friend_at(std::size_t k) {
    k %= kFriendCount;
    return {std::to_string(3000000 + k * 1237),
            std::string(kSurnames[k % kSurnames.size()]) +
                std::string(kGivenNames[k % kGivenNames.size()])};
}

// For plain text from the options, which must pass through here exactly once: "A&B" becomes
// "A&amp;B", and a second pass would give "A&amp;amp;B". The name tables are markup already and
// skip it.
std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Civil date arithmetic on a count of days since 1970-01-01.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the year before, so that a year starts in March and the leap
    // day falls at its end. For 2024-03-01 the era is 5, the year of the era 24 and the day of the
    // year 0, which gives 730485 + 8766 - 719468 = 19783.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

DateTime civil_from_minutes(std::int64_t minutes) {
    // Rounds down for moments before 1970 as well: minute -1 gives day -1 and minute 1439 of that
    // day, 23:59.
    const std::int64_t days = (minutes >= 0 ? minutes : minutes - 1439) / 1440;
    const std::int64_t in_day = minutes - days * 1440;
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365; without that the last days
    // of a year could slip into the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and
    // February, which belong to the following calendar year.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    return DateTime{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
                    static_cast<int>(in_day / 60), static_cast<int>(in_day % 60)};
}

std::int64_t minutes_of(const DateTime& t) {
    return days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               1440 +
           t.hour * 60 + t.minute;
}

std::string two_digits(int value) {
    return std::string(1, static_cast<char>('0' + value / 10)) +
           static_cast<char>('0' + value % 10);
}

// The display time of a moment `minutes_back` before `now`, as the feed shows it.
std::string display_time(const DateTime& now, std::int64_t minutes_back, std::string_view gap) {
    const std::int64_t now_minutes = minutes_of(now);
    const DateTime t = civil_from_minutes(now_minutes - minutes_back);
    // Counts midnights passed, not spans of 24 hours. At 00:30 a moment 45 minutes back is 23:45
    // of the day before, so days_back is 1 and the text is 昨天 23:45, not 45分钟前.
    const std::int64_t days_back = (now_minutes / 1440) - (now_minutes - minutes_back) / 1440;
    const std::string clock = two_digits(t.hour) + ":" + two_digits(t.minute);
    if (days_back == 0 && minutes_back < 60) {
        // A moment less than a minute old shows as 1 minute, never as 0.
        return std::to_string(std::max<std::int64_t>(minutes_back, 1)) + "分钟前";
    }
    if (days_back == 0) return "今天" + std::string(gap) + clock;
    if (days_back == 1) return "昨天" + std::string(gap) + clock;
    if (days_back == 2) return "前天" + std::string(gap) + clock;
    std::string date = std::to_string(t.month) + "月" + std::to_string(t.day) + "日";
    if (t.year != now.year) date = std::to_string(t.year) + "年" + date;
    return date + std::string(gap) + clock;
}

std::string sentence(Rng& rng, std::size_t content_index) {
    std::string text;
    const std::size_t parts = 1 + rng.below(3);
    for (std::size_t i = 0; i < parts; ++i) {
        if (i > 0) text += "，";
        text += kFragments[rng.below(kFragments.size())];
    }
    // The number is that of the item the text belongs to, so texts of different origin differ even
    // when they draw the same fragments, while repeats stay equal.
    return text + " #日常" + std::to_string(content_index) + "#";
}

// A few items repeat the text and author of an earlier item.
std::size_t content_index(const FeedOptions& options, std::size_t index) {
    // From index 5 on, about 3 in 100 items point back by 1 to 30 places, but not past item 0:
    // index 7 can land on 0 to 6. The loop goes on because the target may itself be a repeat, and
    // it ends because the index only falls.
    while (index >= 5) {
        Rng rng = stream(options, index, Stream::layout);
        if (!rng.percent(3)) break;
        index -= 1 + rng.below(std::min<std::size_t>(index, 30));
    }
    return index;
}

struct Author {
    std::string uin;
    std::string name;  // markup
};

struct ItemContent {
    std::optional<Author> author;
    std::optional<std::string> state;
    std::string text;  // markup
};

ItemContent item_content(const FeedOptions& options, std::size_t index) {
    const std::size_t source = content_index(options, index);
    // Seeded with the source's index, so a repeat gets the author, state and text of the original;
    // its time and pictures come from the layout stream of its own index.
    Rng rng = stream(options, source, Stream::content);
    const std::string login_name = escape_markup(options.login_name);
    const Friend person = friend_at(rng.below(kFriendCount));
    ItemContent content;
    content.author = Author{person.uin, person.name};
    // Of 100 draws, 3 have no author, 25 are the login user's own posts, 15 guestbook messages, 13
    // forwards, and the other 44 take one of the remaining states.
    const std::size_t kind = rng.below(100);
    std::string body = sentence(rng, source);
    if (kind < 3) {
        content.author.reset();
        content.text = std::move(body);
    } else if (kind < 28) {
        content.author = Author{escape_markup(options.login_uin), login_name};
        content.state = "说说";
        content.text = login_name + " ：" + body;
    } else if (kind < 43) {
        content.state = "留言板";
        content.text = (rng.percent(50) ? "给" + login_name : std::string()) + "留言：" + body;
    } else if (kind < 56) {
        content.state = "转发";
        content.text = "转发 " + friend_at(rng.below(kFriendCount)).name + "：" + body;
    } else {
        content.state = std::string(kOtherStates[rng.below(kOtherStates.size())]);
        content.text = std::move(body);
    }
    // Comes after the branches, so that an item of each kind can lack its state.
    if (rng.percent(10)) content.state.reset();
    return content;
}

// The result goes straight into an attribute and so is markup: the root is escaped and the first
// form writes its ampersands as references. The three forms come in 60, 25 and 15 of 100 cases.
std::string picture_address(const FeedOptions& options, Rng& rng) {
    const std::string root = escape_markup(options.picture_root);
    const std::string id = std::to_string(rng.next() % 1000000007ULL);
    const std::size_t form = rng.below(100);
    if (form < 60) return root + "/pic/" + id + "/m&amp;ek=1&amp;kp=1";
    if (form < 85) return root + "/psc/" + id + "!/m/0";
    return root + "/img/" + id + ".jpg";
}

}  // namespace

std::string generate_item_markup(const FeedOptions& options, std::size_t index) {
    const ItemContent content = item_content(options, index);
    Rng rng = stream(options, index, Stream::layout);
    rng.next();  // the repeat decision of content_index

    // Items lie 97 minutes apart with a shift of 0 to 89. As the shift is smaller than the step, a
    // higher index is strictly older: item 0 is 0 to 89 minutes old, item 1 is 97 to 186.
    const std::int64_t minutes_back =
        static_cast<std::int64_t>(index) * 97 + static_cast<std::int64_t>(rng.below(90));
    const std::string gap = rng.percent(33) ? "&nbsp;" : " ";

    std::string out = "<li class=\"f-single f-s-s\">\n\t<div class=\"f-single-head f-aside\">";
    if (content.author) {
        const std::string& uin = content.author->uin;
        out += "<div class=\"user-pto\"><a class=\"f-user-pto q_namecard\" link=\"nameCard_" + uin +
               "\" href=\"javascript:;\"><img src=\"" + escape_markup(options.picture_root) +
               "/avatar/" + uin + "/100\" alt=\"\"></a></div>";
        out +=
            "<div class=\"user-info\"><div class=\"f-nick\"><a class=\"f-name q_namecard \" "
            "link=\"nameCard_" +
            uin + "\" href=\"javascript:;\">" + content.author->name + "</a>";
    } else {
        out += "<div class=\"user-pto\"><img src=\"" + escape_markup(options.picture_root) +
               "/avatar/system/100\" alt=\"\"></div><div class=\"user-info\"><div "
               "class=\"f-nick\"><span class=\"f-name\">QQ空间</span>";
    }
    if (content.state) out += "<span class=\"ui-mr10 state\">" + *content.state + "</span>";
    out += "</div><div class=\"info-detail\"><span class=\"ui-mr8 state\">" +
           display_time(options.now, minutes_back, gap) + "</span></div></div></div>";

    out +=
        "\n\t<div class=\"f-single-content f-wrap\"><div class=\"f-info\"><p "
        "class=\"txt-box-title ellipsis-one\">" +
        content.text + "</p></div>";
    if (rng.percent(40)) {
        out += std::string("<div class=\"img-box\"><a class=\"") +
               (rng.percent(20) ? "img-item  f-img-wide" : "img-item ") +
               "\" href=\"javascript:;\"><img src=\"" + picture_address(options, rng) +
               "\" alt=\"\"></a></div>";
    }
    out += "</div>";

    if (rng.percent(30)) {
        const Friend commenter = friend_at(rng.below(kFriendCount));
        out +=
            "\n\t<div class=\"f-single-foot\"><div class=\"comments-content font-b\"><a "
            "class=\"c-nick q_namecard\" link=\"nameCard_" +
            commenter.uin + "\">" + commenter.name + "</a>&nbsp;：" +
            std::string(kFragments[rng.below(kFragments.size())]);
        if (!rng.percent(20)) {
            // Draws from 0 to minutes_back, so a comment is not older than its item. The added 1
            // also keeps the bound from being zero for an item of this very minute.
            const auto comment_back =
                static_cast<std::int64_t>(rng.below(static_cast<std::size_t>(minutes_back) + 1));
            out += " <span class=\"ui-mr10 state\">" +
                   display_time(options.now, comment_back, " ") + "</span>";
        }
        out += "</div></div>";
    }
    out += "\n</li>\n";
    return out;
}

std::string wrap_feed_page(const std::string& items_markup) {
    // hasMoreFeeds is true on every page, an empty one included, so a reader cannot take the end
    // of the feed from it.
    std::string body =
        "_Callback({code:0,subcode:0,message:\"\",default:0,data:\n"
        "{main:{attach:\"\",searchtype:\"\",hasMoreFeeds:true,begintime:\"0\",endtime:\"0\"},"
        "html:'";
    // An estimate of the growth by escaping; if it falls short the string merely reallocates.
    body.reserve(body.size() + items_markup.size() * 3 / 2 + 128);
    bool escape_ampersand = true;
    for (const char c : items_markup) {
        switch (c) {
            case '<':
                body += "\\x3C";
                break;
            case '>':
                body += "\\x3E";
                break;
            case '"':
                body += "\\\"";
                break;
            case '\'':
                body += "\\'";
                break;
            case '/':
                body += "\\/";
                break;
            case '\n':
                body += "\\x0A";
                break;
            case '&':
                // Ampersands are written by turns as an escape and bare, beginning with the
                // escape, so one page holds both spellings: "&lt;&gt;" becomes "\x26lt;&gt;".
                body += escape_ampersand ? "\\x26" : "&";
                escape_ampersand = !escape_ampersand;
                break;
            default:
                body += c;
        }
    }
    // What follows the markup is longer than the part of the page that the decoder drops.
    body +=
        "',dayspac:0,newCount:0,ownerBitmap:\"00\",\n\ttimestamp:1718424000,pagenum:1,"
        "hostAvatar:\"\"}});";
    return body;
}

std::string generate_feed_page(const FeedOptions& options, std::size_t offset, std::size_t count) {
    std::string markup;
    // With 25 items, offset 20 and count 10 the end is 25. An offset at or past the total gives an
    // empty page, and testing for it first keeps total_items - offset from wrapping; a huge count
    // cannot overflow the sum either.
    const std::size_t end = offset >= options.total_items
                                ? offset
                                : offset + std::min(count, options.total_items - offset);
    for (std::size_t index = offset; index < end; ++index) {
        markup += generate_item_markup(options, index);
    }
    return wrap_feed_page(markup);
}

}  // namespace kelpmoor::sim
