// Fuzzes the URL splitter. A URL that splits must come back from its parts: without user
// information it equals the rebuilt URL; with it, scheme "://" user ":" password "@" and the
// rest of the rebuilt URL. A refused URL leaves a message.
//
// Input: the URL (bytes up to the first zero byte).

#include "manifest/SmfUtilSplitURL.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data),
                          strnlen(reinterpret_cast<const char*>(data), size));
    torvak::UrlParts parts;
    torvak::SmfUtilError errors;
    const int rc = torvak::SmfUtilSplitURL(url.c_str(), parts, errors);
    if (rc != 0) {
        if (rc != 1 || std::strlen(errors.Text()) == 0)
            std::abort();
        return 0;
    }
    if (!parts.scheme || !parts.host || parts.user.has_value() != parts.password.has_value())
        std::abort();
    const std::string prefix = *parts.scheme + "://";
    if (parts.rebuilt.compare(0, prefix.size(), prefix) != 0)
        std::abort();
    std::string original = parts.rebuilt;
    if (parts.user)
        original.insert(prefix.size(), *parts.user + ":" + *parts.password + "@");
    if (original != url)
        std::abort();
    return 0;
}
