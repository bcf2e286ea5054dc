// The three records of a harvest: a QZone account, a feed item and its comment block. Once a
// record is shared (appended to the store, handed to another record) nobody edits it: the pointers
// are to const, and a change makes a new record.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/date_time.h"

namespace kelpmoor {

// The avatar and profile addresses of a QQ number are the service layer's to build.
struct User {
    User(std::string uin, std::optional<std::string> username);

    std::string uin;
    std::optional<std::string> username;
};
using UserPtr = std::shared_ptr<const User>;

struct Comment {
    UserPtr user;
    std::optional<DateTime> time;
    std::optional<std::string> content;
};
using CommentPtr = std::shared_ptr<const Comment>;

struct Message {
    UserPtr user;
    std::optional<std::string> type;
    std::optional<DateTime> time;
    std::optional<std::string> content;
    std::optional<std::string> images;  // one picture address, despite the name
    CommentPtr comment;
};
using MessagePtr = std::shared_ptr<const Message>;

// A picture address that the views and the HTML export can show.
bool has_usable_image(const Message& message);

}  // namespace kelpmoor
