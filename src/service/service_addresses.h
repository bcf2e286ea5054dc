// Every outside address in one place. KELPMOOR_SERVICE_ROOT (for example
// "http://127.0.0.1:18080") replaces the scheme and host of every service, so tests and the demo
// run the real code paths against the local simulator.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor {

enum class Service {
    qq_login,      // QR picture and status poll
    qzone_login,   // login completion
    qzone_user,    // feed proxy and profile pages
    avatar,        // avatar pictures (plain HTTP)
    nickname,      // nickname lookup
    quote,         // quote of the day
    announcement,  // the project's announcement document
    maker,         // the project's own page
};

// Host names that travel inside requests rather than addressing them.
inline constexpr const char* kFeedHost = "ic2.qzone.qq.com";
inline constexpr const char* kLoginSuccessHost = "qzs.qq.com";

// Scheme and host of a service, without a trailing slash: "https://ssl.ptlogin2.qq.com".
std::string service_base(Service service);

// The host of a service, with its port when the address names one: "user.qzone.qq.com", or
// "127.0.0.1:18080" under a replaced root.
std::string service_host(Service service);

// The avatar picture ("/g?b=qq&nk={uin}&s=100", plain HTTP) and the profile page ("/{uin}/") of a
// QQ number.
std::string avatar_address(std::string_view uin);
std::string profile_address(std::string_view uin);

// The text around the QQ number in one of those addresses, read once for writers of many records.
struct AddressAround {
    std::string before;
    std::string after;

    void append(std::string& out, std::string_view uin) const {
        out.append(before).append(uin).append(after);
    }
};
AddressAround avatar_address_around();
AddressAround profile_address_around();

// The full address of the announcement document and of the maker's page.
std::string announcement_address();
std::string maker_address();

// Sets the replacement root for this process (tests, the demo); empty restores the real addresses.
void set_service_root(std::string root);
// The replacement root in effect (from the environment or set_service_root); empty when none.
std::string service_root();

}  // namespace kelpmoor
