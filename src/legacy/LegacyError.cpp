/*
 * Holds an error code, message, subject name and system text, and joins them for display.
 */
#include "legacy/LegacyError.h"

#include "base/NameUtils.h"
#include "platform/SystemError.h"

namespace torvak {

LegacyError::LegacyError(int errorCode, std::string_view what, std::string_view subject,
                         std::string_view system)
    : code(errorCode), message(what), name(subject), systemText(system) {}

std::string LegacyError::Text() const {
    std::string text = message;
    if (!name.empty()) {
        if (!text.empty())
            text += ' ';
        text += PrintableName(name);
    }
    if (!systemText.empty()) {
        if (!text.empty())
            text += '\n';
        text += systemText;
    }
    return text;
}

void ThrowLegacySystemError(int code, std::string_view message, std::string_view name) {
    // The system text is read when the exception is built, so call this before any other call
    // changes the last error.
    throw LegacyError(code, message, name, platform::LastErrorText());
}

} // namespace torvak
