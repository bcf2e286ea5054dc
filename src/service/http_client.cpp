#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include "service/header_fields.h"

namespace kelpmoor {
namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpError("网络库初始化失败");
        }
    });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// "host:port" of an address, for error texts that must not repeat the path or the query.
std::string host_and_port(std::string_view url) {
    std::string_view scheme = "http";
    if (const auto colon = url.find("://"); colon != std::string_view::npos) {
        scheme = url.substr(0, colon);
        url.remove_prefix(colon + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    const bool bracketed = url.starts_with('[');
    const auto port_colon = url.rfind(':');
    if (port_colon != std::string_view::npos && (!bracketed || url[port_colon - 1] == ']')) {
        return std::string(url);
    }
    return std::string(url) + (ascii_lower(scheme) == "https" ? ":443" : ":80");
}

// Why a transfer was ended from this side.
enum class Stop { none, cancelled, deadline, idle, over_cap, headers_over_cap };

// Bytes of header lines one response may send, whatever the body's cap.
constexpr std::size_t kHeaderCap = 1024 * 1024;

struct Transfer {
    explicit Transfer(const HttpRequest& request) : request(request) {}

    const HttpRequest& request;
    HttpResponse response;
    std::size_t header_bytes = 0;  // of the current response
    bool connected = false;
    Clock::time_point last_activity = Clock::now();
    Stop stop = Stop::none;

    // Ends the transfer from inside a libcurl callback; the caller returns 0 to libcurl.
    std::size_t abort(Stop reason) {
        stop = reason;
        response.body = std::string();  // an aborted answer is not kept
        return 0;
    }

    std::size_t on_body(std::string_view data) {
        if (request.cancel.cancelled()) return abort(Stop::cancelled);
        if (data.size() > request.max_body - response.body.size()) return abort(Stop::over_cap);
        last_activity = Clock::now();
        response.body.append(data);
        return data.size();
    }

    std::size_t on_header(std::string_view line) {
        if (request.cancel.cancelled()) return abort(Stop::cancelled);
        last_activity = Clock::now();
        if (starts_with_nocase(line, "http/")) {
            // A new response begins: keep nothing of a redirect that led here.
            response.cookies.clear();
            response.charset.clear();
            response.retry_after.reset();
            response.body.clear();
            header_bytes = 0;
        }
        header_bytes += line.size();
        if (header_bytes > kHeaderCap) return abort(Stop::headers_over_cap);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return line.size();
        const std::string name = ascii_lower(trim_field(line.substr(0, colon)));
        const std::string_view value = trim_field(line.substr(colon + 1));
        if (name == "set-cookie") {
            apply_set_cookie(value, response.cookies);
        } else if (name == "content-type") {
            response.charset = content_type_charset(value);
        } else if (name == "retry-after") {
            response.retry_after = retry_after_seconds(value);
        }
        return line.size();
    }

    // Checked between waits: a cancel, the whole-transfer deadline, and, once connected, the
    // idle time-out that no byte of header or body has reset.
    Stop due(Clock::time_point now, Clock::time_point deadline) const {
        if (request.cancel.cancelled()) return Stop::cancelled;
        if (now >= deadline) return Stop::deadline;
        if (connected && now - last_activity >= request.read_timeout) return Stop::idle;
        return Stop::none;
    }
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->on_body(std::string_view(data, size * count));
}

std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->on_header(std::string_view(data, size * count));
}

int on_connected(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->connected = true;
    transfer->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The multi handle of this thread. It keeps the connections of finished transfers, so the next
// request to the same host reuses one; each request still gets a fresh easy handle, so no
// option, header or cookie carries over.
class ThreadConnections {
  public:
    ThreadConnections() : multi_(curl_multi_init()) {
        if (!multi_) throw HttpError("请求失败: 无法创建传输");
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 8L);
    }
    ThreadConnections(const ThreadConnections&) = delete;
    ThreadConnections& operator=(const ThreadConnections&) = delete;
    ~ThreadConnections() { curl_multi_cleanup(multi_); }
    CURLM* get() const { return multi_; }

  private:
    CURLM* multi_;
};

thread_local std::unique_ptr<ThreadConnections> kept_connections;

CURLM* thread_connections() {
    if (!kept_connections) kept_connections = std::make_unique<ThreadConnections>();
    return kept_connections->get();
}

// While attached, the easy handle's transfer runs on the multi handle; detaching an unfinished
// transfer closes its connection instead of returning it to the cache.
class Attached {
  public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            throw HttpError("请求失败: 无法开始传输");
        }
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }

  private:
    CURLM* multi_;
    CURL* easy_;
};

// Longest sleep between checks of the cancel token, the deadline and the idle time-out.
constexpr auto kWakeInterval = std::chrono::milliseconds(50);

// Drives the transfer to its end; returns libcurl's result, or CURLE_ABORTED_BY_CALLBACK with
// `transfer.stop` set when it was ended from this side.
CURLcode run_transfer(CURL* easy, Transfer& transfer) {
    CURLM* multi = thread_connections();
    const Attached attached(multi, easy);
    const auto deadline = Clock::now() + transfer.request.deadline;
    while (true) {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (performed != CURLM_OK) {
            throw HttpError(std::string("请求失败: ") + curl_multi_strerror(performed));
        }
        if (running == 0) break;
        const auto now = Clock::now();
        transfer.stop = transfer.due(now, deadline);
        if (transfer.stop != Stop::none) return CURLE_ABORTED_BY_CALLBACK;
        const auto wait = std::min<Clock::duration>(kWakeInterval, deadline - now);
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            return message->data.result;
        }
    }
    return CURLE_OK;
}

bool holds_line_break_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// One Cookie header line; a cookie that could end the header line early is left out.
std::string cookie_header(const CookieMap& cookies) {
    std::string header;
    for (const auto& [name, value] : cookies) {
        if (holds_line_break_or_nul(name) || holds_line_break_or_nul(value)) continue;
        header += header.empty() ? "Cookie: " : "; ";
        header += name + "=" + value;
    }
    return header;
}

std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMegabyte = 1024 * 1024;
    if (bytes >= kMegabyte && bytes % kMegabyte == 0) {
        return std::to_string(bytes / kMegabyte) + " MB";
    }
    return std::to_string(bytes) + " 字节";
}

std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " 秒";
    return std::to_string(duration.count()) + " 毫秒";
}

std::string failure_text(CURLcode code, const Transfer& transfer, const std::string& where) {
    const HttpRequest& request = transfer.request;
    switch (transfer.stop) {
        case Stop::cancelled:
            return "请求已取消 (" + where + ")";
        case Stop::deadline:
            return "请求超时 (" + where + "): 超过整体时限 " + duration_text(request.deadline);
        case Stop::idle:
            return "读取超时 (" + where + "): 超过 " + duration_text(request.read_timeout) +
                   "没有收到数据";
        case Stop::over_cap:
            return "回应过大 (" + where + "): 超过上限 " + size_text(request.max_body);
        case Stop::headers_over_cap:
            return "回应头过大 (" + where + "): 超过上限 " + size_text(kHeaderCap);
        case Stop::none:
            break;
    }
    std::string kind;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            kind = "连接失败";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            kind = "连接超时";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            kind = "安全连接失败";
            break;
        default:
            kind = "请求失败";
            break;
    }
    return kind + " (" + where + "): " + curl_easy_strerror(code);
}

}  // namespace

HttpResponse http_get(const HttpRequest& request) {
    global_init();
    const std::string where = host_and_port(request.url);
    if (request.cancel.cancelled()) throw HttpCancelled("请求已取消 (" + where + ")");
    // A fresh easy handle keeps no option of an earlier request, and its cookie engine stays
    // off: the Cookie header built here is all that is sent.
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw HttpError("请求失败 (" + where + "): 无法创建请求");
    CURL* handle = easy.get();

    Transfer transfer(request);

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) throw HttpError("请求失败: 内存不足");
        static_cast<void>(headers.release());
        headers.reset(grown);
    };
    // libcurl drops its own header when the list names the same header in any case; an empty
    // value needs the "name;" form to be sent at all.
    for (const auto& [name, value] : request.headers) {
        add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    if (const std::string cookies = cookie_header(request.cookies); !cookies.empty()) {
        add_header(cookies);
    }

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A cancelled name lookup is left to finish on its own instead of being waited for.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Kelpmoor/1.0");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, write_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);

    const CURLcode code = run_transfer(handle, transfer);
    if (transfer.stop == Stop::cancelled) throw HttpCancelled(failure_text(code, transfer, where));
    if (transfer.stop == Stop::over_cap) throw HttpTooLarge(failure_text(code, transfer, where));
    if (code != CURLE_OK || transfer.stop != Stop::none) {
        throw HttpError(failure_text(code, transfer, where));
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

void close_kept_connections() {
    kept_connections.reset();
}

}  // namespace kelpmoor
