/*
 * Drives http_get against servers on the local machine and checks what was sent, what came back
 * and how failures are reported. The fixture registers its routes, starts the server and records
 * the headers of the last /echo request under a mutex, since handlers run on the server's threads.
 * The later tests use bare listeners or a closed port to get a silent peer, a connection that does
 * not complete and a refusal. Failure tests check the error text both for what it must name and
 * for what it must leave out.
 */
#include "service/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "service/browser_headers.h"
#include "time_scale.h"
#include "wait.h"

namespace kelpmoor {
namespace {

using namespace std::chrono_literals;
using fixtures::LoopbackServer;

HttpRequest at(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = loopback_.server();
        // Each request overwrites the record, so received() gives the headers of the latest /echo
        // request.
        server.Get("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            received_ = request.headers;
            response.set_content("ok", "text/plain");
        });
        server.Get("/cookies", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            // The token name is sent twice to see which value is kept, the second time with a
            // Domain that is not this server's. The last two cookies have already expired, one by
            // date and one by age.
            response.set_header("Set-Cookie", "token=first; Path=/");
            response.set_header("Set-Cookie", "token=second; Domain=qq.com; Path=/");
            response.set_header("Set-Cookie", "skey=abc; Path=/");
            response.set_header("Set-Cookie", "stale=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
            response.set_header("Set-Cookie", "gone=y; Max-Age=0");
            response.set_content("missing", "text/html; Charset=\"GBK\"");
        });
        server.Get("/start", [](const httplib::Request&, httplib::Response& response) {
            // The redirect carries its own cookie and charset, different from those of /final, so
            // a test can tell which of the two responses a result was read from.
            response.set_header("Set-Cookie", "hop=1");
            response.set_header("Content-Type", "text/plain; charset=iso-8859-1");
            response.set_redirect("/final", 302);
        });
        server.Get("/final", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "landed=2");
            response.set_content("final body", "text/plain");
        });
        server.Get("/gzip", [](const httplib::Request&, httplib::Response& response) {
            static const unsigned char packed[] = {
                0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48, 0xcd, 0xc9,
                0xc9, 0x57, 0x48, 0xaf, 0xca, 0x2c, 0x50, 0x28, 0xcf, 0x2f, 0xca, 0x49, 0xd1, 0x51,
                0xc8, 0x40, 0x13, 0x01, 0x00, 0xa0, 0x7d, 0xcc, 0x30, 0x22, 0x00, 0x00, 0x00};
            response.set_header("Content-Encoding", "gzip");
            // The length is passed because the packed bytes include zeros, at which a plain C
            // string would end.
            response.set_content(reinterpret_cast<const char*>(packed), sizeof packed,
                                 "text/plain");
        });
        server.Get("/large", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.get_param_value("bytes")), 'x'),
                                 "application/octet-stream");
        });
        server.Get("/port", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Set-Cookie", "session=from-server");
            // Answers with the client's own port, then the Cookie header, then X-Probe, as in
            // "54321 a=1|first". Two requests that report the same port came over the same
            // connection.
            response.set_content(std::to_string(request.remote_port) + " " +
                                     request.get_header_value("Cookie") + "|" +
                                     request.get_header_value("X-Probe"),
                                 "text/plain");
        });
        server.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            // Not a text type, so the server sends each chunk at once instead of compressing.
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](std::size_t offset, httplib::DataSink& sink) {
                                                      // The offset counts the bytes already sent. Eight
                                                      // one-byte chunks, each after a 150 ms pause, make
                                                      // the whole answer last about 1.2 s, and the timeout
                                                      // and deadline tests choose their limits around
                                                      // these two numbers.
                                                      if (offset >= 8) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      std::this_thread::sleep_for(150ms);
                                                      sink.write("x", 1);
                                                      return true;
                                                  });
        });
        // The routes are all in place before the server starts to take requests.
        loopback_.start();
    }
    // A handler may still be streaming when a transfer was cut short: the server's threads are
    // joined before the headers it writes into go.
    void TearDown() override { loopback_.stop(); }

    // Returns a copy made under the lock, so a test can inspect it while the server's threads go
    // on.
    httplib::Headers received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // Members are destroyed in reverse order, so the server would outlive the mutex and the
    // headers its handlers use if TearDown did not stop it first.
    LoopbackServer loopback_;
    std::mutex mutex_;
    httplib::Headers received_;
};

TEST_F(HttpClientTest, SendsTheCookieMapAsOneHeader) {
    HttpRequest request = at(loopback_.root() + "/echo");
    // Given out of order to show that the header lists cookies by name. The last value holds an
    // "=" that must arrive unchanged.
    request.cookies = {{"b", "2"}, {"a", "1"}, {"p_skey", "k=v"}};
    EXPECT_EQ(http_get(request).body, "ok");
    const auto headers = received();
    // Has to stop the test on failure, because the next line dereferences the result of find.
    ASSERT_EQ(headers.count("Cookie"), 1u);
    EXPECT_EQ(headers.find("Cookie")->second, "a=1; b=2; p_skey=k=v");
}

TEST_F(HttpClientTest, RequestWithoutCookiesSendsNoCookieHeader) {
    http_get(at(loopback_.root() + "/echo"));
    EXPECT_EQ(received().count("Cookie"), 0u);
}

TEST_F(HttpClientTest, BrowserHeadersReplaceStandardHeadersOfTheSameName) {
    HttpRequest request = at(loopback_.root() + "/echo");
    request.headers = headers();
    http_get(request);
    const auto sent = received();
    for (const auto& [name, value] : headers()) {
        // A count of one shows that the given header took the place of the standard one; an added
        // header would give two.
        ASSERT_EQ(sent.count(name), 1u) << name;
        EXPECT_EQ(sent.find(name)->second, value) << name;
    }
    EXPECT_EQ(sent.count("Host"), 1u);
    EXPECT_EQ(sent.count("Accept-Encoding"), 1u);
}

TEST_F(HttpClientTest, StandardHeadersStayWhenNoHeaderListIsGiven) {
    http_get(at(loopback_.root() + "/echo"));
    const auto sent = received();
    EXPECT_EQ(sent.count("Accept"), 1u);
    EXPECT_EQ(sent.count("authority"), 0u);
    // With start position 0, rfind can match at the very beginning only, so this is a prefix test.
    EXPECT_EQ(sent.find("User-Agent")->second.rfind("Kelpmoor", 0), 0u);
}

TEST_F(HttpClientTest, ReadsStatusCookiesAndCharsetOfAnErrorResponse) {
    // An error status is an ordinary response and not an exception: status, body and cookies can
    // all be read. The charset comes back without its quotes and in lower case, so "GBK" reads as
    // gbk.
    const HttpResponse response = http_get(at(loopback_.root() + "/cookies"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "missing");
    EXPECT_EQ(response.charset, "gbk");
    // The later token wins whatever its Domain says, and the two expired cookies are left out.
    const CookieMap expected{{"token", "second"}, {"skey", "abc"}};
    EXPECT_EQ(response.cookies, expected);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOrNotAndCookiesComeFromTheLastResponse) {
    struct Case {
        bool follow;
        long status;
        CookieMap cookies;
        std::string charset;
    };
    // When followed, the result is wholly that of /final: its cookie without hop, and an empty
    // charset because its content type names none. When not followed, the 302 itself is the
    // result.
    const Case cases[] = {
        {true, 200, {{"landed", "2"}}, ""},
        {false, 302, {{"hop", "1"}}, "iso-8859-1"},
    };
    for (const Case& c : cases) {
        HttpRequest request = at(loopback_.root() + "/start");
        request.follow_redirects = c.follow;
        const HttpResponse response = http_get(request);
        EXPECT_EQ(response.status, c.status) << c.follow;
        EXPECT_EQ(response.cookies, c.cookies) << c.follow;
        EXPECT_EQ(response.charset, c.charset) << c.follow;
        if (c.follow) {
            EXPECT_EQ(response.body, "final body");
        }
    }
}

TEST_F(HttpClientTest, UndoesGzipContentCoding) {
    EXPECT_EQ(http_get(at(loopback_.root() + "/gzip")).body, "hello gzip world, hello gzip world");
}

TEST_F(HttpClientTest, ReadTimeoutBoundsEachWaitNotTheWholeTransfer) {
    HttpRequest request = at(loopback_.root() + "/trickle");
    // Lies between the 150 ms pause and the 1.2 s total. A limit on each wait lets the answer
    // through, while a limit on the whole transfer would cut it off.
    request.read_timeout = 700ms;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(http_get(request).body, "xxxxxxxx");
    // Proves that the transfer did outlast the timeout; without this, a quick answer would pass
    // and show nothing.
    EXPECT_GT(std::chrono::steady_clock::now() - begin, request.read_timeout);
}

TEST_F(HttpClientTest, RequestsToTheSameHostShareAConnectionButNoCookieOrHeader) {
    HttpRequest first = at(loopback_.root() + "/port");
    first.cookies = {{"a", "1"}};
    first.headers = {{"X-Probe", "first"}};
    const std::string first_body = http_get(first).body;
    const std::string second_body = http_get(at(loopback_.root() + "/port")).body;
    const auto port = [](const std::string& body) { return body.substr(0, body.find(' ')); };
    EXPECT_EQ(port(first_body), port(second_body));
    EXPECT_EQ(first_body.substr(first_body.find(' ')), " a=1|first");
    // Nothing of the first request may show here, nor the session cookie the server set with its
    // first answer: both fields are empty around the bar.
    EXPECT_EQ(second_body.substr(second_body.find(' ')), " |");
}

TEST_F(HttpClientTest, BodyOverItsCapFailsNamingTheCap) {
    struct Case {
        std::string path;
        std::size_t cap;
        bool fits;
    };
    // The cap itself is still allowed: 1048576 bytes pass and 1048577 fail. The accepted cases are
    // exactly as long as their cap, which is why the check below can compare the body size with
    // it.
    const Case cases[] = {
        {"/large?bytes=1048576", 1024 * 1024, true},
        {"/large?bytes=1048577", 1024 * 1024, false},
        {"/large?bytes=4000000", 1024 * 1024, false},
        {"/gzip", 34, true},  // the cap counts the bytes once the content coding is undone
        {"/gzip", 33, false},
    };
    for (const Case& c : cases) {
        HttpRequest request = at(loopback_.root() + c.path);
        request.max_body = c.cap;
        if (c.fits) {
            EXPECT_EQ(http_get(request).body.size(), c.cap) << c.path;
            continue;
        }
        try {
            http_get(request);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.path << " was accepted over its cap";
        } catch (const HttpError& error) {
            const std::string text = error.what();
            // The message gives the cap of 1048576 bytes as "1 MB" and the cap of 33 as a plain
            // byte count.
            const std::string cap = c.cap == 1024 * 1024 ? "1 MB" : std::to_string(c.cap) + " 字节";
            EXPECT_NE(text.find("回应过大 (127.0.0.1:"), std::string::npos) << text;
            EXPECT_NE(text.find("超过上限 " + cap), std::string::npos) << text;
            // The large bodies consist of x alone, so a run of them in the message would mean that
            // it quotes the body.
            EXPECT_EQ(text.find("xxx"), std::string::npos) << text;
        }
    }
    // A request after the broken-off transfers must still get its own answer, even if connections
    // are kept for reuse.
    EXPECT_EQ(http_get(at(loopback_.root() + "/echo")).body, "ok");
}

TEST_F(HttpClientTest, DeadlineBoundsTheWholeTransferOfADrippingAnswer) {
    HttpRequest request = at(loopback_.root() + "/trickle");
    // Bytes arrive every 150 ms, so no single wait is long. The deadline falls after the second
    // byte, at 300 ms, and before the third, at 450 ms.
    request.deadline = 400ms;
    const auto begin = std::chrono::steady_clock::now();
    try {
        http_get(request);
        FAIL() << "a dripping answer outlived its deadline";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("超过整体时限 400 毫秒"), std::string::npos)
            << error.what();
    }
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // The lower bound rules out a failure for some earlier reason. The upper one, before scaling,
    // is less than the 1.2 s the full answer takes.
    EXPECT_GE(elapsed, 400ms);
    EXPECT_LT(elapsed, fixtures::scaled(1s));
}

TEST_F(HttpClientTest, CookiesThatCouldEndTheHeaderLineAreNotSent) {
    HttpRequest request = at(loopback_.root() + "/echo");
    // A cookie with a carriage return, line feed or NUL in its name or value is dropped whole, and
    // its neighbours are still sent. The strings with a NUL are built with an explicit length, as
    // they would otherwise end at it and become harmless cookies.
    request.cookies = {{"good", "1"},
                       {"crlf", "x\r\nX-Injected: yes"},
                       {"lf", "x\ny"},
                       {std::string("nul\0name", 8), "z"},
                       {"nul", std::string("a\0b", 3)},
                       {"tail", "2"}};
    http_get(request);
    const auto sent = received();
    EXPECT_EQ(sent.count("X-Injected"), 0u);
    ASSERT_EQ(sent.count("Cookie"), 1u);
    EXPECT_EQ(sent.find("Cookie")->second, "good=1; tail=2");

    // When every cookie is dropped, the header is left out altogether and not sent empty.
    request.cookies = {{"only", "bad\r"}};
    http_get(request);
    EXPECT_EQ(received().count("Cookie"), 0u);
}

// Cancels `request` from another thread once `begun` holds and returns how long the request
// took from the cancel to its end.
template <class Condition>
std::chrono::steady_clock::duration cancelled_when(HttpRequest request, Condition begun) {
    // Written by the cancelling thread and read here after the join, which orders the two accesses
    // without a lock.
    std::chrono::steady_clock::time_point cancelled;
    // The thread gets its own copy of the token, and cancelling that copy has to reach the
    // request, so copies must share their state.
    std::thread canceller([cancel = request.cancel, begun, &cancelled] {
        // Cancels even when the wait fails, so that http_get is not left waiting and the join
        // below can finish.
        EXPECT_TRUE(fixtures::wait_until(begun)) << "the request never began";
        cancelled = std::chrono::steady_clock::now();
        cancel.cancel();
    });
    try {
        http_get(request);
        ADD_FAILURE() << "the request was answered";
    } catch (const HttpCancelled& error) {
        EXPECT_NE(std::string(error.what()).find("请求已取消"), std::string::npos) << error.what();
    } catch (const HttpError& error) {
        ADD_FAILURE() << "not a cancel: " << error.what();
    }
    // Taken before the join, so that waiting for the other thread does not count as part of the
    // request's time.
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    return ended - cancelled;
}

TEST(HttpClientCancelTest, CancelEndsARequestThatNeverGetsAnAnswer) {
    // Keeps the request waiting for an answer, so that the cancel is what ends it. A read timeout
    // would surface as another error and be reported as a failure by cancelled_when.
    fixtures::SilentListener silent;
    const auto after_cancel =
        cancelled_when(at(silent.root() + "/feeds"), [&] { return silent.client_waiting(); });
    std::cout << "cancel to return: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(after_cancel).count()
              << " ms\n";
    EXPECT_LT(after_cancel, fixtures::scaled(1s));
}

TEST(HttpClientCancelTest, CancelEndsARequestThatIsStillConnecting) {
    // Here the cancel has to take effect while the connection is still being made, before there is
    // an answer to wait for.
    fixtures::FullListener full;
    const auto after_cancel =
        cancelled_when(at(full.root() + "/feeds"), [&] { return full.client_connecting(); });
    EXPECT_LT(after_cancel, fixtures::scaled(1s));
}

TEST(HttpClientCancelTest, CancelledTokenSendsNothing) {
    fixtures::SilentListener silent;
    HttpRequest request = at(silent.root() + "/feeds");
    // Cancelled before the call, so http_get must throw HttpCancelled even though no cancel
    // arrives while it runs.
    request.cancel.cancel();
    EXPECT_THROW(http_get(request), HttpCancelled);
}

TEST(HttpClientFailureTest, SilentServerEndsInAReadTimeout) {
    fixtures::SilentListener silent;
    // The query value is there to be looked for below: the error must name the host but not repeat
    // the query.
    HttpRequest request = at(silent.root() + "/feeds?g_tk=12345");
    request.read_timeout = 300ms;
    const auto begin = std::chrono::steady_clock::now();
    try {
        http_get(request);
        FAIL() << "a silent server gave a response";
    } catch (const HttpError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("读取超时"), std::string::npos) << text;
        EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
        EXPECT_EQ(text.find("12345"), std::string::npos) << text;
    }
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // The request must wait out its 300 ms. The upper bound is loose and only shows that the
    // timeout given here was the one in force.
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 5s);
}

TEST(HttpClientFailureTest, RefusedConnectionNamesTheHostButNotTheQueryOrCookies) {
    // The port has no listener, so the connection is refused and the request fails before any
    // response.
    const std::string root = "http://127.0.0.1:" + std::to_string(fixtures::closed_port());
    HttpRequest request = at(root + "/check_sig?ptsigx=secret-signature&uin=o0012345");
    request.cookies = {{"qrsig", "secret-cookie"}};
    try {
        http_get(request);
        FAIL() << "a closed port gave a response";
    } catch (const HttpError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("连接失败 (127.0.0.1:"), std::string::npos) << text;
        // The first word occurs in both the signature and the cookie value, so it covers the two
        // at once. The others stand for the path and the account number in the query.
        for (const char* secret : {"secret", "check_sig", "12345"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace kelpmoor
