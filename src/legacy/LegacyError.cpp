#include "legacy/LegacyError.h"

#include "platform/SystemError.h"

namespace torvak {

LegacyError::LegacyError(int code, std::string_view message, std::string_view name,
                         std::string_view systemText)
    : code(code), message(message), name(name), systemText(systemText) {}

std::string LegacyError::Text() const {
    std::string text = message;
    if (!name.empty()) {
        if (!text.empty())
            text += ' ';
        text += name;
    }
    if (!systemText.empty()) {
        if (!text.empty())
            text += '\n';
        text += systemText;
    }
    return text;
}

void ThrowLegacySystemError(int code, std::string_view message, std::string_view name) {
    throw LegacyError(code, message, name, platform::LastErrorText());
}

} // namespace torvak
