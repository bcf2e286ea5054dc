/*
 * Moves an account's texts into its record and tests a message for a picture address.
 */
#include "model/records.h"

namespace kelpmoor {

User::User(std::string uin_, std::optional<std::string> username_)
    : uin(std::move(uin_)), username(std::move(username_)) {}

// "http" may stand anywhere in the address, not just at its start.
bool has_usable_image(const Message& message) {
    return message.images && !message.images->empty() &&
           message.images->find("http") != std::string::npos;
}

}  // namespace kelpmoor
