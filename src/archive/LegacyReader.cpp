#include "archive/LegacyReader.h"

namespace torvak {

// Placeholder until the predecessor-format reader lands: refuses clearly, never succeeds.
LegacyResult LegacyMain(int, char**) {
    LegacyResult result;
    result.success = false;
    result.code = 1;
    result.message = "TORVAK: archives of the older format are not supported in this build";
    return result;
}

} // namespace torvak
