// The three records of a harvest: a QZone account, a feed item and its comment block.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/date_time.h"

namespace kelpmoor {

struct User {
    User(std::string uin, std::optional<std::string> username);

    std::string uin;
    std::string avatar_url;
    std::optional<std::string> username;
    std::string link;
};
using UserPtr = std::shared_ptr<User>;

struct Comment {
    std::shared_ptr<User> user;
    std::optional<DateTime> time;
    std::optional<std::string> content;
};
using CommentPtr = std::shared_ptr<Comment>;

struct Message {
    std::shared_ptr<User> user;
    std::optional<std::string> type;
    std::optional<DateTime> time;
    std::optional<std::string> content;
    std::optional<std::string> images;  // one picture address, despite the name
    std::shared_ptr<Comment> comment;
};
using MessagePtr = std::shared_ptr<Message>;

// The avatar picture and the profile page of a QQ number.
std::string avatar_address(std::string_view uin);
std::string profile_address(std::string_view uin);

// A picture address that the views and the HTML export can show.
bool has_usable_image(const Message& message);

}  // namespace kelpmoor
