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

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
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
    return std::string(url) + (lower(scheme) == "https" ? ":443" : ":80");
}

struct Transfer {
    HttpResponse response;
    std::chrono::milliseconds read_timeout{};
    bool connected = false;
    curl_off_t last_bytes = -1;
    Clock::time_point last_activity = Clock::now();
    bool read_timed_out = false;

    void on_header(std::string_view line) {
        last_activity = Clock::now();
        if (starts_with_nocase(line, "http/")) {
            // A new response begins: keep nothing of a redirect that led here.
            response.cookies.clear();
            response.charset.clear();
            response.body.clear();
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string_view value = trim(line.substr(colon + 1));
        if (name == "set-cookie") {
            apply_set_cookie(value, response.cookies);
        } else if (name == "content-type") {
            response.charset = content_type_charset(value);
        }
    }

    // Called at least about once a second; aborts when no byte has arrived for the read time-out.
    bool should_abort(curl_off_t bytes_now) {
        const auto now = Clock::now();
        if (!connected || bytes_now != last_bytes) {
            last_bytes = bytes_now;
            last_activity = now;
            return false;
        }
        if (now - last_activity >= read_timeout) {
            read_timed_out = true;
            return true;
        }
        return false;
    }
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->response.body.append(data, size * count);
    return size * count;
}

std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->on_header(std::string_view(data, size * count));
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    return static_cast<Transfer*>(user)->should_abort(downloaded + uploaded) ? 1 : 0;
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

std::string cookie_header(const CookieMap& cookies) {
    std::string header = "Cookie: ";
    bool first = true;
    for (const auto& [name, value] : cookies) {
        if (!first) header += "; ";
        header += name + "=" + value;
        first = false;
    }
    return header;
}

std::string failure_text(CURLcode code, const Transfer& transfer, const std::string& where) {
    if (transfer.read_timed_out) {
        return "读取超时 (" + where + "): 超过 " + std::to_string(transfer.read_timeout.count()) +
               " 毫秒没有收到数据";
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
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw HttpError("请求失败 (" + where + "): 无法创建请求");
    CURL* handle = easy.get();

    Transfer transfer;
    transfer.read_timeout = request.read_timeout;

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
    if (!request.cookies.empty()) add_header(cookie_header(request.cookies));

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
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
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) throw HttpError(failure_text(code, transfer, where));
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace kelpmoor
