/*
 * Runs the nickname, quote and announcement clients against a local HTTP server. Setting the
 * service root sends their requests to that server; a test first chooses the answer, then calls
 * the client and looks at the result and at the request the server recorded. The clients differ in
 * how they fail: the nickname lookup throws, while the quote and the announcement fall back to
 * fixed texts. The last tests do without the server and use a closed port and a listener that
 * stays silent.
 */
#include "service/side_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "loopback_server.h"
#include "service/http_client.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

// The defaults describe a normal JSON reply, so a case spells out only what differs from it.
struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

class SideServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = loopback_.server();
        server.Get("/api/qqnick", [this](const httplib::Request& request, httplib::Response& res) {
            answer(request, res);
        });
        server.Get("/", [this](const httplib::Request& request, httplib::Response& res) {
            answer(request, res);
        });
        // The path is a pattern, so the announcement is found under any directory as long as the
        // file name matches.
        server.Get(R"(/.*announcement\.md)",
                   [this](const httplib::Request& request, httplib::Response& res) {
                       answer(request, res);
                   });
        // The routes are registered before the server starts, and the root is read afterwards,
        // once the server is listening.
        loopback_.start();
        set_service_root(loopback_.root());
    }
    void TearDown() override { set_service_root(""); }

    // Runs on the server's side while the test runs on its own thread, so the mutex guards the
    // chosen answer and the recorded request.
    void answer(const httplib::Request& request, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        last_target_ = request.target;
        last_headers_ = request.headers;
        res.status = answer_.status;
        res.set_content(answer_.body, answer_.content_type);
    }
    void will_answer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

    fixtures::LoopbackServer loopback_;
    std::mutex mutex_;
    Answer answer_;
    std::string last_target_;
    httplib::Headers last_headers_;
};

TEST_F(SideServicesTest, NicknameLookupInTwoStages) {
    // The status is 404 on purpose: the lookup goes by the JSON body and hands it on, and
    // nickname_from then takes the name out of it.
    will_answer({404, R"({"code":200,"data":{"nickname":"小明","avatar":"x"}})"});
    const nlohmann::json answer = lookup_nickname("12345");
    EXPECT_EQ(last_target_, "/api/qqnick?qq=12345");
    EXPECT_EQ(last_headers_.count("authority"), 0u);
    EXPECT_EQ(last_headers_.count("Cookie"), 0u);
    EXPECT_EQ(nickname_from(answer), "小明");
}

TEST_F(SideServicesTest, NicknameFailuresReachTheCaller) {
    // The leading letter makes this no plain number, which is reported as a wrong argument and not
    // as a failed answer.
    EXPECT_THROW(lookup_nickname("o0012345"), std::invalid_argument);
    will_answer({200, "<html>not json</html>"});
    EXPECT_THROW(lookup_nickname("12345"), std::runtime_error);
    // The string and the object are never closed, so parsing fails on a body of more than 5000
    // characters. The error may quote at most 300 of them and has to end with an ellipsis.
    will_answer({200, R"({"data":")" + std::string(5000, 'x')});
    try {
        lookup_nickname("12345");
        ADD_FAILURE() << "an unterminated answer was read";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_LE(std::count(text.begin(), text.end(), 'x'), 300) << text;
        EXPECT_TRUE(text.ends_with("…")) << text;
    }
    // These are all valid JSON, so the first stage would accept them; the second must refuse a
    // missing, null, numeric or empty nickname and an array in place of the object.
    for (const char* body : {R"({"code":1})", R"({"data":null})", R"({"data":{"nickname":5}})",
                             R"({"data":{"nickname":""}})", R"([1,2])"}) {
        EXPECT_THROW(nickname_from(nlohmann::json::parse(body)), std::runtime_error) << body;
    }
}

TEST_F(SideServicesTest, QuoteCarriesTheBrowserHeaders) {
    will_answer({200, R"({"id":1,"hitokoto":"山高水长","from":"某书","type":"a"})"});
    const Quote quote = get_hitokoto();
    EXPECT_EQ(quote.hitokoto, "山高水长");
    EXPECT_EQ(quote.from, "某书");
    EXPECT_EQ(last_target_, "/");
    // The header carries host and port only, so the scheme is cut from the root before comparing.
    EXPECT_EQ(last_headers_.find("authority")->second,
              loopback_.root().substr(std::string_view("http://").size()));
}

TEST_F(SideServicesTest, UnusableQuoteAnswersGiveTheFixedQuote) {
    // Unlike the nickname lookup, the quote does depend on the status: the first body is complete
    // but comes with 500. The others lack a usable `from` or are no object at all.
    const Answer answers[] = {
        {500, R"({"hitokoto":"a","from":"b"})"},
        {200, "<html>not json</html>"},
        {200, R"({"hitokoto":"a"})"},
        {200, R"({"hitokoto":"a","from":null})"},
        {200, R"(["hitokoto","from"])"},
    };
    for (const Answer& a : answers) {
        will_answer(a);
        const Quote quote = get_hitokoto();
        EXPECT_EQ(quote.hitokoto, kFixedQuote) << a.body;
        EXPECT_EQ(quote.from, kFixedQuoteSource) << a.body;
    }
}

TEST_F(SideServicesTest, AnnouncementIsDecodedWithTheDeclaredCharset) {
    // The same text arrives once as UTF-8 and once as GBK and must come out as identical UTF-8. A
    // malformed byte turns into U+FFFD, and a 404 page is returned like any other text.
    const std::pair<Answer, std::string> cases[] = {
        {{200, "# 公告", "text/markdown; charset=utf-8"}, "# 公告"},
        {{200, "# \xB9\xAB\xB8\xE6", "text/plain; charset=GBK"}, "# 公告"},
        {{200, "bad \xFF", "text/plain"}, "bad \xEF\xBF\xBD"},
        {{404, "404: Not Found", "text/plain"}, "404: Not Found"},
    };
    for (const auto& [answer, text] : cases) {
        will_answer(answer);
        EXPECT_EQ(fetch_announcement(), text);
    }
    EXPECT_EQ(last_headers_.count("authority"), 0u);
}

TEST(SideServicesFailureTest, UnreachableServicesGiveTheFixedTexts) {
    // Nothing listens on this port, so the connection fails at once. Two of the clients hide that
    // behind their fixed texts; the nickname lookup passes the HttpError on.
    set_service_root("http://127.0.0.1:" + std::to_string(fixtures::closed_port()));
    EXPECT_EQ(fetch_announcement(), kAnnouncementFallback);
    EXPECT_EQ(get_hitokoto().hitokoto, kFixedQuote);
    EXPECT_THROW(lookup_nickname("12345"), HttpError);
    set_service_root("");
}

TEST(SideServicesFailureTest, SilentAnnouncementSourceTimesOut) {
    fixtures::SilentListener silent;
    set_service_root(silent.root());
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch_announcement(), kAnnouncementFallback);
    // The listener gives no answer, so only the client's own timeout ends the call. The bound
    // covers the whole call, not one stage of it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
    set_service_root("");
}

}  // namespace
}  // namespace kelpmoor
