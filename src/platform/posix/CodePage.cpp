/*
 * Converts text between the process's local character set and UTF-8 with iconv, after InitCodePage
 * has chosen that set from the locale or from a code page number. The set and two iconv
 * descriptors form one process-wide state. When the set is UTF-8 or ASCII, no descriptors are
 * opened and text passes through unchanged, checked only as valid UTF-8. A failed set-up falls
 * back to that pass-through state.
 */
#include "platform/CodePage.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace torvak::platform {

namespace {

// Conversion state of the process: set once by InitCodePage.
struct CodePageState {
    // Starts true, so the conversions work as UTF-8 pass-through before InitCodePage has run.
    bool passThrough = true; // UTF-8 or ASCII codeset: bytes are kept, must be UTF-8
    std::string codeSet = "UTF-8";
    // iconv_open returns (iconv_t)-1 on failure, so that value marks a descriptor that is not
    // open.
    iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);
};

CodePageState& State() {
    static CodePageState state;
    return state;
}

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

void CloseDescriptors(CodePageState& state) {
    if (state.toUtf8 != kNoDescriptor)
        iconv_close(state.toUtf8);
    if (state.fromUtf8 != kNoDescriptor)
        iconv_close(state.fromUtf8);
    state.toUtf8 = kNoDescriptor;
    state.fromUtf8 = kNoDescriptor;
}

// Maps a code page number to an iconv name. 65001 gives UTF-8 and 20127 gives ASCII. 28591 to
// 28599 give the ISO-8859 sets by their last digit, so 28592 gives ISO-8859-2. Any other number
// becomes CP plus the number, so 1252 gives CP1252. A name iconv does not know makes InitCodePage
// fall back.
std::string CodeSetOfPage(int codePage) {
    if (codePage == 65001)
        return "UTF-8";
    if (codePage == 20127)
        return "ASCII";
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// Compares ignoring case, hyphens and underscores, so utf-8, UTF_8 and utf8 all match UTF8;
// ANSI_X3.4-1968 is the name glibc reports for ASCII. An empty name, as when no codeset is
// reported, also passes through.
bool IsPassThroughCodeSet(const std::string& codeSet) {
    std::string upper;
    for (char c : codeSet)
        if (c != '-' && c != '_')
            upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper == "UTF8" || upper == "ANSIX3.41968" || upper == "ASCII" || upper == "USASCII" ||
           upper.empty();
}

// Runs text through an iconv descriptor; false on any conversion error.
bool Convert(iconv_t cd, std::string_view text, std::string& out) {
    out.clear();
    if (cd == kNoDescriptor)
        return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // reset the shift state
    std::string result;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[1024];
    // Output goes through a fixed 1024-byte buffer. E2BIG only means the buffer filled, so its
    // contents are kept and the loop goes on. Any other error, such as an invalid or truncated
    // input sequence, fails the whole conversion and leaves out empty.
    for (;;) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // An empty text passes a null input, which only resets the shift state before the flush
        // below.
        size_t rc = iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        result.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // Flush any pending shift sequence.
                outPtr = buffer;
                outLeft = sizeof buffer;
                if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
                    return false;
                result.append(buffer, static_cast<size_t>(outPtr - buffer));
                break;
            }
            continue;
        }
        if (errno != E2BIG)
            return false;
    }
    out = std::move(result);
    return true;
}

} // namespace

// May run more than once, since descriptors from an earlier call are closed first.
// kDefaultCodePage takes the codeset of the environment's locale. Returns false only when iconv
// cannot convert between the chosen set and UTF-8, and then leaves UTF-8 pass-through in effect.
bool InitCodePage(int codePage) {
    // Setting up the conversion is no operation of the run: whatever the locale and iconv
    // calls leave in errno (say, a locale that is not installed) must not reach a message.
    struct KeepErrno {
        int saved = errno;
        ~KeepErrno() { errno = saved; }
    } keepErrno;
    CodePageState& state = State();
    CloseDescriptors(state);
    if (codePage == kDefaultCodePage) {
        // Adopts the environment's LC_CTYPE so nl_langinfo reports its codeset; this changes the
        // process locale for character classification as well.
        std::setlocale(LC_CTYPE, "");
        const char* codeSet = nl_langinfo(CODESET);
        state.codeSet = codeSet ? codeSet : "";
    } else {
        state.codeSet = CodeSetOfPage(codePage);
    }
    state.passThrough = IsPassThroughCodeSet(state.codeSet);
    if (state.passThrough)
        return true;
    state.toUtf8 = iconv_open("UTF-8", state.codeSet.c_str());
    state.fromUtf8 = iconv_open(state.codeSet.c_str(), "UTF-8");
    if (state.toUtf8 == kNoDescriptor || state.fromUtf8 == kNoDescriptor) {
        CloseDescriptors(state);
        state.codeSet = "UTF-8";
        state.passThrough = true;
        return false;
    }
    return true;
}

std::string LocalCodeSet() {
    return State().codeSet;
}

// In pass-through the local bytes must already be valid UTF-8; otherwise the call returns false
// and utf8 stays empty.
bool LocalToUtf8(std::string_view local, std::string& utf8) {
    utf8.clear();
    if (State().passThrough) {
        if (!IsValidUtf8(local))
            return false;
        utf8.assign(local);
        return true;
    }
    return Convert(State().toUtf8, local, utf8);
}

// The input is checked in both modes, so invalid UTF-8 never reaches iconv.
bool Utf8ToLocal(std::string_view utf8, std::string& local) {
    local.clear();
    if (!IsValidUtf8(utf8))
        return false;
    if (State().passThrough) {
        local.assign(utf8);
        return true;
    }
    return Convert(State().fromUtf8, utf8, local);
}

// Decodes each multibyte sequence and rejects overlong forms, surrogates and values above
// U+10FFFF. Example: C0 80 decodes to 0, below the minimum 0x80, and fails; ED A0 80 decodes to
// 0xD800, a surrogate, and fails; F4 90 80 80 decodes to 0x110000 and fails.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned minimum;
        unsigned code;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            minimum = 0x80;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            minimum = 0x800;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            minimum = 0x10000;
            code = c & 0x07;
        } else {
            // Lead bytes 80 to BF are stray continuation bytes, and F8 to FF start no sequence.
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace torvak::platform
