// The simulator over loopback: its login state machine, its checks of what clients send, and its
// answers, driven by a plain HTTP client that sends exactly what the real services expect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo_options.h"
#include "expected_requests.h"
#include "qzone_sim.h"
#include "service/feed_answer.h"
#include "service/http_client.h"
#include "service/service_addresses.h"
#include "service/token_hash.h"

namespace kelpmoor::sim {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using Cookies = std::map<std::string, std::string>;

constexpr const char* kQrPath =
    "/ptqrshow?appid=549000912&e=2&l=M&s=3&d=72&v=4&t=0.8692955245720428&daid=5&pt_3rd_aid=0";
constexpr const char* kEncodedSuccess =
    "https%3A%2F%2Fqzs.qq.com%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone";

std::string now_seconds() {
    double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, now, std::chars_format::fixed).ptr;
    std::string seconds(text, end);
    if (seconds.find('.') == std::string::npos) seconds += ".0";
    return seconds;
}

std::string poll_path(const std::string& qrsig) {
    return std::string("/ptqrlogin?u1=") + kEncodedSuccess +
           "&ptqrtoken=" + std::to_string(ptqrToken(qrsig)) +
           "&ptredirect=0&h=1&t=1&g=1&from_ui=1&ptlang=2052&action=0-0-" + now_seconds() +
           "&js_ver=20032614&js_type=1&login_sig=&pt_uistyle=40&aid=549000912&daid=5&";
}

std::string completion_path(const std::string& uin, const std::string& signature) {
    return "/check_sig?pttype=1&uin=" + uin + "&service=ptqrlogin&nodirect=0&ptsigx=" + signature +
           "&s_url=" + kEncodedSuccess +
           "&f_url=&ptlang=2052&ptredirect=100&aid=549000912&daid=5&j_later=0&low_login_hour=0"
           "&regmaster=0&pt_login_type=3&pt_aid=0&pt_aaid=16&pt_light=0&pt_3rd_aid=0";
}

std::string feed_path(const std::string& uin, const std::string& p_skey, int offset, int count) {
    const std::string token = std::to_string(bkn(p_skey));
    return "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all?uin=" + uin +
           "&begin_time=&end_time=&getappnotification=1&getnotifi=1&has_get_key=0&offset=" +
           std::to_string(offset) + "&set=0&count=" + std::to_string(count) +
           "&useutf8=1&outputhtmlfeed=1&scope=1&format=jsonp&g_tk=" + token + "&g_tk=" + token;
}

std::string cookie_header(const Cookies& cookies) {
    std::string header;
    for (const auto& [name, value] : cookies) {
        if (!header.empty()) header += "; ";
        header += name + "=" + value;
    }
    return header;
}

Cookies set_cookies(const httplib::Response& response) {
    Cookies cookies;
    for (std::size_t i = 0; i < response.get_header_value_count("Set-Cookie"); ++i) {
        std::string line = response.get_header_value("Set-Cookie", i);
        std::string pair = line.substr(0, line.find(';'));
        std::size_t equals = pair.find('=');
        cookies[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return cookies;
}

// The login signature of a success answer: the text between "ptsigx=" and the next "&".
std::string signature_of(const std::string& body) {
    std::size_t start = body.find("ptsigx=");
    if (start == std::string::npos) return "(none)";
    start += 7;
    return body.substr(start, body.find('&', start) - start);
}

class SimulatorTest : public ::testing::Test {
  protected:
    void start(SimOptions options = {}) {
        sim_ = std::make_unique<Simulator>(std::move(options));
        sim_->start();
        connect();
    }

    void connect() {
        client_ = std::make_unique<httplib::Client>(sim_->root());
        client_->set_url_encode(false);
    }

    // The browser header set, "authority" naming the simulator as the QZone user service.
    httplib::Headers browser_headers() const {
        httplib::Headers set;
        for (const auto& [name, value] : expected::kBrowserHeaders) set.emplace(name, value);
        set.find(std::string(expected::kAuthority))->second =
            sim_->root().substr(std::string_view("http://").size());
        return set;
    }

    httplib::Response get(const std::string& path, const Cookies& cookies = {},
                          httplib::Headers headers = {}) {
        if (!cookies.empty()) headers.emplace("Cookie", cookie_header(cookies));
        auto result = client_->Get(path, headers);
        EXPECT_TRUE(result) << path;
        return result ? result.value() : httplib::Response{};
    }

    std::string fetch_qrsig() { return set_cookies(get(kQrPath)).at("qrsig"); }

    httplib::Response poll(const std::string& qrsig) {
        return get(poll_path(qrsig), {{"qrsig", qrsig}});
    }

    // Polls until the outcome and completes the login; gives the user cookies.
    Cookies log_in() {
        const std::string qrsig = fetch_qrsig();
        httplib::Response answer;
        for (int i = 0; i < 50 && answer.body.find("登录成功") == std::string::npos; ++i) {
            answer = poll(qrsig);
        }
        httplib::Response done =
            get(completion_path(set_cookies(answer).at("uin"), signature_of(answer.body)),
                set_cookies(answer));
        EXPECT_EQ(done.status, 302);
        return set_cookies(done);
    }

    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(SimulatorTest, QrFetchAnswersQrPictureWithFreshSignature) {
    start();
    httplib::Response first = get(kQrPath);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.get_header_value("Content-Type"), "image/png");

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, first.body.data(), first.body.size()));
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, image.height);
    EXPECT_GE(image.width, 21u * 3);
    // White quiet zone, then the dark outer ring of the top-left finder pattern.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[13 * image.width + 13], 0);

    const std::string second = fetch_qrsig();
    EXPECT_NE(set_cookies(first).at("qrsig"), second);
    EXPECT_EQ(sim_->issued_cookies().at("qrsig"), second);
    EXPECT_THAT(sim_->issued_cookie_history(), SizeIs(2));
}

TEST_F(SimulatorTest, CorrectLoginReachesFeedWithoutViolations) {
    start({.feed_items = 25, .polls_before_outcome = 4});
    const std::string qrsig = fetch_qrsig();
    std::vector<std::string> bodies;
    for (int i = 0; i < 4; ++i) bodies.push_back(poll(qrsig).body);
    EXPECT_THAT(bodies[0], HasSubstr("二维码未失效"));
    EXPECT_THAT(bodies[1], HasSubstr("二维码未失效"));
    EXPECT_THAT(bodies[2], HasSubstr("二维码认证中"));
    EXPECT_THAT(bodies[3], HasSubstr("二维码认证中"));

    httplib::Response success = poll(qrsig);
    EXPECT_THAT(success.body, HasSubstr("登录成功"));
    EXPECT_THAT(success.body, HasSubstr("测试用户"));
    const Cookies poll_cookies = set_cookies(success);
    EXPECT_EQ(poll_cookies.at("uin"), "o010001");
    EXPECT_TRUE(poll_cookies.contains("superuin"));
    EXPECT_TRUE(poll_cookies.contains("pt_recent_uins"));
    const std::string signature = signature_of(success.body);
    EXPECT_GE(signature.size(), 32u);

    httplib::Response done = get(completion_path("o010001", signature), poll_cookies);
    EXPECT_EQ(done.status, 302);
    EXPECT_THAT(done.get_header_value("Location"), HasSubstr("/qzone/v5/loginsucc.html"));
    const Cookies user = set_cookies(done);
    EXPECT_EQ(user.at("uin"), "o010001");
    EXPECT_EQ(user.at("p_uin"), "o010001");
    EXPECT_TRUE(user.contains("skey"));
    std::size_t other_domain = 0;
    for (std::size_t i = 0; i < done.get_header_value_count("Set-Cookie"); ++i) {
        if (done.get_header_value("Set-Cookie", i).find("Domain=qq.com") != std::string::npos) {
            ++other_domain;
        }
    }
    EXPECT_GE(other_domain, 1u);

    httplib::Response page =
        get(feed_path("10001", user.at("p_skey"), 0, 10), user, browser_headers());
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("img"));
    httplib::Response past_end =
        get(feed_path("10001", user.at("p_skey"), 5000000, 10), user, browser_headers());
    EXPECT_THAT(past_end.body, Not(HasSubstr("img")));

    EXPECT_THAT(sim_->violations(), IsEmpty());
    EXPECT_EQ(sim_->request_count("/ptqrlogin"), 5u);
    EXPECT_EQ(sim_->request_log().front(), std::string("GET ") + kQrPath);
    EXPECT_EQ(sim_->issued_cookies().at("p_skey"), user.at("p_skey"));
}

TEST_F(SimulatorTest, FaultyPollIsRecordedAndAnsweredExpired) {
    struct Case {
        const char* name;
        std::string (*path)(const std::string& qrsig);
        Cookies (*cookies)(const std::string& qrsig);
        const char* violation;
    };
    const std::vector<Case> cases{
        {"wrong token",
         [](const std::string& qrsig) {
             std::string path = poll_path(qrsig);
             return path.replace(path.find("ptqrtoken=") + 10, 0, "9");
         },
         [](const std::string& qrsig) {
             return Cookies{{"qrsig", qrsig}};
         },
         "ptqrtoken"},
        {"no trailing &",
         [](const std::string& qrsig) {
             std::string path = poll_path(qrsig);
             path.pop_back();
             return path;
         },
         [](const std::string& qrsig) {
             return Cookies{{"qrsig", qrsig}};
         },
         "daid=5&"},
        {"extra cookie", [](const std::string& qrsig) { return poll_path(qrsig); },
         [](const std::string& qrsig) {
             return Cookies{{"qrsig", qrsig}, {"uin", "o010001"}};
         },
         "unexpected cookie uin"},
        {"unknown qrsig", [](const std::string&) { return poll_path("forged"); },
         [](const std::string&) {
             return Cookies{{"qrsig", "forged"}};
         },
         "unknown qrsig"},
        {"no cookie", [](const std::string& qrsig) { return poll_path(qrsig); },
         [](const std::string&) { return Cookies{}; }, "cookie qrsig missing"},
    };
    start({.polls_before_outcome = 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string qrsig = fetch_qrsig();
        const std::size_t before = sim_->violations().size();
        httplib::Response answer = get(c.path(qrsig), c.cookies(qrsig));
        EXPECT_THAT(answer.body, HasSubstr("二维码已失效"));
        EXPECT_THAT(set_cookies(answer), IsEmpty());
        const auto violations = sim_->violations();
        const std::vector<std::string> added(violations.begin() + before, violations.end());
        EXPECT_THAT(added, Contains(HasSubstr(c.violation)));
    }
}

TEST_F(SimulatorTest, BrowserHeadersOnPollAndMillisecondTimeAreRecorded) {
    start({.polls_before_outcome = 1});
    const std::string qrsig = fetch_qrsig();
    httplib::Headers stray{{"sec-fetch-mode", "navigate"}};
    EXPECT_THAT(get(poll_path(qrsig), {{"qrsig", qrsig}}, stray).body, HasSubstr("二维码未失效"));
    std::string path = poll_path(qrsig);
    const std::size_t time = path.find("action=0-0-") + 11;
    path.replace(time, path.find('&', time) - time, "1700000000123");
    get(path, {{"qrsig", qrsig}});
    EXPECT_THAT(sim_->violations(), Contains(HasSubstr("browser header sec-fetch-mode")));
    EXPECT_THAT(sim_->violations(), Contains(HasSubstr("decimal fraction")));
}

TEST_F(SimulatorTest, ExpiredAndRefusedOutcomesSetNoCookies) {
    const std::vector<std::pair<QrOutcome, const char*>> outcomes{
        {QrOutcome::expired, "二维码已失效"}, {QrOutcome::refused, "本次登录已被拒绝"}};
    for (const auto& [outcome, phrase] : outcomes) {
        SCOPED_TRACE(phrase);
        start({.polls_before_outcome = 2, .outcome = outcome});
        const std::string qrsig = fetch_qrsig();
        poll(qrsig);
        EXPECT_THAT(poll(qrsig).body, HasSubstr("二维码认证中"));
        httplib::Response last = poll(qrsig);
        EXPECT_THAT(last.body, HasSubstr(phrase));
        EXPECT_THAT(last.body, Not(HasSubstr("登录成功")));
        EXPECT_THAT(set_cookies(last), IsEmpty());
        EXPECT_THAT(sim_->violations(), IsEmpty());
    }
}

TEST_F(SimulatorTest, CompletionRejectsWrongCookiesAndASecondUse) {
    start({.polls_before_outcome = 0});
    const std::string qrsig = fetch_qrsig();
    httplib::Response success = poll(qrsig);
    Cookies cookies = set_cookies(success);
    const std::string path = completion_path("o010001", signature_of(success.body));

    Cookies missing_one = cookies;
    missing_one.erase("superkey");
    httplib::Response refused = get(path, missing_one);
    EXPECT_NE(refused.status, 302);
    EXPECT_THAT(set_cookies(refused), IsEmpty());
    EXPECT_THAT(sim_->violations(), Contains(HasSubstr("cookie superkey missing")));

    httplib::Response normalized_uin =
        get(completion_path("10001", signature_of(success.body)), cookies);
    EXPECT_THAT(set_cookies(normalized_uin), IsEmpty());

    EXPECT_EQ(get(path, cookies).status, 302);
    httplib::Response again = get(path, cookies);
    EXPECT_THAT(set_cookies(again), IsEmpty());
    EXPECT_THAT(sim_->violations(), Contains(HasSubstr("already completed")));
}

TEST_F(SimulatorTest, FeedRequestWithFaultIsRejectedWithoutImg) {
    struct Case {
        const char* name;
        std::string path;
        Cookies cookies;
        const char* violation;
    };
    start({.feed_items = 30});
    const Cookies user = log_in();
    const std::string p_skey = user.at("p_skey");
    const std::string good = feed_path("10001", p_skey, 0, 10);
    Cookies without_other_domain = user;
    without_other_domain.erase("skey");
    const std::vector<Case> cases{
        {"wrong g_tk", feed_path("10001", p_skey + "x", 0, 10), user, "not the hash of p_skey"},
        {"other-domain cookie missing", good, without_other_domain, "cookie skey missing"},
        {"prefixed uin", feed_path("o010001", p_skey, 0, 10), user, "uin is"},
        {"trailing &", good + "&", user, "unexpected text at the end"},
        {"no cookies", good, {}, "no p_skey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Response answer = get(c.path, c.cookies, browser_headers());
        EXPECT_THAT(answer.body, Not(HasSubstr("img")));
        ASSERT_FALSE(sim_->violations().empty());
        EXPECT_THAT(sim_->violations().back(), HasSubstr(c.violation));
    }
    // The header set is checked header by header.
    httplib::Headers headers = browser_headers();
    headers.erase("sec-ch-ua");
    get(good, user, headers);
    EXPECT_THAT(sim_->violations(), Contains(HasSubstr("header sec-ch-ua missing")));
}

TEST_F(SimulatorTest, SwitchedFailuresAnswerAsConfigured) {
    start({.quote_fails = true, .nickname_without_data = true, .qr_fetch_status = 500});
    httplib::Response qr = get(kQrPath);
    EXPECT_EQ(qr.status, 500);
    // A signature from a failed fetch is not a valid code.
    EXPECT_THAT(poll(set_cookies(qr).at("qrsig")).body, HasSubstr("二维码已失效"));

    EXPECT_EQ(get("/", {}, browser_headers()).status, 500);
    EXPECT_EQ(get("/api/qqnick?qq=10001").body.find("\"data\""), std::string::npos);
}

TEST_F(SimulatorTest, FeedFailureAnswers500WithoutImg) {
    start({.feed_fails = true});
    const Cookies user = log_in();
    httplib::Response page =
        get(feed_path("10001", user.at("p_skey"), 0, 10), user, browser_headers());
    EXPECT_EQ(page.status, 500);
    EXPECT_THAT(page.body, Not(HasSubstr("img")));
}

TEST_F(SimulatorTest, SuccessAnswerWithoutOrWithEmptySignature) {
    start({.polls_before_outcome = 0, .success_without_ptsigx = true});
    EXPECT_THAT(poll(fetch_qrsig()).body, Not(HasSubstr("ptsigx=")));

    start({.polls_before_outcome = 0, .success_empty_ptsigx = true});
    httplib::Response success = poll(fetch_qrsig());
    EXPECT_THAT(success.body, HasSubstr("ptsigx=&"));
    EXPECT_EQ(get(completion_path("o010001", ""), set_cookies(success)).status, 302);
    EXPECT_THAT(sim_->violations(), IsEmpty());
}

TEST_F(SimulatorTest, SideServicesAnswerAndCheckTheirRequests) {
    start({.nickname = "海藻"});
    EXPECT_EQ(get("/api/qqnick?qq=10001").body,
              R"({"code":200,"msg":"success","data":{"nickname":"海藻","avatar":""}})");
    const std::string first = get("/", {}, browser_headers()).body;
    const std::string second = get("/", {}, browser_headers()).body;
    EXPECT_THAT(first, HasSubstr("\"hitokoto\""));
    EXPECT_THAT(first, HasSubstr("\"from\""));
    EXPECT_NE(first, second);
    EXPECT_THAT(get("/kelpmoor/kelpmoor/main/announcement.md").body, HasSubstr("公告"));
    // Avatars come as PNG, the feed's photos as JPEG.
    for (const char* path : {"/g?b=qq&nk=123456&s=100", "/avatar/123456/100"}) {
        httplib::Response picture = get(path);
        EXPECT_EQ(picture.get_header_value("Content-Type"), "image/png") << path;
        EXPECT_EQ(picture.body.substr(1, 3), "PNG") << path;
    }
    for (const char* path : {"/pic/7/s&ek=1&kp=1", "/psc/7!/s/0", "/img/7.jpg"}) {
        httplib::Response picture = get(path);
        EXPECT_EQ(picture.get_header_value("Content-Type"), "image/jpeg") << path;
        EXPECT_EQ(picture.body.substr(0, 3), "\xFF\xD8\xFF") << path;
    }
    EXPECT_THAT(sim_->violations(), IsEmpty());

    get("/api/qqnick?qq=o010001", {{"uin", "o010001"}});
    get("/");
    get("/profile");
    get("/psc/7!/m/0");
    const auto violations = sim_->violations();
    EXPECT_THAT(violations, Contains(HasSubstr("nickname: qq is \"o010001\"")));
    EXPECT_THAT(violations, Contains(HasSubstr("nickname: carries the cookie uin")));
    EXPECT_THAT(violations, Contains(HasSubstr("quote: header authority missing")));
    EXPECT_THAT(violations, Contains("unexpected request: GET /profile"));
    EXPECT_THAT(violations, Contains(HasSubstr("picture: the large form")));
}

TEST_F(SimulatorTest, QuoteNotJsonAnswers200) {
    start({.quote_not_json = true});
    httplib::Response quote = get("/", {}, browser_headers());
    EXPECT_EQ(quote.status, 200);
    EXPECT_THAT(quote.body, Not(HasSubstr("hitokoto\"")));
}

TEST_F(SimulatorTest, DemoServesEveryServiceOfThisProcessWithPictures) {
    sim_ = std::make_unique<Simulator>(demo_options(300));
    sim_->start();
    set_service_root(sim_->root());
    connect();
    EXPECT_EQ(service_base(Service::qq_login), sim_->root());
    EXPECT_EQ(service_base(Service::avatar), sim_->root());
    EXPECT_EQ(get(announcement_address().substr(sim_->root().size())).status, 200);

    const Cookies user = log_in();
    const std::string uin = user.at("uin").substr(2);
    std::string page =
        get(feed_path(uin, user.at("p_skey"), 200, 100), user, browser_headers()).body;
    for (std::size_t at; (at = page.find("\\/")) != std::string::npos;) page.erase(at, 1);
    const std::string picture_src = "src=\\\"" + sim_->root() + "/pic/";
    std::size_t pictures = 0;
    for (std::size_t at = page.find(picture_src); at != std::string::npos;
         at = page.find(picture_src, at + 1)) {
        ++pictures;
    }
    EXPECT_GE(pictures, 5u);
    EXPECT_THAT(sim_->violations(), IsEmpty());
    set_service_root("");
}

}  // namespace
}  // namespace kelpmoor::sim

namespace kelpmoor::sim {
namespace {

struct FaultCase {
    Fault fault;
    // What the client sees of the faulty answer: a transport failure with this text, or a
    // response to check.
    const char* failure;
    std::function<void(const HttpResponse&)> check = {};
};

// Each fault spoils exactly the request number its rule names; the next request is sound again.
TEST_F(SimulatorTest, FaultRulesSpoilTheNamedRequestOnly) {
    const FaultCase cases[] = {
        {Fault::drip, "超过整体时限"},
        {Fault::stall, "没有收到数据"},
        {Fault::huge_body, "超过上限"},
        {Fault::reset_mid_body, "partial"},
        {Fault::redirect_loop, "redirects"},
        {Fault::garbage, nullptr, [](const HttpResponse& r) { EXPECT_EQ(r.body.size(), 8192u); }},
        {Fault::false_charset, nullptr,
         [](const HttpResponse& r) { EXPECT_EQ(r.charset, "utf-16"); }},
        {Fault::status_500, nullptr, [](const HttpResponse& r) { EXPECT_EQ(r.status, 500); }},
        {Fault::status_502, nullptr, [](const HttpResponse& r) { EXPECT_EQ(r.status, 502); }},
        {Fault::status_429, nullptr,
         [](const HttpResponse& r) {
             EXPECT_EQ(r.status, 429);
             EXPECT_EQ(r.retry_after, std::chrono::seconds(1));
         }},
        {Fault::throttled, nullptr,
         [](const HttpResponse& r) {
             EXPECT_EQ(check_feed_answer(r.status, r.body).verdict, FeedVerdict::throttled);
         }},
        {Fault::invalid_utf8, nullptr,
         [](const HttpResponse& r) {
             EXPECT_EQ(r.body.front(), '\xff');
             EXPECT_THAT(r.body, HasSubstr("hitokoto"));
         }},
        {Fault::session_expired, nullptr,
         [](const HttpResponse& r) { EXPECT_THAT(r.body, HasSubstr("-3000")); }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        SimOptions options;
        options.faults = {{Endpoint::quote, c.fault, 2, 1}};
        options.stall_for = std::chrono::seconds(5);
        start(options);
        HttpRequest request{sim_->root() + "/"};
        // A drip sends a byte a second, so only the deadline ends it.
        request.read_timeout = std::chrono::milliseconds(1500);
        request.deadline = std::chrono::milliseconds(2500);
        request.max_body = 1 << 20;
        const auto sound = [&] {
            const HttpResponse response = http_get(request);
            EXPECT_EQ(response.status, 200);
            EXPECT_THAT(response.body, HasSubstr("hitokoto"));
        };
        sound();
        if (c.failure) {
            try {
                http_get(request);
                ADD_FAILURE() << "no transport failure";
            } catch (const HttpError& error) {
                EXPECT_THAT(error.what(), HasSubstr(c.failure));
            }
        } else {
            c.check(http_get(request));
        }
        sound();
        sim_->stop();
    }
}

}  // namespace
}  // namespace kelpmoor::sim
