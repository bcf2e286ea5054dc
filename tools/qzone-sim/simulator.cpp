/*
 * Runs a local HTTP server in place of the login, feed, quote, nickname, announcement and picture
 * services, and records where requests differ from the expected ones. A session passes through
 * several handlers: the QR fetch registers a signature, polling turns it into a login, the
 * completion gives that login its user cookies, and the feed accepts the cookies of a completed
 * login. Handlers run on server threads and share their records under one mutex. Routes are
 * registered on construction, start() binds before it listens, and stop() releases stalled answers
 * before it joins the thread.
 */
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "expected_requests.h"
#include "faults.h"
#include "feed_generator.h"
#include "images.h"
#include "model/date_time.h"
#include "qzone_sim.h"
#include "request_checks.h"
#include "service/http_client.h"
#include "service/token_hash.h"
#include "service_texts.h"

namespace kelpmoor::sim {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kTokenLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-_";
constexpr const char* kScriptType = "application/javascript";
constexpr const char* kLoginSuccessPath = "/qzone/v5/loginsucc.html";
constexpr const char* kRedirectLoopPath = "/redirect-loop";

// The attributes go out with Set-Cookie but take no part in later comparisons, since a client
// sends back just name and value.
struct Cookie {
    std::string name;
    std::string value;
    std::string attributes;  // "Path=/; Domain=qq.com"
};

// Gives the form that cookie_problems() expects; a later cookie of the same name would replace an
// earlier one.
std::map<std::string, std::string> as_map(const std::vector<Cookie>& cookies) {
    std::map<std::string, std::string> map;
    for (const Cookie& cookie : cookies) map[cookie.name] = cookie.value;
    return map;
}

// Accepts a number in its one plain spelling: "0" and "25" pass, while "", "007", "+5", "5a" and a
// number too large for size_t give nullopt.
std::optional<std::size_t> decimal(std::string_view text) {
    std::size_t number = 0;
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops quietly at the first character that is no digit, so the end has to be
    // compared as well.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

double unix_seconds_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Holds the server and the state its handlers share. The routes capture `this`, so the object has
// to stay at one address, which the owning pointer of Simulator provides.
struct Simulator::Impl {
    // Created by the first successful poll of a QR code. `user_cookies` stays empty until the
    // completion fills it, and `completed` then bars a second use of the signature.
    struct Login {
        std::string signature;
        std::vector<Cookie> poll_cookies;  // set by the success answer, sent back on completion
        std::vector<Cookie> user_cookies;  // set by the completion, sent back on feed requests
        bool completed = false;
    };
    struct QrCode {
        int polls = 0;
        // An index survives the growth of `logins`, where a pointer or reference would be left
        // dangling.
        std::optional<std::size_t> login;  // index into `logins` once it succeeded
    };

    // The seed is read from the member because `opts` has been moved from by then. This relies on
    // `options` being declared before `random`.
    explicit Impl(SimOptions opts) : options(std::move(opts)), random(options.seed) {
        feed.total_items = options.feed_items;
        feed.seed = options.seed;
        feed.login_uin = options.login_uin;
        feed.login_name = options.nickname;
        if (options.feed_dated_now) feed.now = local_now();
        feed.clock_times = options.feed_clock_times;
    }

    SimOptions options;
    FeedOptions feed;  // picture_root is set once the port is known
    // Atomic because add_items_on_top() may raise it without the mutex while feed requests are
    // being answered.
    std::atomic<std::size_t> added_on_top{0};
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the members from here down to `page_report`. It is not recursive, so code that holds
    // it must not call a function that locks it again.
    mutable std::mutex mutex;
    std::mt19937_64 random;
    std::vector<std::string> violations;
    std::vector<std::string> request_log;
    // The transparent comparison lets request_count() look up a string_view without building a
    // string.
    std::map<std::string, std::size_t, std::less<>> request_counts;
    std::set<std::pair<std::string, int>> client_ends;  // address and port of each connection
    // Grows in the order of issue and keeps repeats, so a cookie handed out again by a later poll
    // appears again.
    std::vector<std::pair<std::string, std::string>> issued;
    std::map<std::string, QrCode> codes;  // by QR signature
    std::vector<Login> logins;
    std::size_t quote_turn = 0;
    // Numbers the requests of each endpoint separately; fault rules are looked up by this number.
    std::map<Endpoint, std::size_t> endpoint_requests;
    FeedPageReport page_report;
    // Ends the waiting of stalled pictures and is also handed to apply_fault().
    std::atomic<bool> stopping{false};

    // Stalled answers wait here until the simulator stops.
    std::mutex stall_mutex;
    std::condition_variable stall_ended;

    std::string root() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string prefixed_uin() const { return "o0" + options.login_uin; }

    // Callers hold `mutex`.
    std::string random_text(std::string_view alphabet, std::size_t length) {
        // Both bounds of the distribution are inclusive, hence the minus one; the alphabet must
        // not be empty.
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        std::string text(length, ' ');
        for (char& c : text) c = alphabet[pick(random)];
        return text;
    }

    // Needs `mutex` held, since it appends to `issued`. The response headers are a multimap, so
    // several Set-Cookie lines stand side by side.
    void set_cookies(httplib::Response& response, const std::vector<Cookie>& cookies) {
        for (const Cookie& cookie : cookies) {
            response.headers.emplace("Set-Cookie",
                                     cookie.name + "=" + cookie.value + "; " + cookie.attributes);
            issued.emplace_back(cookie.name, cookie.value);
        }
    }

    // Needs `mutex` held as well. The prefix names the request, as in "poll: unknown qrsig".
    void report(std::string_view what, const std::vector<std::string>& problems) {
        for (const std::string& problem : problems) {
            violations.push_back(std::string(what) + ": " + problem);
        }
    }

    // Problems common to requests that carry neither the browser header set nor cookies.
    static std::vector<std::string> plain_request_problems(const httplib::Request& request) {
        std::vector<std::string> problems;
        for (const std::string& header : stray_browser_headers(request)) {
            problems.push_back("carries the browser header " + header);
        }
        for (const auto& [name, value] : request_cookies(request)) {
            problems.push_back("carries the cookie " + name);
        }
        return problems;
    }

    // Problems found here are recorded but do not change the answer: the client gets its code, or
    // the configured failure, either way.
    void qr_fetch(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems = plain_request_problems(request);
        if (raw_query(request) != expected::kQrFetchQuery) {
            problems.push_back("query is \"" + std::string(raw_query(request)) + "\"");
        }
        std::string payload;
        {
            std::lock_guard lock(mutex);
            report("QR fetch", problems);
            std::string qrsig = random_text(kTokenLetters, 64);
            // The key inside the picture is drawn separately from the signature, which reaches the
            // client through the cookie alone.
            payload = root() + "/qrlogin?k=" + random_text(kHexDigits, 32);
            if (options.qr_fetch_status != 200) {
                // The signature of a failed fetch is never valid: a client that keeps it is caught
                // by its next poll.
                set_cookies(response, {{"qrsig", qrsig, "Path=/; Domain=ptlogin2.qq.com"}});
                response.status = options.qr_fetch_status;
                response.set_content(std::string(texts::kServerError), "text/html; charset=utf-8");
                return;
            }
            // Registers the signature with no polls counted; poll() answers a signature that is
            // not in this map as expired.
            codes.emplace(qrsig, QrCode{});
            set_cookies(response, {{"qrsig", qrsig, "Path=/; Domain=ptlogin2.qq.com"}});
        }
        // The picture is drawn after the lock is released, so other requests need not wait for it.
        response.set_content(qr_png(payload), "image/png");
    }

    // Needs `mutex` held for the random source. The values are drawn in the order of this list, so
    // reordering it changes what a given seed produces.
    std::vector<Cookie> new_poll_cookies() {
        const std::string uin = prefixed_uin();
        return {
            {"uin", uin, "Path=/; Domain=qq.com"},
            {"superuin", uin, "Path=/; Domain=ptlogin2.qq.com"},
            {"supertoken", random_text("0123456789", 10), "Path=/; Domain=ptlogin2.qq.com"},
            {"superkey", random_text(kTokenLetters, 44),
             "Path=/; Domain=ptlogin2.qq.com; HttpOnly"},
            {"pt_recent_uins", random_text(kHexDigits, 64),
             "Path=/; Domain=ptlogin2.qq.com; HttpOnly"},
            {"pt_guid_sig", random_text(kHexDigits, 64),
             "Path=/; Domain=ptlogin2.qq.com; Max-Age=2592000"},
        };
    }

    // The address carries the plain `login_uin`, whereas completion() demands the prefixed form
    // found in the uin cookie. A client that follows the address unchanged is therefore reported.
    std::string completion_address(const Login& login) const {
        if (options.success_without_ptsigx) {
            return root() + "/check_sig?pttype=1&uin=" + options.login_uin +
                   "&service=ptqrlogin&nodirect=0&s_url=" +
                   std::string(expected::kEncodedLoginSuccess) +
                   std::string(expected::kCompletionTail);
        }
        return root() + "/check_sig?pttype=1&uin=" + options.login_uin +
               std::string(expected::kCompletionMiddle) + login.signature +
               "&s_url=" + std::string(expected::kEncodedLoginSuccess) +
               std::string(expected::kCompletionTail);
    }

    // Sorts problems by weight. Wrong cookies, a query that does not fit, a wrong token or an
    // unknown signature are answered as expired, while a stray browser header or a bad time is
    // recorded and the poll goes on.
    void poll(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems;
        for (const std::string& header : stray_browser_headers(request)) {
            problems.push_back("carries the browser header " + header);
        }
        const CookieList cookies = request_cookies(request);
        std::optional<std::string> qrsig;
        for (const auto& [name, value] : cookies) {
            // Takes the first qrsig; a second one is reported by cookie_problems() as sent more
            // than once.
            if (name == "qrsig" && !qrsig) qrsig = value;
        }
        // The expected value is the one just received, so this tests that qrsig is present, single
        // and alone. Whether the value is known is decided by the lookup in `codes`. Without the
        // cookie the name is still expected and gets reported as missing.
        auto cookie_issues = cookie_problems(cookies, {{"qrsig", qrsig.value_or("")}});
        problems.insert(problems.end(), cookie_issues.begin(), cookie_issues.end());
        bool accepted = cookie_issues.empty();

        const QueryMatch match =
            match_query(raw_query(request),
                        {fixed("u1=" + std::string(expected::kEncodedLoginSuccess) + "&ptqrtoken="),
                         value("ptqrtoken"), fixed(std::string(expected::kPollMiddle)),
                         value("time"), fixed(std::string(expected::kPollTail))});
        if (!match.problem.empty()) {
            problems.push_back("query: " + match.problem);
            accepted = false;
        } else {
            // Recomputed from the cookie that came with this same request, so a token kept from an
            // earlier QR code is noticed.
            const std::string token = std::to_string(ptqrToken(qrsig.value_or("")));
            if (match.values[0] != token) {
                problems.push_back("ptqrtoken " + match.values[0] +
                                   " is not the hash of the qrsig cookie (" + token + ")");
                accepted = false;
            }
            // `accepted` is left as it is: a wrong time is a violation but does not fail the poll.
            std::string time_issue = time_problem(match.values[1], unix_seconds_now());
            if (!time_issue.empty()) problems.push_back("action " + time_issue);
        }

        response.headers.emplace("Content-Type", kScriptType);
        std::lock_guard lock(mutex);
        auto code = qrsig ? codes.find(*qrsig) : codes.end();
        if (qrsig && code == codes.end()) problems.push_back("unknown qrsig");
        report("poll", problems);
        // Returns before the counter is raised, so a rejected poll does not bring the code closer
        // to its outcome.
        if (!accepted || code == codes.end()) {
            response.body = texts::kExpired;
            return;
        }
        QrCode& state = code->second;
        const int poll_number = ++state.polls;
        if (poll_number <= options.polls_before_outcome) {
            // The first half is rounded up. With polls_before_outcome at 3 the limit is (3 + 1) /
            // 2 = 2: polls 1 and 2 read as not expired, poll 3 as confirming, and poll 4 gets the
            // outcome. With 0 the first poll already gets it.
            bool first_half = poll_number <= (options.polls_before_outcome + 1) / 2;
            response.body = first_half ? texts::kNotExpired : texts::kConfirming;
            return;
        }
        switch (options.outcome) {
            case QrOutcome::expired:
                response.body = texts::kExpired;
                return;
            case QrOutcome::refused:
                response.body = texts::kRefused;
                return;
            case QrOutcome::success:
                break;
        }
        // One code yields one login. Further successful polls repeat the same signature and
        // cookies instead of drawing new ones.
        if (!state.login) {
            Login login;
            if (!options.success_empty_ptsigx) login.signature = random_text(kHexDigits, 96);
            login.poll_cookies = new_poll_cookies();
            logins.push_back(std::move(login));
            state.login = logins.size() - 1;
        }
        // This reference is taken after the push_back above, which may move the elements of
        // `logins`.
        const Login& login = logins[*state.login];
        set_cookies(response, login.poll_cookies);
        response.body = texts::login_success(completion_address(login), options.nickname);
    }

    // Checks the query, the signature and the cookies, then turns the login into a session. Stray
    // browser headers are kept in a list of their own because they are reported without failing
    // the login; an entry in `problems` does fail it.
    void completion(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> header_problems;
        for (const std::string& header : stray_browser_headers(request)) {
            header_problems.push_back("carries the browser header " + header);
        }
        const QueryMatch match = match_query(
            raw_query(request), {fixed("pttype=1&uin="), value("uin"),
                                 fixed(std::string(expected::kCompletionMiddle)), value("ptsigx"),
                                 fixed("&s_url=" + std::string(expected::kEncodedLoginSuccess) +
                                       std::string(expected::kCompletionTail))});

        // Held to the end, so two completions with one signature cannot both find it unused. It
        // also keeps the pointer into `logins` valid, as another thread cannot append meanwhile.
        std::lock_guard lock(mutex);
        std::vector<std::string> problems;
        Login* login = nullptr;
        if (!match.problem.empty()) {
            problems.push_back("query: " + match.problem);
        } else {
            if (match.values[0] != prefixed_uin()) {
                problems.push_back("uin is \"" + match.values[0] + "\", expected the raw cookie");
            }
            for (Login& candidate : logins) {
                if (candidate.signature == match.values[1]) login = &candidate;
            }
            if (!login) {
                problems.push_back("unknown login signature");
            } else if (login->completed) {
                problems.push_back("the login was already completed with this signature");
            } else {
                // The set must match exactly: the poll's cookies with the values issued for this
                // login. A qrsig carried over from the QR fetch counts as unexpected.
                auto cookie_issues =
                    cookie_problems(request_cookies(request), as_map(login->poll_cookies));
                problems.insert(problems.end(), cookie_issues.begin(), cookie_issues.end());
            }
        }
        report("completion", header_problems);
        report("completion", problems);
        // Past this point `login` is not null, because both ways of leaving it null add a problem.
        // A failed attempt leaves the login uncompleted, so a corrected request can still succeed.
        if (!problems.empty()) {
            response.set_content(std::string(texts::kLoginFailed), "text/html; charset=utf-8");
            return;
        }
        const std::string uin = prefixed_uin();
        // Stored as well as sent, since feed_page() later compares a request's cookies with
        // exactly this list.
        login->user_cookies = {
            {"uin", uin, "Path=/; Domain=qzone.qq.com"},
            {"skey", "@" + random_text(kTokenLetters, 9), "Path=/; Domain=qq.com"},
            {"p_skey", random_text(kTokenLetters, 44), "Path=/; Domain=qzone.qq.com"},
            {"p_uin", uin, "Path=/; Domain=qzone.qq.com"},
            {"pt4_token", random_text(kTokenLetters, 44), "Path=/; Domain=qzone.qq.com"},
            {"pt2gguin", uin, "Path=/; Domain=qq.com"},
        };
        login->completed = true;
        set_cookies(response, login->user_cookies);
        response.status = 302;
        // The client is meant to read the cookies from this answer and stop: the target's handler
        // records a violation when it is requested.
        response.set_header("Location", root() + kLoginSuccessPath + "?para=izone");
        response.set_content("<html><body>302 Found</body></html>", "text/html; charset=utf-8");
    }

    // Answers a page of the feed once the session holds. Differences in the browser headers are
    // recorded but do not reject the request; a problem with cookies, query, numbers or token
    // does.
    void feed_page(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems = browser_header_problems(request);
        // The values come out by position: 0 is uin, 1 offset, 2 count, and 3 and 4 are the two
        // copies of g_tk. The indexes used below depend on this order.
        const QueryMatch match = match_query(
            raw_query(request),
            {fixed("uin="), value("uin"),
             fixed("&begin_time=&end_time=&getappnotification=1&getnotifi=1&has_get_key=0&offset="),
             value("offset"), fixed("&set=0&count="), value("count"),
             fixed("&useutf8=1&outputhtmlfeed=1&scope=1&format=jsonp&g_tk="), value("g_tk"),
             fixed("&g_tk="), value("g_tk")});
        const CookieList cookies = request_cookies(request);
        std::optional<std::size_t> offset;
        std::optional<std::size_t> count;
        bool session_ok = false;
        {
            std::lock_guard lock(mutex);
            std::vector<std::string> session_problems;
            const Login* login = nullptr;
            for (const auto& [name, value] : cookies) {
                if (name != "p_skey") continue;
                for (const Login& candidate : logins) {
                    // Logins that were not completed are skipped, since they hold no user cookies
                    // yet.
                    if (candidate.completed && as_map(candidate.user_cookies)["p_skey"] == value) {
                        login = &candidate;
                    }
                }
            }
            if (!login) {
                session_problems.push_back("no p_skey cookie of a completed login");
            } else {
                // Once p_skey has picked the login, the remaining cookies must belong to that same
                // login, so a mix of two sessions is reported.
                session_problems = cookie_problems(cookies, as_map(login->user_cookies));
            }
            if (!match.problem.empty()) {
                session_problems.push_back("query: " + match.problem);
            } else {
                offset = decimal(match.values[1]);
                count = decimal(match.values[2]);
                if (!offset) session_problems.push_back("offset \"" + match.values[1] + "\"");
                if (!count) session_problems.push_back("count \"" + match.values[2] + "\"");
                if (match.values[0] != options.login_uin) {
                    session_problems.push_back("uin is \"" + match.values[0] + "\", expected " +
                                               options.login_uin);
                }
                if (match.values[3] != match.values[4]) {
                    session_problems.push_back("the two g_tk values differ");
                }
                // The token can be checked only against a known p_skey; without a login the
                // problem is already noted above.
                if (login) {
                    const std::string token =
                        std::to_string(bkn(as_map(login->user_cookies)["p_skey"]));
                    if (match.values[3] != token) {
                        session_problems.push_back("g_tk " + match.values[3] +
                                                   " is not the hash of p_skey (" + token + ")");
                    }
                }
            }
            // An empty list implies that the query fitted and both numbers were parsed, which is
            // what lets `offset` and `count` be dereferenced below.
            session_ok = session_problems.empty();
            problems.insert(problems.end(), session_problems.begin(), session_problems.end());
            report("feed", problems);
        }
        // The configured failure comes first, so it hides a rejected session from the client,
        // though the violations are still recorded.
        if (options.feed_fails) {
            response.status = 500;
            response.set_content(std::string(texts::kServerError), "text/html; charset=utf-8");
        } else if (!session_ok) {
            response.set_content(std::string(texts::kFeedRejected),
                                 "application/javascript; charset=utf-8");
        } else {
            // Works on a copy, so the current number of added items goes in without writing to
            // `feed`, which other threads read.
            FeedOptions shown = feed;
            shown.added_on_top = added_on_top.load();
            response.set_content(generate_feed_page(shown, *offset, *count),
                                 "application/javascript; charset=utf-8");
        }
    }

    // A request with problems still gets its answer; the options alone choose between the nickname
    // and the not-found body.
    void nickname(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems = plain_request_problems(request);
        const QueryMatch match = match_query(raw_query(request), {fixed("qq="), value("qq")});
        if (!match.problem.empty()) {
            problems.push_back("query: " + match.problem);
        } else if (match.values[0] != options.login_uin) {
            problems.push_back("qq is \"" + match.values[0] + "\", expected " + options.login_uin);
        }
        {
            std::lock_guard lock(mutex);
            report("nickname", problems);
        }
        response.set_content(options.nickname_without_data ? texts::nickname_not_found_json()
                                                           : texts::nickname_json(options.nickname),
                             "application/json; charset=utf-8");
    }

    void quote(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems = browser_header_problems(request);
        for (const auto& [name, value] : request_cookies(request)) {
            problems.push_back("carries the cookie " + name);
        }
        if (request.target != "/") problems.push_back("target is \"" + request.target + "\"");
        std::size_t turn = 0;
        {
            std::lock_guard lock(mutex);
            report("quote", problems);
            // The turn advances before the failure options are looked at, so failed answers use up
            // a turn as well.
            turn = quote_turn++;
        }
        if (options.quote_fails) {
            response.status = 500;
            response.set_content(std::string(texts::kServerError), "text/html; charset=utf-8");
        } else if (options.quote_not_json) {
            response.set_content(std::string(texts::kNotJson), "application/json; charset=utf-8");
        } else {
            response.set_content(texts::quote_json(turn), "application/json; charset=utf-8");
        }
    }

    void announcement(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems = plain_request_problems(request);
        {
            std::lock_guard lock(mutex);
            report("announcement", problems);
        }
        // A text from the options is sent as it is; otherwise the built-in one is made with links
        // to this server.
        const std::string text =
            options.announcement.empty() ? texts::announcement(root()) : options.announcement;
        response.set_content(text, "text/plain; charset=utf-8");
    }

    void avatar(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems = plain_request_problems(request);
        const QueryMatch match =
            match_query(raw_query(request), {fixed("b=qq&nk="), value("nk"), fixed("&s=100")});
        if (!match.problem.empty()) problems.push_back("query: " + match.problem);
        {
            std::lock_guard lock(mutex);
            report("avatar", problems);
        }
        response.set_content(picture_png(request.target, 100, 100), "image/png");
    }

    // The feed's picture addresses; a client shows and saves them in their small form.
    void picture(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> problems = plain_request_problems(request);
        const std::string_view path = raw_path(request);
        if (path.find("/m&ek=1&kp=1") != std::string_view::npos ||
            path.find("!/m/") != std::string_view::npos) {
            problems.push_back("the large form of a picture address was requested");
        }
        {
            std::lock_guard lock(mutex);
            report("picture", problems);
        }
        if (options.picture_status != 200) {
            response.status = options.picture_status;
            response.set_content("<html><body>error</body></html>", "text/html; charset=utf-8");
        } else if (options.pictures_stall) {
            // Holds the answer until the simulator stops or the client goes away, so that
            // abandoned transfers do not use up the server's threads.
            response.set_content_provider(
                4096, "image/png", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                    // A mutex of its own keeps a stalled picture from blocking the handlers that
                    // need `mutex`.
                    std::unique_lock lock(stall_mutex);
                    while (!stopping && sink.is_writable()) {
                        // The short timeout is needed because a client that goes away does not
                        // signal the condition; the loop has to look at the sink again by itself.
                        stall_ended.wait_for(lock, std::chrono::milliseconds(20));
                    }
                    // Returning false makes httplib abandon the transfer, so the promised 4096
                    // bytes are not sent.
                    return false;
                });
        } else if (options.mixed_picture_formats) {
            // Labelled as the addresses suggest, whatever the bytes are, as the service does.
            response.set_content(picture_of_kind(picture_kind_of(path), path), "image/jpeg");
        } else {
            // The Content-Type follows the bytes here: PNG below /avatar/, JPEG for the other
            // picture paths.
            if (path.starts_with("/avatar/")) {
                response.set_content(picture_png(path, 240, 180), "image/png");
            } else {
                response.set_content(picture_jpeg(path, 240, 180), "image/jpeg");
            }
        }
    }

    void unexpected(const httplib::Request& request, httplib::Response& response,
                    std::string_view why) {
        {
            std::lock_guard lock(mutex);
            violations.push_back(std::string(why) + ": " + request.method + " " + request.target);
        }
        response.status = 404;
        response.set_content("<html><body>404 Not Found</body></html>", "text/html; charset=utf-8");
    }

    // Logs the request, waits the configured latency, answers through `handler`, then spoils the
    // answer when a fault rule covers this request of `endpoint`.
    template <typename Handler>
    httplib::Server::Handler route(Handler handler, std::optional<Endpoint> endpoint = {}) {
        // Captures the handler and endpoint by value because the returned function lives on in the
        // server after route() has returned.
        return [this, handler, endpoint](const httplib::Request& request,
                                         httplib::Response& response) {
            std::optional<Endpoint> target = endpoint;
            // A feed request for 10 items is numbered as a probe, so it neither uses up a fault
            // meant for feed pages nor enters the page report.
            if (target == Endpoint::feed_page && request.get_param_value("count") == "10") {
                target = Endpoint::probe;
            }
            std::optional<Fault> fault;
            {
                // The request is logged before it is answered, so one that fails later still
                // counts. The lock ends with this block because the handlers take the same mutex
                // and the latency must not hold up other requests.
                std::lock_guard lock(mutex);
                request_log.push_back(request.method + " " + request.target);
                ++request_counts[std::string(raw_path(request))];
                if (target)
                    fault = fault_for(options.faults, *target, ++endpoint_requests[*target]);
                client_ends.emplace(request.remote_addr, request.remote_port);
            }
            if (options.latency.count() > 0) std::this_thread::sleep_for(options.latency);
            (this->*handler)(request, response);
            // Runs before the fault is applied, as that may replace the body. The fault's effect
            // is taken into account through carries_sound_page() instead.
            if (target == Endpoint::feed_page) record_feed_page(request, response, fault);
            if (fault) {
                apply_fault(*fault, request, response,
                            {feed, stopping, options.stall_for, root() + kRedirectLoopPath});
            }
        };
    }

    // Notes which offsets were asked for, and which offsets and items went out on a sound page, so
    // that a test can compare a client's result with what it was really given.
    void record_feed_page(const httplib::Request& request, const httplib::Response& response,
                          std::optional<Fault> fault) {
        std::size_t offset = 0;
        std::size_t count = 0;
        try {
            offset = std::stoull(request.get_param_value("offset"));
            count = std::stoull(request.get_param_value("count"));
        } catch (const std::exception&) {
            // An offset or count that cannot be read as a number leaves the report untouched.
            return;
        }
        // The server fills in 200 after the handler when the handler set no status.
        const bool status_ok = response.status == 200 || response.status == -1;
        // The prefix also tells a page from a rejection sent with status 200: the rejected body
        // begins with a quoted "code" and so does not match.
        const bool sound = status_ok && response.body.starts_with("_Callback({code:0,") &&
                           carries_sound_page(fault);
        std::lock_guard lock(mutex);
        // Recorded even when the page is not sound, so a page that was requested but not delivered
        // shows up as the difference between the two sets.
        page_report.requested_offsets.insert(offset);
        if (!sound) return;
        page_report.served_offsets.insert(offset);
        // Under this fault the client receives the items from 0 on, whatever offset it asked for,
        // and those are the ones to record.
        const std::size_t first = fault == Fault::repeat_first_page ? 0 : offset;
        const std::size_t length = feed.total_items + added_on_top.load();
        // With 25 items, offset 20 and count 10 this records 20 to 24. Comparing `item - first`
        // with `count` avoids the sum first + count, which could overflow for a huge count.
        for (std::size_t item = first; item < length && item - first < count; ++item) {
            page_report.served_items.insert(item);
        }
    }

    // The server tries the patterns in the order of registration, so the catch-all has to stay
    // last. They are regular expressions matched against the whole path, hence the escaped dots.
    void register_routes() {
        using Self = Impl;
        server.Get("/ptqrshow", route(&Self::qr_fetch, Endpoint::qr_fetch));
        server.Get("/ptqrlogin", route(&Self::poll, Endpoint::poll));
        server.Get("/check_sig", route(&Self::completion, Endpoint::completion));
        server.Get(R"(/proxy/domain/ic2\.qzone\.qq\.com/cgi-bin/feeds/feeds2_html_pav_all)",
                   route(&Self::feed_page, Endpoint::feed_page));
        server.Get("/api/qqnick", route(&Self::nickname, Endpoint::nickname));
        server.Get("/", route(&Self::quote, Endpoint::quote));
        server.Get(R"(/kelpmoor/kelpmoor/main/announcement\.md)", route(&Self::announcement));
        server.Get("/g", route(&Self::avatar));
        server.Get("/(pic|psc|img|avatar)/.+", route(&Self::picture, Endpoint::picture));
        server.Get(R"(/qzone/v5/loginsucc\.html)", route(&Self::followed_redirect));
        server.Get(R"(/kelpmoor/kelpmoor|/[0-9]+/)", route(&Self::browser_page));
        server.Get(kRedirectLoopPath, route(&Self::redirect_loop));
        server.Get(".*", route(&Self::unknown));
        // An exception thrown by a handler becomes a violation and a 500 answer. Unwinding has
        // released the handler's lock by then, so taking the mutex here does not deadlock.
        server.set_exception_handler([this](const httplib::Request& request,
                                            httplib::Response& response,
                                            const std::exception_ptr& error) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            std::lock_guard lock(mutex);
            violations.push_back("simulator failed on " + request.target + ": " + what);
            response.status = 500;
        });
        // In seconds; it bounds how long an idle connection can delay stop().
        server.set_keep_alive_timeout(1);
        server.set_keep_alive_max_count(100);
        // Headers and body leave in separate writes; on a kept connection Nagle's algorithm
        // would hold the body back until the client's delayed acknowledgement.
        server.set_tcp_nodelay(true);
    }

    // Status and body are set after unexpected(), which records the violation but also fills in a
    // 404 answer.
    void followed_redirect(const httplib::Request& request, httplib::Response& response) {
        unexpected(request, response, "the completion's redirect was followed");
        response.status = 200;
        response.set_content("<html><body>登录成功</body></html>", "text/html; charset=utf-8");
    }

    // Pages that only the system browser opens: the maker's page and profile pages.
    void browser_page(const httplib::Request& request, httplib::Response& response) {
        response.set_content(
            "<html><head><meta charset=\"utf-8\"><title>Kelpmoor</title></head>"
            "<body><h1>" +
                request.path + "</h1><p>本地模拟页面</p></body></html>",
            "text/html; charset=utf-8");
    }

    // Where the redirect-loop fault sends a client: back here, for as long as it follows.
    void redirect_loop(const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", root() + kRedirectLoopPath);
        response.set_content("<html><body>302 Found</body></html>", "text/html; charset=utf-8");
    }

    void unknown(const httplib::Request& request, httplib::Response& response) {
        unexpected(request, response, "unexpected request");
    }
};

// The routes are in place before start() can be called, so no request meets a half-filled table.
Simulator::Simulator(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->register_routes();
}

// Destroying a std::thread that is still joinable ends the program, so the server is stopped here
// if the owner has not done it.
Simulator::~Simulator() {
    stop();
}

// Returns once the server is accepting requests, and throws if the port cannot be bound. A second
// call while it runs does nothing.
void Simulator::start() {
    if (impl_->thread.joinable()) return;
    Impl& impl = *impl_;
    // Port 0 lets the system pick a free port, whose number is then read from port().
    if (impl.options.port == 0) {
        impl.port = impl.server.bind_to_any_port("127.0.0.1");
    } else if (impl.server.bind_to_port("127.0.0.1", impl.options.port)) {
        impl.port = impl.options.port;
    } else {
        impl.port = -1;
    }
    if (impl.port <= 0) {
        throw std::runtime_error("the simulator cannot listen on 127.0.0.1:" +
                                 std::to_string(impl.options.port));
    }
    // Needs the bound port, and has to come before the thread starts because handlers read `feed`
    // without a lock.
    impl.feed.picture_root = impl.root();
    // The reference stays valid for the thread's whole life, since the destructor joins the thread
    // before `impl_` is released.
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    while (!impl.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Simulator::stop() {
    // Makes a repeated call harmless, as well as a call without a successful start.
    if (!impl_->thread.joinable()) return;
    {
        // Setting the flag under the lock closes the gap between a waiter's check and its wait, in
        // which the notification would go unnoticed.
        std::lock_guard lock(impl_->stall_mutex);
        impl_->stopping = true;
    }
    impl_->stall_ended.notify_all();
    // The server waits out the keep-alive time of every open connection before it stops, so an
    // in-process client's kept connections are closed first.
    close_kept_connections();
    impl_->server.stop();
    // After the join the listening thread has ended, and a second stop() returns at the check
    // above.
    impl_->thread.join();
}

// Gives 0 until start() has bound a port, so root() is usable only after that.
int Simulator::port() const {
    return impl_->port;
}

std::string Simulator::root() const {
    return impl_->root();
}

// Returns a copy, because handlers may append to the list as soon as the lock is released.
std::vector<std::string> Simulator::violations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->violations;
}

// Expects the path without its query, the form in which route() counts it. A path not yet
// requested gives 0.
std::size_t Simulator::request_count(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->request_counts.find(path);
    return found == impl_->request_counts.end() ? 0 : found->second;
}

// Counts distinct pairs of client address and port, so several requests over one kept connection
// count once.
std::size_t Simulator::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->client_ends.size();
}

std::vector<std::string> Simulator::request_log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->request_log;
}

std::map<std::string, std::string> Simulator::issued_cookies() const {
    std::lock_guard lock(impl_->mutex);
    std::map<std::string, std::string> latest;
    // Runs in the order of issue, so the last value of a name wins. The domain is not considered:
    // the uin set by the completion replaces the one set by the poll.
    for (const auto& [name, value] : impl_->issued) latest[name] = value;
    return latest;
}

FeedPageReport Simulator::feed_page_report() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->page_report;
}

// Takes effect from the next feed page generated, even between two pages of one client's run.
void Simulator::add_items_on_top(std::size_t count) {
    impl_->added_on_top += count;
}

// Unlike issued_cookies(), keeps replaced and repeated values, including the qrsig of a failed QR
// fetch.
std::vector<std::pair<std::string, std::string>> Simulator::issued_cookie_history() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->issued;
}

}  // namespace kelpmoor::sim
