// The browser header set that the feed and quote requests carry, in the order it is sent.
#pragma once

#include "service/http_client.h"

namespace kelpmoor {

const HeaderList& headers();

}  // namespace kelpmoor
