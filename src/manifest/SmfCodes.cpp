/*
 * Maps a result code to its enumerator's name through a table indexed by the code, so its order
 * must follow SmfResult exactly from 0 to 26.
 */
#include "manifest/SmfCodes.h"

#include <array>

namespace torvak {

namespace {

// Indexed by the code itself; the table has no gaps.
constexpr std::array<const char*, 27> kResultNames = {
    "SMF_OK",
    "SMF_ERROR",
    "SMF_ENOMEM",
    "SMF_EINVARG",
    "SMF_ENOTIMPL",
    "SMF_EINTERNAL",
    "SMF_EINIT",
    "SMF_EEOL",
    "SMF_ESIGNATURE",
    "SMF_EVYRLIB",
    "SMF_EDIGEST",
    "SMF_EDIGESTLIB",
    "SMF_ELIBRARY",
    "SMF_EENCODE",
    "SMF_EDECODE",
    "SMF_ECONV",
    "SMF_EPARSE",
    "SMF_EFILENOTFOUND",
    "SMF_EBODY_NOT_EQUAL",
    "SMF_ETSA",
    "SMF_ECRL",
    "SMF_ECRL_REVOKED",
    "SMF_ECRL_MISSING",
    "SMF_ECRL_OUTDATED",
    "SMF_ESIGNATURE_EXTERNAL",
    "SMF_ESIGNATURE_VALIDATION",
    "SMF_ESIGNATURE_UNKNOWN",
};

} // namespace

const char* ManifestResultName(int code) {
    // Negative values and anything from 27 up get the fallback name instead of reading outside the
    // table.
    if (code < 0 || code >= static_cast<int>(kResultNames.size()))
        return "SMF_UNKNOWN_ERROR";
    return kResultNames[static_cast<size_t>(code)];
}

} // namespace torvak
