/*
 * Puts together a fresh header list on each call: the authority entry first, looked up at that
 * moment, then a copy of a fixed set. The caller owns the result and may change it without
 * affecting later calls.
 */
#include "service/browser_headers.h"

#include "service/service_addresses.h"

namespace kelpmoor {

HeaderList headers() {
    // Built once, on the first call, and const afterwards, so concurrent calls can copy from it
    // without a lock.
    static const HeaderList browser_set{
        {"accept",
         "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
         "*/*;q=0.8,application/signed-exchange;v=b3;q=0.7"},
        {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
        {"cache-control", "no-cache"},
        {"pragma", "no-cache"},
        {"sec-ch-ua", R"("Not A(Brand";v="99", "Microsoft Edge";v="121", "Chromium";v="121")"},
        {"sec-ch-ua-mobile", "?0"},
        {"sec-ch-ua-platform", R"("Windows")"},
        {"sec-fetch-dest", "document"},
        {"sec-fetch-mode", "navigate"},
        {"sec-fetch-site", "none"},
        {"sec-fetch-user", "?1"},
        {"upgrade-insecure-requests", "1"},
        {"user-agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/121.0.0.0 Safari/537.36 Edg/121.0.0.0"},
    };
    HeaderList set;
    // One slot more than the fixed set, for the authority entry.
    set.reserve(browser_set.size() + 1);
    set.emplace_back("authority", service_host(Service::qzone_user));
    set.insert(set.end(), browser_set.begin(), browser_set.end());
    return set;
}

}  // namespace kelpmoor
