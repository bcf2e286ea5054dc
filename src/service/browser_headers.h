// The browser header set that the feed and quote requests carry, in the order it is sent. Its
// "authority" is the host of the QZone user service as configured: with a replaced service root,
// the replacement's host and port.
#pragma once

#include "service/http_client.h"

namespace kelpmoor {

HeaderList headers();

}  // namespace kelpmoor
