// Small stores for the result view tests: numbered users and messages whose pictures and avatars
// the simulator serves, and the status line captured from any thread.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "model/records.h"

namespace kelpmoor::testing {

inline UserPtr numbered_user(int number) {
    return std::make_shared<User>(std::to_string(20000 + number), "好友" + std::to_string(number));
}

// Message `number` of the author `author` (none when null), with a picture under `root` when
// `root` is not empty.
inline MessagePtr numbered_message(int number, const std::string& root, UserPtr author = {}) {
    Message message;
    message.user = std::move(author);
    message.type = "说说";
    message.time = DateTime{2024, 3, 5, 21, 7, number % 60};
    message.content = "第" + std::to_string(number) + "条说说，内容稍长一些，用来看换行的样子。";
    if (!root.empty()) message.images = root + "/pic/" + std::to_string(number) + "/m/0";
    return std::make_shared<const Message>(std::move(message));
}

// A copy of `message` with `change` made to it.
template <class Change>
MessagePtr changed(const MessagePtr& message, Change change) {
    Message copy = *message;
    change(copy);
    return std::make_shared<const Message>(std::move(copy));
}

inline std::vector<MessagePtr> numbered_messages(int count, const std::string& root) {
    std::vector<MessagePtr> messages;
    for (int i = 0; i < count; ++i) messages.push_back(numbered_message(i, root, numbered_user(i)));
    return messages;
}

inline std::vector<UserPtr> numbered_users(int count) {
    std::vector<UserPtr> users;
    for (int i = 0; i < count; ++i) users.push_back(numbered_user(i));
    return users;
}

}  // namespace kelpmoor::testing
