/*
 * Builds each outside address from a scheme and host that one process-wide replacement root can
 * override. The address functions go through service_base, which asks current_root and falls back
 * to the real host when the root is empty. The root comes from the environment on first use,
 * unless set_service_root ran earlier.
 */
#include "service/service_addresses.h"

#include <cstdlib>
#include <mutex>

namespace kelpmoor {
namespace {

std::mutex root_mutex;
// Once true, the environment is not consulted again, so a root given to set_service_root, even an
// empty one, stays in effect.
bool root_read = false;
std::string root_override;

std::string current_root() {
    std::lock_guard lock(root_mutex);
    if (!root_read) {
        if (const char* value = std::getenv("KELPMOOR_SERVICE_ROOT")) root_override = value;
        while (!root_override.empty() && root_override.back() == '/') root_override.pop_back();
        root_read = true;
    }
    return root_override;
}

const char* real_base(Service service) {
    switch (service) {
        case Service::qq_login:
            return "https://ssl.ptlogin2.qq.com";
        case Service::qzone_login:
            return "https://ptlogin2.qzone.qq.com";
        case Service::qzone_user:
            return "https://user.qzone.qq.com";
        case Service::avatar:
            return "http://q1.qlogo.cn";
        case Service::nickname:
            return "https://api.leafone.cn";
        case Service::quote:
            return "https://v1.hitokoto.cn";
        case Service::announcement:
            return "https://raw.githubusercontent.com";
        case Service::maker:
            return "https://github.com";
    }
    return "";
}

}  // namespace

std::string service_base(Service service) {
    std::string root = current_root();
    return root.empty() ? real_base(service) : root;
}

std::string service_host(Service service) {
    std::string base = service_base(service);
    const std::size_t scheme_end = base.find("://");
    if (scheme_end != std::string::npos) base.erase(0, scheme_end + 3);
    return base.substr(0, base.find('/'));
}

AddressAround avatar_address_around() {
    return {service_base(Service::avatar) + "/g?b=qq&nk=", "&s=100"};
}

AddressAround profile_address_around() {
    return {service_base(Service::qzone_user) + "/", "/"};
}

std::string avatar_address(std::string_view uin) {
    std::string address;
    avatar_address_around().append(address, uin);
    return address;
}

std::string profile_address(std::string_view uin) {
    std::string address;
    profile_address_around().append(address, uin);
    return address;
}

std::string announcement_address() {
    return service_base(Service::announcement) + "/kelpmoor/kelpmoor/main/announcement.md";
}

std::string maker_address() {
    return service_base(Service::maker) + "/kelpmoor/kelpmoor";
}

std::string service_root() {
    return current_root();
}

void set_service_root(std::string root) {
    std::lock_guard lock(root_mutex);
    while (!root.empty() && root.back() == '/') root.pop_back();
    root_override = std::move(root);
    // Without this, the next current_root call would let the environment value overwrite the root
    // just set.
    root_read = true;
}

}  // namespace kelpmoor
