/*
 * Parses an HTTP response that arrives in blocks of any size, keeping its state between calls.
 * Feed runs a byte-level state machine over the head, taking CR LF or a bare LF as the line end.
 * LineComplete takes the status from the first line and records Content-Length and Content-Type,
 * and HeadComplete checks the limits when the empty line is seen. After the head, body bytes are
 * collected a whole block at a time, bounded by Content-Length and kMaxBodyBytes. Finish is called
 * at the connection's close to check the body length and the status; a reader built without a body
 * completes as soon as its head ends.
 */
#include "manifest/HttpResponseReader.h"

#include <cstring>

namespace torvak {

namespace {

// Only the text is folded to lower case, so prefix must be given in lower case; text shorter than
// the prefix never matches.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Gives the header value from start with spaces and tabs trimmed at both ends; a value of blanks
// only gives an empty string.
std::string ValueAfter(const std::string& line, size_t start) {
    size_t first = start;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t'))
        ++first;
    size_t end = line.size();
    while (end > first && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.substr(first, end - first);
}

// A decimal number of at most 18 digits (no sign); false for anything else.
bool ParseDecimal(const std::string& text, int64_t& value) {
    // Eighteen digits keep the value below 10^18, under the int64_t maximum, so the loop cannot
    // overflow; longer input is refused rather than cut.
    if (text.empty() || text.size() > 18)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

// Records the failure. failed_ makes every later Feed and Finish return Failed at once, and Code
// and Error give the code and message.
HttpResponseReader::Progress HttpResponseReader::Fail(int code, std::string message) {
    failed_ = true;
    code_ = code;
    error_ = std::move(message);
    return Progress::Failed;
}

// lineBytes_ counts every byte of the line, so a line over kMaxHeadLineBytes fails even though
// only its first kMaxKeptLineBytes are kept for parsing and messages.
bool HttpResponseReader::AppendLineByte(uint8_t byte) {
    if (++lineBytes_ > kMaxHeadLineBytes) {
        Fail(kHttpInconsistent, "Read data inconsistent: Header line longer than " +
                                    std::to_string(kMaxHeadLineBytes) + " bytes");
        return false;
    }
    if (line_.size() < kMaxKeptLineBytes)
        line_.push_back(static_cast<char>(byte));
    return true;
}

// Called at each line end. Counts lines against kMaxHeadLines, then parses the first line as the
// status line and matches later lines against the two headers used.
bool HttpResponseReader::LineComplete() {
    if (++lines_ > kMaxHeadLines) {
        Fail(kHttpInconsistent, "Read data inconsistent: More than " +
                                    std::to_string(kMaxHeadLines) + " lines in response header");
        return false;
    }
    // The line is moved out and the buffer and byte count are reset, so the next line starts
    // empty.
    const std::string line = std::move(line_);
    line_.clear();
    lineBytes_ = 0;
    // The status is the text between the first and second space: for "HTTP/1.0 200 OK" the spaces
    // are at 8 and 12, and "200" is parsed. "HTTP/1.0 200" without a reason fails, because it has
    // no second space.
    if (lines_ == 1) {
        const size_t first = line.find(' ');
        if (first == std::string::npos) {
            Fail(kHttpInconsistent,
                 "Read data inconsistent: Unable to find first <space> in status line \"" + line +
                     "\"");
            return false;
        }
        const size_t second = line.find(' ', first + 1);
        if (second == std::string::npos) {
            Fail(kHttpInconsistent,
                 "Read data inconsistent: Unable to find second <space> in status line \"" + line +
                     "\"");
            return false;
        }
        int64_t status = 0;
        // Only unsigned digits up to 999 are accepted as the status.
        if (!ParseDecimal(line.substr(first + 1, second - first - 1), status) || status > 999) {
            Fail(kHttpInconsistent, "Read data inconsistent: Status code in response header \"" +
                                        line + "\" cannot be parsed");
            return false;
        }
        statusCode_ = static_cast<int>(status);
        // The reason text is kept up to kMaxReasonBytes for the status message.
        reason_ = line.substr(second + 1, kMaxReasonBytes);
        return true;
    }
    // 15 and 13 are the lengths of the two prefixes, so the value starts right after the colon. A
    // later line of the same kind replaces the earlier value, and every other header line is
    // ignored.
    if (StartsWithIgnoringCase(line, "content-length:")) {
        int64_t length = 0;
        if (!ParseDecimal(ValueAfter(line, 15), length)) {
            Fail(kHttpInconsistent,
                 "Content length cannot be parsed from header line \"" + line + "\"");
            return false;
        }
        contentLength_ = length;
    } else if (StartsWithIgnoringCase(line, "content-type:")) {
        contentType_ = ValueAfter(line, 13);
    }
    return true;
}

bool HttpResponseReader::HeadComplete() {
    // The empty line ended the head before any status line was seen.
    if (lines_ == 0) {
        Fail(kHttpInconsistent,
             "Read data inconsistent: Unable to find first <space> in status line \"\"");
        return false;
    }
    if (!expectBody_)
        return true;
    // The announced length is checked against the limit before it is used to reserve space.
    if (contentLength_ && *contentLength_ > static_cast<int64_t>(kMaxBodyBytes)) {
        Fail(kHttpInconsistent, "Content length has value " + std::to_string(*contentLength_) +
                                    " (> " + std::to_string(kMaxBodyBytes) + " not supported)");
        return false;
    }
    if (contentLength_)
        body_.reserve(static_cast<size_t>(*contentLength_));
    return true;
}

// Status 200 completes the answer; any other status fails with its code, reason and body text.
HttpResponseReader::Progress HttpResponseReader::CheckStatus() {
    if (statusCode_ == 200)
        return Progress::Complete;
    std::string body = "No body";
    if (!body_.empty()) {
        const auto* text = reinterpret_cast<const char*>(body_.data());
        // The body is shown up to its first zero byte and never past its end.
        body.assign(text, strnlen(text, body_.size()));
    }
    return Fail(kHttpStatus, "Server response has response code " + std::to_string(statusCode_) +
                                 " (" + reason_ + "); Body:\n>>>\n" + body + "\n<<<");
}

// Hands a block to the state machine; once the reader is complete or failed, further data changes
// nothing.
HttpResponseReader::Progress HttpResponseReader::Feed(const uint8_t* data, size_t size) {
    if (failed_)
        return Progress::Failed;
    if (complete_)
        return Progress::Complete;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        bool headEnds = false;
        // In HeaderLine the reader is inside a line, in AfterCr it has just seen a CR in a line,
        // in LineStart it is at the start of a line, and in AfterCrAtLineStart a CR began the
        // line. An empty line, CR LF or LF alone, ends the head.
        switch (state_) {
        case State::HeaderLine:
            if (byte == '\r') {
                state_ = State::AfterCr;
            } else if (byte == '\n') {
                if (!LineComplete())
                    return Progress::Failed;
                state_ = State::LineStart;
            } else if (!AppendLineByte(byte)) {
                return Progress::Failed;
            }
            break;
        case State::AfterCr:
            // A CR must be followed by LF.
            if (byte != '\n')
                return Fail(kHttpInconsistent, "Read data inconsistent: Expected 0x10 after 0x13 "
                                               "in header line separator");
            if (!LineComplete())
                return Progress::Failed;
            state_ = State::LineStart;
            break;
        case State::LineStart:
            if (byte == '\r') {
                state_ = State::AfterCrAtLineStart;
            } else if (byte == '\n') {
                headEnds = true;
            } else {
                state_ = State::HeaderLine;
                if (!AppendLineByte(byte))
                    return Progress::Failed;
            }
            break;
        case State::AfterCrAtLineStart:
            if (byte != '\n')
                return Fail(kHttpInconsistent, "Read data inconsistent: Expected 0x10 after 0x13 "
                                               "in header/body separator");
            headEnds = true;
            break;
        // Reached on the byte after the head, in the same block or a later one, and takes the
        // whole rest of the block at once.
        case State::Body: {
            const size_t rest = size - i;
            // With Content-Length the body may never grow past it; without one, kMaxBodyBytes is
            // the only bound.
            if (contentLength_ && body_.size() + rest > static_cast<size_t>(*contentLength_))
                return Fail(kHttpInconsistent,
                            "Read data inconsistent: Body data are already completely read "
                            "(according to content-length from header), but server sends even "
                            "more data");
            if (body_.size() + rest > kMaxBodyBytes)
                return Fail(kHttpInconsistent, "Read data inconsistent: Body longer than " +
                                                   std::to_string(kMaxBodyBytes) +
                                                   " bytes (no content-length given)");
            body_.insert(body_.end(), data + i, data + size);
            return Progress::More;
        }
        }
        if (headEnds) {
            if (!HeadComplete())
                return Progress::Failed;
            state_ = State::Body;
            // For a reader without a body, such as the CONNECT answer, the head is the whole
            // answer.
            if (!expectBody_) {
                // A refusal is reported by its status, with what followed its head in the
                // same block as its body.
                if (statusCode_ != 200) {
                    body_.assign(data + i + 1, data + size);
                    return CheckStatus();
                }
                // With status 200 the head end must be the last byte of the block, because any
                // bytes after it would already have been read from the connection but never handed
                // on.
                if (i + 1 != size)
                    return Fail(kHttpInconsistent,
                                "While reading a response that is expected to have no body, the "
                                "last byte of the header-end mark was not on the last byte of the "
                                "last read chunk of data");
                complete_ = true;
                return Progress::Complete;
            }
        }
    }
    return Progress::More;
}

// Called when the partner has closed the connection.
HttpResponseReader::Progress HttpResponseReader::Finish() {
    if (failed_)
        return Progress::Failed;
    if (complete_)
        return Progress::Complete;
    // The close must come after the head's empty line; a close inside the head fails.
    if (state_ != State::Body)
        return Fail(kHttpInconsistent, "Internal error: Unexpected read state " +
                                           std::to_string(static_cast<int>(state_)) +
                                           " after end of data");
    // A body shorter than Content-Length fails; without Content-Length, any length up to the limit
    // is accepted.
    if (contentLength_ && body_.size() < static_cast<size_t>(*contentLength_))
        return Fail(kHttpInconsistent, "Read data inconsistent: Server sent less bytes for body "
                                       "than announced in content-length header");
    complete_ = true;
    // A status other than 200 fails and clears complete_ again.
    const Progress status = CheckStatus();
    if (status == Progress::Failed)
        complete_ = false;
    return status;
}

} // namespace torvak
