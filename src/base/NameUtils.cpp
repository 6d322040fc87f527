/*
 * Name helpers for the options and commands: slash normalisation, wildcard tests and matching,
 * list-file white space and trimming, ASCII upper-casing, absolute-name tests, joining onto a base
 * directory, and escaping of control bytes for display. All of them work on byte strings, and only
 * '*' and '?' count as wildcards.
 */
#include "base/NameUtils.h"

#include <algorithm>

namespace torvak {

void NormalizeSlashes(std::string& name) {
    std::replace(name.begin(), name.end(), '\\', '/');
}

bool HasWildcard(std::string_view name) {
    const size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return last.find_first_of("*?") != std::string_view::npos;
}

bool MatchWildcard(std::string_view text, std::string_view pattern) {
    // Iterative matching with one backtrack point: on a mismatch after a "*", let that star
    // swallow one more character and retry. This decides the same matches as trying every
    // suffix of the text at each star, in linear space and without recursion.
    size_t t = 0;
    size_t p = 0;
    size_t starPattern = std::string_view::npos;
    size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starPattern != std::string_view::npos) {
            // For example, "ab*d" on "abcd" fails at 'c' against 'd', so the star takes "c" and
            // then 'd' matches.
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, and only trailing stars may remain, so "ab*" matches "ab" but "ab?"
    // does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool IsListWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsListWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && IsListWhiteSpace(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string ToUpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool IsAbsoluteName(const std::string& name) {
    // A name counts as absolute when it is empty, begins with a slash or has a colon as its second
    // byte.
    return name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':');
}

std::string JoinBase(const std::string& base, const std::string& name) {
    std::string result = base;
    std::replace(result.begin(), result.end(), '\\', '/');
    if (result.empty() || result.back() != '/')
        result += '/';
    // Everything up to the first colon of name is dropped, so base "out" and name "C:x/y" give
    // "out/x/y".
    const size_t colon = name.find(':');
    result += colon == std::string::npos ? name : name.substr(colon + 1);
    return result;
}

std::string PrintableName(std::string_view name) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(name.size());
    const auto escape = [&text](unsigned char byte) {
        text += "\\x";
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // C0 controls and DEL become \xHH. The pair C2 80..C2 9F, the UTF-8 form of the C1
        // controls, is escaped byte by byte, so C2 85 becomes \xc2\x85.
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && i + 1 < name.size() &&
                   static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            escape(byte);
            escape(static_cast<unsigned char>(name[++i]));
        } else {
            text += name[i];
        }
    }
    return text;
}

} // namespace torvak
