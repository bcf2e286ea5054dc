/*
 * Gathers the picture addresses of an account into one ordered list without repeats. Feed pictures
 * are collected in a pass of their own, and the avatars follow in a second pass. Two sets do the
 * filtering: one holds the addresses already listed, the other the people already handled.
 */
#include "archive/picture_addresses.h"

#include <unordered_set>

#include "service/service_addresses.h"

namespace kelpmoor {

std::vector<std::string> pictures_to_keep(const ContentData& data) {
    std::vector<std::string> addresses;
    std::unordered_set<std::string> seen;
    const auto add = [&](const std::string& address) {
        // insert reports whether the address is new, so a repeat keeps its first position in the
        // list.
        if (seen.insert(address).second) addresses.push_back(address);
    };
    for (const auto& message : data.all_messages) {
        // The check for a usable image comes first because the next step dereferences images.
        if (message && has_usable_image(*message)) add(*message->images);
    }
    std::unordered_set<std::string> uins;
    const auto add_avatar = [&](const UserPtr& user) {
        // A person who posts and comments many times has the avatar address built once; add still
        // drops it if the feed pictures already hold the same address.
        if (user && uins.insert(user->uin).second) add(avatar_address(user->uin));
    };
    add_avatar(data.now_login_user);
    for (const auto& message : data.all_messages) {
        if (!message) continue;
        add_avatar(message->user);
        if (message->comment) add_avatar(message->comment->user);
    }
    for (const auto& friend_user : data.friends) add_avatar(friend_user);
    return addresses;
}

}  // namespace kelpmoor
