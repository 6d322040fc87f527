/*
 * Turns a library return code into readable text: a fixed set of codes is answered from the VYR
 * table, and every other code is asked of the library's last-error call, whose two octet strings
 * are copied out and handed back for deletion.
 */
#include "manifest/VyrErrorText.h"

#include "manifest/VyrCodes.h"

namespace torvak {

namespace {

bool FromTable(int code) {
    return (code >= 0 && code <= 4) || code == 6 || code == 10 || (code >= 16 && code <= 18);
}

// Copies exactly length bytes, embedded zero bytes included, and passes the octet string to
// DeleteOctets whether or not it held data.
std::string Take(const VyrLibrary& library, VyrOctetstring* octets) {
    std::string text;
    if (octets != nullptr && octets->data != nullptr)
        text.assign(reinterpret_cast<const char*>(octets->data), octets->length);
    library.DeleteOctets(octets);
    return text;
}

} // namespace

std::string VyrErrorText(const VyrLibrary& library, int code, const char* fallback) {
    if (FromTable(code))
        return VyrCodeDescription(code);
    VyrOctetstring* shortText = nullptr;
    VyrOctetstring* detailText = nullptr;
    // A missing entry point makes LastErrorInfo return 16, which is nonzero, so that case also
    // yields this text.
    if (library.LastErrorInfo(code, &shortText, &detailText) != 0)
        return "VyrSupLastErrorInfo failed";
    const std::string detail = Take(library, detailText);
    const std::string brief = Take(library, shortText);
    if (!detail.empty())
        return detail;
    if (!brief.empty())
        return brief;
    return fallback != nullptr ? fallback : VyrCodeDescription(code);
}

} // namespace torvak
