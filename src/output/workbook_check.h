// Reads a finished workbook back (with minizip) to confirm that every part of it is whole. The
// XLSX writer ignores failed writes to its own temporary files (a full disk, a size limit), which
// would otherwise leave a cut-off sheet behind a successful close.
#pragma once

#include <string>

namespace kelpmoor {

// Throws std::runtime_error naming `target` when the archive at `path` cannot be read, or one of
// its parts fails its CRC, does not inflate to its stated size or (an XML part) stops before its
// closing root tag.
void check_workbook_complete(const std::string& path, const std::string& target);

}  // namespace kelpmoor
