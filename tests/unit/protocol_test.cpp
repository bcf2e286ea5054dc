/*
 * Checks the QR login and the feed requests, first as pure functions against fixed values and then
 * as whole requests to an HTTP server on the loopback address. The server's handlers answer from a
 * script that tests change under a lock, and they record what they receive, so a test can judge
 * both the outcome and what was sent. Fixtures point the service root at that server and set it
 * back to empty at the end, since it outlives a single test. Captured log records show which
 * problems were reported and that secrets stay out of the messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "loopback_server.h"
#include "model/content_store.h"
#include "model/log.h"
#include "model/utf8.h"
#include "service/base64.h"
#include "service/feed_pacing.h"
#include "service/feed_requests.h"
#include "service/header_fields.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "service/session_store.h"
#include "service/text_decode.h"
#include "service/token_hash.h"
#include "service/uin.h"
#include "store_login.h"

namespace kelpmoor {
namespace {

using fixtures::LogCapture;
using fixtures::LoopbackServer;

// ---- Pure pieces of the protocol ----

TEST(TokenHashTest, KnownValues) {
    struct Case {
        const char* text;
        std::uint32_t bkn;
        std::uint32_t ptqr;
    };
    // Both hashes multiply by 33 and add the next character, from a start of 5381 for bkn and 0
    // for ptqr. For "abc" the latter goes 97, then 97 * 33 + 98 = 3299, then 3299 * 33 + 99 =
    // 108966.
    const Case cases[] = {
        {"", 5381, 0},
        {"abc", 193485963, 108966},
        {"abcdef", 1900596090, 1768539829},
        {"\xC3\xA9", 5381 * 33 + 0xE9, 0xE9},  // one code point, not two bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bkn(c.text), c.bkn) << c.text;
        EXPECT_EQ(ptqrToken(c.text), c.ptqr) << c.text;
    }
}

TEST(TokenHashTest, LongTextMatchesUnboundedArithmetic) {
    const std::string text(200, 'z');
    // This overflows too within 200 steps, but unsigned arithmetic wraps modulo 2^128 and leaves
    // the low 31 bits exact. Those are the bits the mask below keeps.
    unsigned __int128 h = 5381;
    for (char c : text) h = h * 33 + static_cast<unsigned char>(c);
    EXPECT_EQ(bkn(text), static_cast<std::uint32_t>(h & 0x7FFFFFFF));
}

TEST(UinTest, NormalizationAndDigitCheck) {
    // The rows behave as if each lower-case o went first and then the zeros left in front:
    // "o0o0012" becomes "000012" and then "12". Zeros further in stay, and an upper-case O is not
    // touched.
    const std::pair<const char*, const char*> normalized[] = {
        {"o0012345", "12345"}, {"12345", "12345"}, {"o1230045", "1230045"},
        {"o0o0012", "12"},     {"o", ""},          {"100o", "100"},
        {"O0012", "O0012"},
    };
    for (const auto& [cookie, number] : normalized) EXPECT_EQ(normalize_uin(cookie), number);
    for (const char* good : {"0", "12345", "0123"}) EXPECT_TRUE(is_qq_number(good)) << good;
    // The sixth-to-last byte forms matter less than the rule: ASCII digits alone pass, so a
    // full-width 1 and a path are both refused before they could enter a request address.
    for (const char* bad : {"", "12a", "12 3", "-1", "\xEF\xBC\x91", "1/../2"}) {
        EXPECT_FALSE(is_qq_number(bad)) << bad;
    }
}

TEST(ActionTimeTest, ShortestFixedTextWithPointZeroForWholeSeconds) {
    // The value 1e16 is shortest in exponent form, yet it has to be written out in full. Whole
    // numbers still get their ".0", and fractions keep just the digits needed to read the same
    // double back.
    const std::pair<double, const char*> cases[] = {
        {1700000000.0, "1700000000.0"},
        {1700000000.25, "1700000000.25"},
        {1700000000.123456, "1700000000.123456"},
        {0.1, "0.1"},
        {1e16, "10000000000000000.0"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(action_time_text(seconds), text);
}

class AddressTest : public ::testing::Test {
  protected:
    // The tests of this fixture compare address texts and send nothing, so no server has to listen
    // on this port.
    void SetUp() override { set_service_root("http://127.0.0.1:9"); }
    void TearDown() override { set_service_root(""); }
};

TEST_F(AddressTest, PollAddressIsExact) {
    // 108966 is the ptqr value of "abc" from the hash test above. The closing & belongs to the
    // expected text.
    EXPECT_EQ(qr_poll_address(108966, "1700000000.25"),
              "http://127.0.0.1:9/ptqrlogin?u1=https%3A%2F%2Fqzs.qq.com%2Fqzone%2Fv5%2Floginsucc"
              ".html%3Fpara%3Dizone&ptqrtoken=108966&ptredirect=0&h=1&t=1&g=1&from_ui=1&ptlang="
              "2052&action=0-0-1700000000.25&js_ver=20032614&js_type=1&login_sig=&pt_uistyle=40"
              "&aid=549000912&daid=5&");
}

TEST_F(AddressTest, CompletionAddressIsExactAndKeepsTheRawUin) {
    // The uin goes in with its o and its zeros, unlike the feed query, which takes the normalized
    // number.
    EXPECT_EQ(completion_address("o0012345", ""),
              "http://127.0.0.1:9/check_sig?pttype=1&uin=o0012345&service=ptqrlogin&nodirect=0"
              "&ptsigx=&s_url=https%3A%2F%2Fqzs.qq.com%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3D"
              "izone&f_url=&ptlang=2052&ptredirect=100&aid=549000912&daid=5&j_later=0&low_login"
              "_hour=0&regmaster=0&pt_login_type=3&pt_aid=0&pt_aaid=16&pt_light=0&pt_3rd_aid=0");
    // A signature can neither end its value nor add a pair to the query.
    const std::string address = completion_address("o0012345", "a-b_c.d~e*f&s_url=x#y z");
    // The characters - _ . ~ pass as they are, while *, &, =, # and the blank become percent
    // codes.
    EXPECT_NE(address.find("&ptsigx=a-b_c.d~e%2Af%26s_url%3Dx%23y%20z&s_url=https%3A"),
              std::string::npos)
        << address;
}

TEST_F(AddressTest, QrFetchAddressIsFixed) {
    EXPECT_EQ(qr_fetch_address(),
              "http://127.0.0.1:9/ptqrshow?appid=549000912&e=2&l=M&s=3&d=72&v=4&t=0."
              "8692955245720428&daid=5&pt_3rd_aid=0");
}

TEST(FeedQueryTest, QueryTextWithTheTokenTwice) {
    // The offset and the count differ, 20 and 10, so swapping the two arguments would show up in
    // the text.
    EXPECT_EQ(feed_query("12345", 20, 10, 193485963),
              "uin=12345&begin_time=&end_time=&getappnotification=1&getnotifi=1&has_get_key=0"
              "&offset=20&set=0&count=10&useutf8=1&outputhtmlfeed=1&scope=1&format=jsonp"
              "&g_tk=193485963&g_tk=193485963");
}

TEST(StatusTextTest, FirstPhraseInTableOrderDecides) {
    // Two rows hold two phrases each, and both times the phrase that stands later in the body
    // wins. The order of the table decides, not the position in the text.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ptuiCB('66','0','','0','二维码未失效。', '')", kStatusNotExpired},
        {"ptuiCB('67','0','','0','二维码认证中。', '')", kStatusConfirming},
        {"ptuiCB('65','0','','0','二维码已失效。', '')", kStatusExpired},
        {"ptuiCB('68','0','','0','本次登录已被拒绝', '')", kStatusRefused},
        {"ptuiCB('0','0','url','0','登录成功！', 'nick')", kStatusLoggedIn},
        {"登录成功 二维码未失效", kStatusNotExpired},
        {"本次登录已被拒绝 二维码已失效", kStatusExpired},
        {"<html>busy</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, status] : cases) EXPECT_EQ(status_text_for(body), status) << body;
}

TEST(LoginSignatureTest, ShortestRunUpToAnAmpersandOnTheSameLine) {
    // A value may not cross a line end, so the search passes over "broken" and goes on to "next".
    // An empty value counts as found and gives "", while nullopt means that no complete value was
    // there.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"check_sig?ptsigx=abc123&s_url=x", "abc123"},
        {"ptsigx=&s_url=x", ""},
        {"ptsigx=a&ptsigx=b&", "a"},
        {"ptsigx=broken\nline&ptsigx=next&", "next"},
        {"ptsigx=no-ampersand", std::nullopt},
        {"ptsigx=ab\ncd&", std::nullopt},
        {"登录成功", std::nullopt},
    };
    for (const auto& [body, signature] : cases) {
        EXPECT_EQ(login_signature(body), signature) << body;
    }
}

TEST(Base64Test, StandardAlphabetWithPadding) {
    // One byte left over after groups of three gives two padding characters, and two bytes give
    // one. The last row has 10 bytes, three groups and one byte more, and yields slashes from the
    // standard alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10), "iVBORw0KGgr//g=="},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text);
}

TEST(TextDecodeTest, InvalidBytesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The literal is split after \xFF because the b would otherwise be read as one more hex digit.
    // E4 B8 is the valid start of a character and becomes one replacement, whereas no byte of ED
    // A0 80, a surrogate, or of C0 AF can begin a valid sequence, so each is replaced by itself.
    const std::pair<std::string, std::string> cases[] = {
        {"plain 文本", "plain 文本"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xE4\xB8", fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xC0\xAF", fffd + fffd},
        {fffd, fffd},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(valid_utf8(bytes), text);
    EXPECT_EQ(decode_text("\xC4\xE3\xBA\xC3", "gbk"), "你好");
    EXPECT_EQ(decode_text("caf\xE9", "iso-8859-1"), "café");
    // An empty or unknown charset is treated as UTF-8, where a lone E9 is invalid and gets
    // replaced.
    EXPECT_EQ(decode_text("caf\xE9", ""), "caf" + fffd);
    EXPECT_EQ(decode_text("caf\xE9", "no-such-charset"), "caf" + fffd);
}

// ---- Requests against an in-test stand-in for the login and feed services ----

// What the stand-in answers; tests change it before they poll.
struct Script {
    int qr_status = 200;
    bool qr_sets_qrsig = true;
    // By default the poll succeeds, and the link in its body carries the signature that the
    // completion request has to repeat.
    std::string poll_body =
        "ptuiCB('0','0','https://ptlogin2.qzone.qq.com/check_sig?pttype=1&uin=o0012345&service="
        "ptqrlogin&nodirect=0&ptsigx=SIGX-secret&s_url=x','0','登录成功！', 'nick')";
    CookieMap poll_cookies{{"uin", "o0012345"}, {"superkey", "SUPER-secret"}};
    // The p_skey value is what the g_tk token of the feed requests is computed from.
    CookieMap completion_cookies{
        {"uin", "o0012345"}, {"p_skey", "PSKEY-secret"}, {"skey", "SKEY-secret"}};
    // Offsets below this number get a page with an item, so with 250 the last such offset is 249.
    std::int64_t feed_items = 0;
    std::size_t picture_bytes = 6;  // the QR picture is padded to this size
    std::string empty_feed_tail;    // follows the body of a page without items
    std::size_t feed_padding = 0;   // spaces after every feed body
    int throttled = 0;              // this many feed requests are asked to slow down first
    std::string retry_after;        // they answer 429 with this Retry-After; else code -10001
};

// A copy of what a handler received, which stays readable after the handler's request object is
// gone.
struct Seen {
    std::string target;  // path and query
    std::string cookie;
    httplib::Headers headers;
};

class ProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = loopback_.server();
        server.Get("/ptqrshow", [this](const httplib::Request& request, httplib::Response& res) {
            // Has to come before the lock below: record takes the same mutex, which is not
            // recursive, and would deadlock if it were already held.
            record(request);
            std::lock_guard lock(mutex_);
            res.status = script_.qr_status;
            if (script_.qr_sets_qrsig) res.set_header("Set-Cookie", "qrsig=QRSIG-secret; Path=/");
            std::string picture("\x89PNG\r\n", 6);
            // The maximum keeps the six leading bytes even when a test asks for a smaller picture.
            picture.resize(std::max(picture.size(), script_.picture_bytes), '\0');
            res.set_content(picture, "image/png");
        });
        server.Get("/ptqrlogin", [this](const httplib::Request& request, httplib::Response& res) {
            record(request);
            std::lock_guard lock(mutex_);
            for (const auto& [name, value] : script_.poll_cookies) {
                // set_header adds a header and does not replace one, so each cookie travels in its
                // own Set-Cookie line.
                res.set_header("Set-Cookie", name + "=" + value + "; Domain=qq.com");
            }
            res.set_content(script_.poll_body, "application/javascript; charset=utf-8");
        });
        server.Get("/check_sig", [this](const httplib::Request& request, httplib::Response& res) {
            record(request);
            std::lock_guard lock(mutex_);
            for (const auto& [name, value] : script_.completion_cookies) {
                res.set_header("Set-Cookie", name + "=" + value + "; Domain=qzone.qq.com");
            }
            // The cookies come with the redirect itself, so the client must take them from this
            // answer and not go on to the target.
            res.set_redirect("/should-not-be-followed", 302);
        });
        // The path is matched as a regular expression, hence the escaped dots.
        server.Get(R"(/proxy/domain/ic2\.qzone\.qq\.com/cgi-bin/feeds/feeds2_html_pav_all)",
                   [this](const httplib::Request& request, httplib::Response& res) {
                       record(request);
                       std::lock_guard lock(mutex_);
                       // Counts down to normal service: with throttled at 2, the third request
                       // gets its page.
                       if (script_.throttled > 0) {
                           --script_.throttled;
                           if (script_.retry_after.empty()) {
                               // The status stays 200, so the request to slow down shows in the
                               // code of the body alone.
                               res.set_content("_Callback({code:-10001,message:'使用人数过多'});",
                                               "application/javascript; charset=utf-8");
                           } else {
                               res.status = 429;
                               res.set_header("Retry-After", script_.retry_after);
                               res.set_content("Too Many Requests", "text/plain");
                           }
                           return;
                       }
                       const std::int64_t offset = std::stoll(request.get_param_value("offset"));
                       // Pages with and without items differ in the html text alone, and both
                       // carry code 0. A probe therefore has to look into the body to tell them
                       // apart.
                       std::string body = offset < script_.feed_items
                                              ? "_Callback({code:0,data:{html:'<img src=x>'}});"
                                              : "_Callback({code:0,data:{html:'" +
                                                    script_.empty_feed_tail + "'}});";
                       body.append(script_.feed_padding, ' ');
                       res.set_content(body, "application/javascript; charset=utf-8");
                   });
        // The port is chosen during start, so root() gives a usable address from here on, and the
        // routes have to be registered by now.
        loopback_.start();
        set_service_root(loopback_.root());
    }
    // The server's threads are joined before the recorded requests go, so a handler that is
    // still finishing never writes into a destroyed list.
    void TearDown() override {
        loopback_.stop();
        set_service_root("");
    }

    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        std::string target = request.target;
        seen_.push_back({target, request.get_header_value("Cookie"), request.headers});
    }
    // Returns copies, so the caller can read them without the lock while handlers may still add
    // requests.
    std::vector<Seen> seen(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::vector<Seen> matching;
        for (const Seen& s : seen_) {
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test. The query after the path is ignored.
            if (s.target.rfind(path, 0) == 0) matching.push_back(s);
        }
        return matching;
    }
    // Applies the change under the lock, since a handler may be reading the script. The change
    // must not call script or seen itself, as that would lock the mutex twice.
    template <class Change>
    void script(Change change) {
        std::lock_guard lock(mutex_);
        change(script_);
    }

    void expect_no_secret_in_log() {
        for (const auto& record : log_.records()) {
            // Fragments are searched for instead of whole values, so a partly masked secret fails
            // as well. The last entry catches the completion address, which carries the signature.
            for (const char* secret : {"QRSIG", "SIGX", "SUPER", "PSKEY", "SKEY", "check_sig"}) {
                EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
            }
        }
    }

    LogCapture log_;
    // Declared before mutex_, script_ and seen_ and therefore destroyed after them, so its
    // destructor would stop the server too late. TearDown stops it first.
    LoopbackServer loopback_;
    std::mutex mutex_;
    Script script_;
    std::vector<Seen> seen_;
    SessionStore session_;
    ContentStore store_;
};

TEST_F(ProtocolTest, QrFetchStoresTheSignatureAndReturnsBase64) {
    EXPECT_EQ(QR(session_), "iVBORw0K");
    EXPECT_EQ(session_.qrsig(), "QRSIG-secret");
    const auto fetches = seen("/ptqrshow");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].cookie, "");

    // A good answer without the cookie clears the stored signature, so an old one is not used
    // together with a new picture.
    script([](Script& s) { s.qr_sets_qrsig = false; });
    EXPECT_TRUE(QR(session_).has_value());
    EXPECT_EQ(session_.qrsig(), std::nullopt);
}

TEST_F(ProtocolTest, CancelledRequestsEndQuietlyWithoutSendingAnything) {
    CancelToken cancel;
    cancel.cancel();
    session_.set_qrsig("earlier");
    EXPECT_EQ(QR(session_, cancel), std::nullopt);
    // The callback is the step after a completed login; here it fails the test if it is reached.
    fixtures::StoreLogin login(session_, store_, [] { FAIL(); });
    const PollOutcome poll = update_qr_code_status(session_, login, cancel);
    EXPECT_FALSE(poll.logged_in);
    EXPECT_EQ(poll.status_text, std::nullopt);
    // Unlike an answer that lacks the cookie, a cancelled request leaves the stored signature
    // alone.
    EXPECT_EQ(session_.qrsig(), "earlier");
    EXPECT_TRUE(seen("/").empty());
    EXPECT_TRUE(log_.records().empty());
}

TEST_F(ProtocolTest, QrFetchWithErrorStatusKeepsTheEarlierSignature) {
    session_.set_qrsig("earlier");
    script([](Script& s) { s.qr_status = 503; });
    EXPECT_EQ(QR(session_), std::nullopt);
    EXPECT_EQ(session_.qrsig(), "earlier");
    EXPECT_TRUE(log_.has_prefix("ERROR", "二维码获取问题："));
}

TEST_F(ProtocolTest, SuccessfulPollCompletesTheLoginOnce) {
    // Must precede the poll, which sends the stored signature as a cookie and its hash as
    // ptqrtoken.
    ASSERT_TRUE(QR(session_));
    int post_logins = 0;
    fixtures::StoreLogin login(session_, store_, [&] { ++post_logins; });
    const PollOutcome first = login.poll();
    EXPECT_EQ(first.status_text, kStatusLoggedIn);
    EXPECT_TRUE(first.logged_in);
    EXPECT_EQ(post_logins, 1);

    const auto polls = seen("/ptqrlogin");
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].cookie, "qrsig=QRSIG-secret");
    const std::string token = "&ptqrtoken=" + std::to_string(ptqrToken("QRSIG-secret")) + "&";
    EXPECT_NE(polls[0].target.find(token), std::string::npos);
    // Feed requests do carry this header, as a test further down checks; the poll must not.
    EXPECT_EQ(polls[0].headers.count("authority"), 0u);

    // The uin comes from the poll's cookies and the signature from its body.
    const std::string link = completion_address("o0012345", "SIGX-secret");
    EXPECT_EQ(store_.qzone_link(), link);
    const auto completions = seen("/check_sig");
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(loopback_.root() + completions[0].target, link);
    // The cookies of the poll go along, sorted by name, and qrsig is left out.
    EXPECT_EQ(completions[0].cookie, "superkey=SUPER-secret; uin=o0012345");
    EXPECT_TRUE(seen("/should-not-be-followed").empty());
    // The whole map is compared, so superkey, which came with the poll, must not remain among the
    // user cookies.
    EXPECT_EQ(session_.user_cookies(), script_.completion_cookies);
    EXPECT_TRUE(log_.has("SUCCESS", "登录成功,欢迎您，o0012345"));

    // The service gives the same answer again. The status is still reported, but logged_in is true
    // just for the poll that completed the login.
    const PollOutcome second = login.poll();
    EXPECT_EQ(second.status_text, kStatusLoggedIn);
    EXPECT_FALSE(second.logged_in);
    EXPECT_EQ(post_logins, 1);
    EXPECT_EQ(seen("/check_sig").size(), 1u);
    expect_no_secret_in_log();
}

TEST_F(ProtocolTest, ConcurrentSuccessfulPollsCompleteOnce) {
    session_.set_qrsig("QRSIG-secret");
    std::atomic<int> post_logins{0};
    std::atomic<int> completed{0};
    fixtures::StoreLogin login(session_, store_, [&] { ++post_logins; });
    std::vector<std::thread> pollers;
    for (int i = 0; i < 4; ++i) {
        // All four threads can receive the success answer at the same time. One has to claim the
        // completion and the others must give way, without a second request to /check_sig.
        pollers.emplace_back([&] {
            if (login.poll().logged_in) ++completed;
        });
    }
    for (auto& poller : pollers) poller.join();
    EXPECT_EQ(completed.load(), 1);
    EXPECT_EQ(post_logins.load(), 1);
    EXPECT_EQ(seen("/check_sig").size(), 1u);
}

TEST_F(ProtocolTest, PhrasesOtherThanSuccessOnlyChangeTheStatus) {
    session_.set_qrsig("QRSIG-secret");
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ptuiCB('66','0','','0','二维码未失效。', '')", kStatusNotExpired},
        {"ptuiCB('65','0','','0','二维码已失效。', '')", kStatusExpired},
        {"<html>502 Bad Gateway</html>", std::nullopt},
    };
    for (const auto& [body, status] : cases) {
        script([&](Script& s) { s.poll_body = body; });
        // A login object made anew for each body keeps one row from influencing the next.
        const PollOutcome result = fixtures::StoreLogin(session_, store_, [] {}).poll();
        EXPECT_EQ(result.status_text, status) << body;
        EXPECT_FALSE(result.logged_in);
    }
    EXPECT_TRUE(seen("/check_sig").empty());
    // An expired code or an unknown page is an ordinary state while polling and is not reported as
    // a problem.
    EXPECT_TRUE(log_.records().empty());
}

// An empty ptsigx is a signature that was found. Treating it like a missing one would stop the
// login before the completion.
TEST_F(ProtocolTest, EmptySignatureStillCompletes) {
    session_.set_qrsig("QRSIG-secret");
    script(
        [](Script& s) { s.poll_body = "ptuiCB('0','0','check_sig?ptsigx=&s_url=x','登录成功')"; });
    EXPECT_TRUE(fixtures::StoreLogin(session_, store_, [] {}).poll().logged_in);
    ASSERT_EQ(seen("/check_sig").size(), 1u);
    EXPECT_NE(seen("/check_sig")[0].target.find("&ptsigx=&s_url="), std::string::npos);
}

TEST_F(ProtocolTest, SuccessWithoutUinOrSignatureStopsBeforeTheCompletion) {
    struct Case {
        const char* name;
        std::string body;
        CookieMap cookies;
    };
    // In the third row the uin contains an & and would add a second service value to the
    // completion address, so it has to be refused and not passed on.
    const Case cases[] = {
        {"no signature", "ptuiCB('0','0','url','0','登录成功！', 'nick')", {{"uin", "o0012345"}}},
        {"no uin", "ptuiCB('0','0','x?ptsigx=SIGX-secret&y','登录成功')", {{"superkey", "SUPER"}}},
        {"uin that would change the address",
         "ptuiCB('0','0','x?ptsigx=SIGX-secret&y','登录成功')",
         {{"uin", "o0123&service=evil"}}},
    };
    for (const Case& c : cases) {
        // Each row gets its own session, so what was already reported for one code cannot silence
        // the next row.
        SessionStore session;
        session.set_qrsig("QRSIG-secret");
        script([&](Script& s) {
            s.poll_body = c.body;
            s.poll_cookies = c.cookies;
        });
        const PollOutcome result = fixtures::StoreLogin(session, store_, [] { FAIL(); }).poll();
        EXPECT_EQ(result.status_text, kStatusLoggedIn) << c.name;
        EXPECT_FALSE(result.logged_in) << c.name;
        // The cookies of a poll do not make a login by themselves, so none are stored.
        EXPECT_EQ(session.user_cookies(), std::nullopt) << c.name;
    }
    EXPECT_TRUE(seen("/check_sig").empty());
    EXPECT_EQ(store_.qzone_link(), "");
    auto records = log_.records();
    ASSERT_EQ(records.size(), std::size(cases));

    // Later polls of the same code see the same answer and report nothing more.
    SessionStore session;
    session.set_qrsig("QRSIG-secret");
    script([&](Script& s) {
        s.poll_body = cases[0].body;
        s.poll_cookies = cases[0].cookies;
    });
    fixtures::StoreLogin login(session, store_, [] { FAIL(); });
    for (int poll = 0; poll < 3; ++poll) login.poll();
    records = log_.records();
    // Three polls of one code add a single record, which makes 3 + 1 = 4 in all.
    ASSERT_EQ(records.size(), std::size(cases) + 1);
    for (const auto& record : records) {
        EXPECT_EQ(record.level, "ERROR");
        EXPECT_EQ(record.message.rfind("二维码状态问题：", 0), 0u) << record.message;
    }
    expect_no_secret_in_log();
}

TEST_F(ProtocolTest, CompletionFailuresKeepTheLinkAndReportTheLoginProcess) {
    struct Case {
        const char* name;
        CookieMap completion_cookies;
        bool post_login_throws;
        // Stays true when the step after the login throws: the session is usable by then, and that
        // step's failure is reported without undoing the login.
        bool logged_in;
    };
    const Case cases[] = {
        {"no uin", {{"p_skey", "PSKEY-secret"}}, false, false},
        {"uin not a number", {{"uin", "o00../../x"}, {"p_skey", "PSKEY-secret"}}, false, false},
        {"post-login fails", {{"uin", "o0012345"}, {"p_skey", "PSKEY-secret"}}, true, true},
    };
    for (const Case& c : cases) {
        SessionStore session;
        ContentStore store;
        session.set_qrsig("QRSIG-secret");
        script([&](Script& s) { s.completion_cookies = c.completion_cookies; });
        // Earlier records of the same poll are allowed; the checks below look at the growth and at
        // the newest record.
        const auto before = log_.records().size();
        const PollOutcome result = fixtures::StoreLogin(session, store, [&] {
                                       if (c.post_login_throws)
                                           throw std::runtime_error("昵称查询失败");
                                   }).poll();
        EXPECT_EQ(result.status_text, kStatusLoggedIn) << c.name;
        EXPECT_EQ(result.logged_in, c.logged_in) << c.name;
        // The link is stored even though the completion did not end well, in all three rows.
        EXPECT_EQ(store.qzone_link(), completion_address("o0012345", "SIGX-secret")) << c.name;
        // The cookies are kept as they came, also where their uin is missing or not a number.
        EXPECT_EQ(session.user_cookies(), c.completion_cookies) << c.name;
        const auto records = log_.records();
        ASSERT_GT(records.size(), before);
        EXPECT_EQ(records.back().level, "ERROR") << c.name;
        EXPECT_EQ(records.back().message.rfind("登录过程问题：", 0), 0u) << records.back().message;
    }
    expect_no_secret_in_log();
}

TEST_F(ProtocolTest, PollWithoutSignatureEndsInOrder) {
    // No signature was stored, so there is nothing to compute ptqrtoken from, and the poll ends
    // before a request goes out.
    const PollOutcome result = fixtures::StoreLogin(session_, store_, [] { FAIL(); }).poll();
    EXPECT_EQ(result.status_text, std::nullopt);
    EXPECT_TRUE(seen("/ptqrlogin").empty());
    EXPECT_TRUE(log_.has_prefix("ERROR", "二维码状态问题："));
}

TEST(PollFailureTest, UnreachableServiceReportsThePollProblem) {
    LogCapture log;
    set_service_root("http://127.0.0.1:" + std::to_string(fixtures::closed_port()));
    SessionStore session;
    ContentStore store;
    session.set_qrsig("QRSIG-secret");
    const PollOutcome result = fixtures::StoreLogin(session, store, [] { FAIL(); }).poll();
    // Reset ahead of the checks, because a failing ASSERT leaves the test at once and later tests
    // would inherit this address.
    set_service_root("");
    EXPECT_EQ(result.status_text, std::nullopt);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message.rfind("二维码状态问题：连接失败 (127.0.0.1:", 0), 0u)
        << log.records()[0].message;
    EXPECT_EQ(log.records()[0].text.find("QRSIG"), std::string::npos);
}

// ---- Feed page request and count probe ----

class FeedTest : public ProtocolTest {
  protected:
    // Puts the session in the state a completed login leaves behind, so the feed tests need no
    // poll.
    void SetUp() override {
        ProtocolTest::SetUp();
        session_.set_user_cookies(
            {{"uin", "o0012345"}, {"p_skey", "PSKEY-secret"}, {"other_domain", "v"}});
    }
};

TEST_F(FeedTest, FeedRequestCarriesQueryCookiesAndBrowserHeaders) {
    const auto response = get_message(session_, 100, 100);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    const auto requests = seen("/proxy/");
    ASSERT_EQ(requests.size(), 1u);
    // The query holds the normalized number 12345, while the cookie below keeps o0012345 as it was
    // received.
    EXPECT_EQ(requests[0].target,
              "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all?" +
                  feed_query("12345", 100, 100, bkn("PSKEY-secret")));
    EXPECT_EQ(requests[0].cookie, "other_domain=v; p_skey=PSKEY-secret; uin=o0012345");
    // The service root is the loopback server, so "authority" names it.
    EXPECT_EQ(requests[0].headers.find("authority")->second,
              loopback_.root().substr(std::string_view("http://").size()));
    EXPECT_EQ(requests[0].headers.find("sec-fetch-mode")->second, "navigate");
}

TEST_F(FeedTest, UnusableUserCookiesFailBeforeAnythingIsSent) {
    // The rows are a session without cookies, one without p_skey, one without uin, and one whose
    // uin is not a number.
    const std::optional<CookieMap> cases[] = {
        std::nullopt,
        CookieMap{{"uin", "o0012345"}},
        CookieMap{{"p_skey", "PSKEY-secret"}},
        CookieMap{{"uin", "o00123/../x"}, {"p_skey", "PSKEY-secret"}},
    };
    for (const auto& cookies : cases) {
        SessionStore session;
        if (cookies) session.set_user_cookies(*cookies);
        try {
            // Unusable cookies raise an exception, in contrast to an oversized answer, for which
            // the result is nullopt.
            get_message(session, 0, 10);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).find("PSKEY"), std::string::npos);
        }
    }
    EXPECT_TRUE(seen("/proxy/").empty());
}

TEST_F(FeedTest, CountProbeFindsTheLastOffsetWithItems) {
    struct Case {
        std::int64_t items;
        // The last offset that has items, one less than their number: 250 items give 249 and none
        // give -1. For 20000000 items the search ends at its upper bound, 10000000.
        std::int64_t count;
        int probes;  // 0: either 23 or 24
    };
    // The numbers are those of a halving search over the offsets 0 to 10000000 that asks at
    // 5000000 first. An empty feed goes left each time and takes 23 probes. With 5000000 items the
    // first probe is empty, the rest go right, and it takes 24.
    const Case cases[] = {
        {0, -1, 23}, {1, 0, 0}, {250, 249, 0}, {5000000, 4999999, 24}, {20000000, 10000000, 0},
    };
    std::size_t requests_before = 0;
    for (const Case& c : cases) {
        script([&](Script& s) { s.feed_items = c.items; });
        const CountProbeResult result = get_message_count_ex(session_);
        EXPECT_EQ(result.count, c.count) << c.items;
        EXPECT_FALSE(result.failed);
        if (c.probes != 0) {
            EXPECT_EQ(result.probes, c.probes) << c.items;
        } else {
            EXPECT_TRUE(result.probes == 23 || result.probes == 24) << result.probes;
        }
        const std::size_t requests = seen("/proxy/").size();
        // The recorded requests pile up over the rows, so a row's share is the growth since the
        // row before.
        EXPECT_EQ(requests - requests_before, static_cast<std::size_t>(result.probes));
        requests_before = requests;
    }
}

TEST_F(FeedTest, EmptyFeedLogsEachBodyAndEachEstimate) {
    EXPECT_EQ(get_message_count(session_), -1);
    int bodies = 0;
    for (const auto& record : log_.records()) {
        EXPECT_EQ(record.level, "INFO");
        if (record.message == "_Callback({code:0,data:{html:''}});") ++bodies;
    }
    EXPECT_EQ(bodies, 23);
    // The first probe, at 5000000, finds nothing and leaves 0 to 4999999, whose middle is 2499999.
    // The last probe, at 0, leaves an empty range and the estimate -1.
    EXPECT_TRUE(log_.has("INFO", "获取消息列表数量中... 当前 - Total: 2499999"));
    EXPECT_TRUE(log_.has("INFO", "获取消息列表数量中... 当前 - Total: -1"));
}

TEST_F(FeedTest, ProbeLogsAtMostThreeHundredCharactersOfABody) {
    script([](Script& s) { s.empty_feed_tail = std::string(400, 'a') + "汉字"; });
    get_message_count_ex(session_);
    const std::string head = "_Callback({code:0,data:{html:'";
    // The opening text has 30 characters, so 270 of the 400 letters follow before the cut. The
    // ellipsis comes on top of the 300.
    const std::string expected = head + std::string(300 - head.size(), 'a') + "…";
    int bodies = 0;
    for (const auto& record : log_.records()) {
        if (record.message.starts_with(head)) {
            EXPECT_EQ(record.message, expected);
            ++bodies;
        }
    }
    EXPECT_EQ(bodies, 23);
}

TEST_F(FeedTest, AnswersOverTheirCapAreRefused) {
    // The spaces are added to the body, so the whole answer is a little over 32 MiB.
    script([](Script& s) { s.feed_padding = 32 * 1024 * 1024; });
    EXPECT_EQ(get_message(session_, 0, 100), std::nullopt);
    script([](Script& s) {
        s.feed_padding = 0;
        // One byte over the limit of 1 MiB; the last step of this test shows that exactly 1 MiB is
        // still accepted.
        s.picture_bytes = 1024 * 1024 + 1;
    });
    EXPECT_EQ(QR(session_), std::nullopt);
    EXPECT_TRUE(log_.has("ERROR", "二维码获取问题：回应过大 (127.0.0.1:" +
                                      loopback_.root().substr(loopback_.root().rfind(':') + 1) +
                                      "): 超过上限 1 MB"));
    script([](Script& s) { s.picture_bytes = 1024 * 1024; });
    // Each started group of 3 bytes gives 4 characters: 1048576 bytes make 349526 groups and
    // 1398104 characters.
    EXPECT_EQ(QR(session_).value().size(), (1024 * 1024 + 2) / 3 * 4);
}

TEST_F(FeedTest, FailedOrCancelledProbeGivesTheEstimateAndSaysSo) {
    SessionStore without_key;
    without_key.set_user_cookies({{"uin", "o0012345"}});
    const CountProbeResult no_key = get_message_count_ex(without_key);
    // No probe was answered, so the count is still the middle the search starts from.
    EXPECT_EQ(no_key.count, 5000000);
    EXPECT_TRUE(no_key.failed);

    CancelToken cancel;
    cancel.cancel();
    const CountProbeResult cancelled = get_message_count_ex(session_, cancel);
    EXPECT_EQ(cancelled.count, 5000000);
    EXPECT_TRUE(cancelled.failed);
    EXPECT_EQ(cancelled.probes, 0);

    set_service_root("http://127.0.0.1:" + std::to_string(fixtures::closed_port()));
    // Short pauses keep the test quick. There are two of them, one ahead of each retry, which with
    // the first attempt makes 3 probes.
    const RetryPauses quick{std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    const CountProbeResult unreachable = get_message_count_ex(session_, {}, quick);
    EXPECT_EQ(unreachable.count, 5000000);
    EXPECT_TRUE(unreachable.failed);
    EXPECT_EQ(unreachable.probes, 3) << "a failed probe is tried twice more";
    const auto records = log_.records();
    // Both records announce a retry. The missing key, the cancel and the final failure add no
    // record of their own.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_NE(record.message.find("秒后重试"), std::string::npos) << record.message;
    }
}

// A probe asked to slow down waits and asks again without failing, with the service's
// Retry-After when it names one, and fails only once every wait is used up.
TEST_F(FeedTest, ThrottledProbeWaitsAndAsksAgain) {
    using std::chrono::milliseconds;
    struct Case {
        int throttled;
        const char* retry_after;
        const char* warning;  // the first wait as said
        bool failed;
    };
    // The policy below has three waits. Two throttled answers use two of them and the probe goes
    // on; with four, the waits follow the first three answers and the fourth ends in failure. A
    // Retry-After of 0 takes the place of the first 100 ms.
    const Case cases[] = {
        {2, "", "服务繁忙，要求放慢请求，0.1 秒后重试（服务回应错误码 -10001（使用人数过多））",
         false},
        {2, "0", "服务繁忙，要求放慢请求，0 秒后重试（服务回应状态 429（请求过多））", false},
        {4, "", "服务繁忙，要求放慢请求，0.1 秒后重试（服务回应错误码 -10001（使用人数过多））",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throttled);
        // The first and third rows expect the same warning, so a record left over from an earlier
        // row could pass for a new one.
        log_.clear();
        script([&](Script& s) {
            s.feed_items = 250;
            s.throttled = c.throttled;
            s.retry_after = c.retry_after;
        });
        FeedPacing pacing(ThrottlePolicy{{milliseconds(100), milliseconds(200), milliseconds(300)},
                                         milliseconds(300)});
        const CountProbeResult result = get_message_count_ex(session_, {}, {}, &pacing);
        EXPECT_EQ(result.failed, c.failed);
        // In the failing row the very first probe got no usable answer, so the starting estimate
        // comes back unchanged.
        EXPECT_EQ(result.count, c.failed ? 5000000 : 249);
        if (c.failed) {
            EXPECT_EQ(result.probes, 4);
        }
        EXPECT_EQ(pacing.throttled_answers(), c.throttled);
        EXPECT_TRUE(log_.has("WARNING", c.warning));
    }
}

// A cancel (Ctrl-C, a logout) ends a throttled wait at once, however long it was to be.
TEST_F(FeedTest, CancelEndsAThrottledWait) {
    script([](Script& s) {
        s.feed_items = 250;
        s.throttled = 1;
    });
    CancelToken cancel;
    std::promise<void> waiting;
    std::atomic<bool> said{false};
    // Replaces the sink to learn when the wait begins. It refers to locals of this test, so the
    // previous sink is put back, and not before the thread is joined.
    const LogSink previous = set_log_sink([&](const LogRecord& record) {
        // A promise accepts a value once and throws the second time, so the exchange lets just the
        // first warning through.
        if (record.level == "WARNING" && !said.exchange(true)) waiting.set_value();
    });
    // With a wait of an hour, the test can end in time only if the cancel cuts it short.
    FeedPacing pacing(ThrottlePolicy{{std::chrono::hours(1)}, std::chrono::hours(1)});
    const auto started = std::chrono::steady_clock::now();
    std::thread probe([&] {
        const CountProbeResult result = get_message_count_ex(session_, cancel, {}, &pacing);
        EXPECT_TRUE(result.failed);
    });
    // Cancelling any earlier could stop the probe before it was throttled, and no wait would be
    // tested.
    waiting.get_future().wait();
    cancel.cancel();
    probe.join();
    set_log_sink(previous);
    // Far below the hour, yet generous enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Throttled answers wait the policy's longer waits (or the service's Retry-After, within its
// bound) until they are used up; the pause before later requests then halves with each sound
// answer and ends once it is short.
TEST(FeedPacingTest, WaitsLongerThenShrinksThePace) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    FeedPacing pacing(ThrottlePolicy{{seconds(5), seconds(15), seconds(45)}, seconds(60)});
    EXPECT_EQ(pacing.pause(), milliseconds(0));
    EXPECT_EQ(pacing.throttled(0, std::nullopt), seconds(5));
    // The service's 30 seconds take the place of the policy's second wait of 15.
    EXPECT_EQ(pacing.throttled(1, seconds(30)), seconds(30));
    // A demand of 600 seconds is cut to the bound of 60.
    EXPECT_EQ(pacing.throttled(2, seconds(600)), seconds(60));
    // Index 3 lies past the three waits, so there is no further one. The answer is still counted,
    // as the fourth.
    EXPECT_EQ(pacing.throttled(3, std::nullopt), std::nullopt);
    EXPECT_EQ(pacing.throttled_answers(), 4);
    std::vector<milliseconds> pauses{pacing.pause()};
    for (int i = 0; i < 5; ++i) {
        pacing.sound_answer();
        pauses.push_back(pacing.pause());
    }
    // The pace starts at 2500 ms, half of the policy's first wait. Whole milliseconds are kept, so
    // 625 halves to 312, and after 156 the next half, 78, is short enough to become 0.
    EXPECT_EQ(pauses,
              (std::vector<milliseconds>{milliseconds(2500), milliseconds(1250), milliseconds(625),
                                         milliseconds(312), milliseconds(156), milliseconds(0)}));
    EXPECT_EQ(wait_seconds_text(seconds(45)), "45");
    EXPECT_EQ(wait_seconds_text(milliseconds(400)), "0.4");
}

TEST(FeedPacingTest, RetryAfterAsSecondsOrAsADate) {
    // The present time is passed in, so the rows with dates do not depend on the clock.
    const std::time_t now = 1797566400;  // Fri, 18 Dec 2026 04:00:00 GMT
    EXPECT_EQ(retry_after_seconds(" 120 ", now), std::chrono::seconds(120));
    EXPECT_EQ(retry_after_seconds("Fri, 18 Dec 2026 04:00:30 GMT", now), std::chrono::seconds(30));
    // A date in the past means no wait, which is not the same as a header that cannot be read.
    EXPECT_EQ(retry_after_seconds("Fri, 18 Dec 2026 03:00:00 GMT", now), std::chrono::seconds(0));
    // The last text is all digits but too large, and it is refused like the others.
    for (const char* nonsense : {"", "-1", "1.5", "soon", "9999999999"}) {
        EXPECT_EQ(retry_after_seconds(nonsense, now), std::nullopt) << nonsense;
    }
}

// Only the service's own answer with a success code counts; a refused login is told apart from
// every other failure, whatever status it came with, and so is a request to slow down (a 503 only
// when it names when to come back).
TEST(FeedAnswer, OnlyTheServicesSuccessAnswerIsGood) {
    struct Case {
        long status;
        const char* body;
        FeedVerdict verdict;
        bool retry_after = false;  // the answer names when to come back
    };
    // What counts is the outer code of a complete answer: a subcode, a code inside data or the
    // text '0' does not replace it, and a body cut off after code:0 fails. The same 503 page is
    // throttled or failed depending on retry_after, while a 502 fails even with it.
    const Case cases[] = {
        {200, "_Callback({code:0,subcode:0,message:\"\",data:{html:''}});", FeedVerdict::good},
        {200, " \n_Callback( { \"code\" : 0 , data:{}})", FeedVerdict::good},
        {200, "cb({message:'a,b:c',subcode:-1,code:0}) \n", FeedVerdict::good},
        {200, R"(_Callback({"code":-3000,"subcode":-4001,"message":"请先登录空间"});)",
         FeedVerdict::login_rejected},
        {403, "_Callback({code:-3000});", FeedVerdict::login_rejected},
        {500, "_Callback({code:0,data:{}});", FeedVerdict::failed},
        {200, "_Callback({code:-10001,message:'使用人数过多，请稍后再试'});",
         FeedVerdict::throttled},
        {429, "<html><body>Too Many Requests</body></html>", FeedVerdict::throttled},
        {503, "<html><body>Service Unavailable</body></html>", FeedVerdict::throttled, true},
        {503, "<html><body>Service Unavailable</body></html>", FeedVerdict::failed},
        {502, "<html><body>Bad Gateway</body></html>", FeedVerdict::failed, true},
        {200, "_Callback({code:-10001,message:'cut short", FeedVerdict::failed},
        {200, "_Callback({code:-10002,message:'other'});", FeedVerdict::failed},
        {200, "_Callback({subcode:0,data:{code:0}});", FeedVerdict::failed},
        {200, "_Callback({data:{html:'<img>'}});", FeedVerdict::failed},
        {200, "<html><body>img</body></html>", FeedVerdict::failed},
        {200, "", FeedVerdict::failed},
        {200, "_Callback({code:'0'});", FeedVerdict::failed},
        {200, "_Callback({code:0,data:{html:'<li>cut short", FeedVerdict::failed},
    };
    for (const Case& c : cases) {
        const FeedAnswerCheck check = check_feed_answer(c.status, c.body, c.retry_after);
        EXPECT_EQ(check.verdict, c.verdict) << c.status << " " << c.body;
        // The error text is empty exactly when the verdict is good, so each other verdict has to
        // come with a reason.
        EXPECT_EQ(check.error.empty(), c.verdict == FeedVerdict::good) << c.body;
    }
}

}  // namespace
}  // namespace kelpmoor
