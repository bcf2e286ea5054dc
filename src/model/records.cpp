#include "model/records.h"

#include "service/service_addresses.h"

namespace kelpmoor {

User::User(std::string uin_, std::optional<std::string> username_)
    : uin(std::move(uin_)),
      avatar_url(avatar_address(uin)),
      username(std::move(username_)),
      link(profile_address(uin)) {}

std::string avatar_address(std::string_view uin) {
    return service_base(Service::avatar) + "/g?b=qq&nk=" + std::string(uin) + "&s=100";
}

std::string profile_address(std::string_view uin) {
    return service_base(Service::qzone_user) + "/" + std::string(uin) + "/";
}

bool has_usable_image(const Message& message) {
    return message.images && !message.images->empty() &&
           message.images->find("http") != std::string::npos;
}

}  // namespace kelpmoor
