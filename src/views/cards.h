// The cards of the list views: a profile card for a user, a post card for a message.
#pragma once

#include <QFrame>

#include "model/records.h"
#include "views/marked_text.h"
#include "views/view_environment.h"

namespace kelpmoor {

// Avatar, name, "QQ: {uin}" and the profile address.
QFrame* make_user_card(const User& user, const ViewEnvironment& environment);

// Avatar, author's name, time text, the text, the picture with its menu when the address is
// usable, and the comment when there is one. A message without an author shows a neutral avatar
// and no name. With `marks`, the places of the text and of the comment that a search matched are
// highlighted.
QFrame* make_message_card(const MessagePtr& message, const ViewEnvironment& environment,
                          const MessageMarks* marks = nullptr);

}  // namespace kelpmoor
