#pragma once
// The reader of an HTTP/1.0 answer: a byte-wise state machine fed with the blocks as they
// arrive from the partner, in pieces of any size.
//
//   HeaderLine --CR--> AfterCr --LF--> LineStart --CR--> AfterCrAtLineStart --LF--> Body
//       |  ^                              |  |                                       ^
//       |  +------------other-------------+  +-----------------LF--------------------+
//       +--LF--> LineStart
//
// The first complete line is the status line ("HTTP/1.0 200 OK"); the later ones are
// searched for "content-length:" and "content-type:" (letter case ignored). A line of the
// head is kept up to 255 bytes; everything the partner sends is bounded: a line of the head
// longer than kMaxHeadLineBytes, more than kMaxHeadLines lines, or a body above kMaxBodyBytes
// (announced or not) is refused.
//
// When no body is expected (the answer of a proxy to CONNECT), the head must end with the
// last byte of a block, and the reader is then complete; an answer with a status other than
// 200 is reported by its status, with the rest of its block as its body.
//
// Failures give kHttpInconsistent (5) or kHttpStatus (6, a status other than 200) with the
// message in Error().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvak {

inline constexpr int kHttpInconsistent = 5;
inline constexpr int kHttpStatus = 6;

inline constexpr size_t kMaxBodyBytes = 1000000;
inline constexpr size_t kMaxKeptLineBytes = 255;
inline constexpr size_t kMaxHeadLineBytes = 8192;
inline constexpr size_t kMaxHeadLines = 100;
inline constexpr size_t kMaxReasonBytes = 128;

class HttpResponseReader {
public:
    enum class State : int {
        HeaderLine = 0,         // inside a line of the head
        AfterCr = 1,            // a CR ended a line; its LF must follow
        LineStart = 2,          // at the start of a line of the head
        AfterCrAtLineStart = 3, // a CR at the start of a line: the head ends with its LF
        Body = 4,               // the body
    };

    // What Feed and Finish report.
    enum class Progress {
        More,     // read on
        Complete, // the answer is complete (no body expected: the head has ended)
        Failed,   // see Code() and Error()
    };

    explicit HttpResponseReader(bool expectBody) : expectBody_(expectBody) {}

    // Feeds one block as it was read from the partner.
    Progress Feed(const uint8_t* data, size_t size);

    // The partner closed the connection: checks that the answer is complete and that its
    // status is 200.
    Progress Finish();

    int Code() const { return code_; }
    const std::string& Error() const { return error_; }
    State CurrentState() const { return state_; }

    int StatusCode() const { return statusCode_; }
    const std::string& Reason() const { return reason_; }
    const std::optional<std::string>& ContentType() const { return contentType_; }
    const std::optional<int64_t>& ContentLength() const { return contentLength_; }
    const std::vector<uint8_t>& Body() const { return body_; }
    std::vector<uint8_t> TakeBody() { return std::move(body_); }

private:
    Progress Fail(int code, std::string message);
    bool LineComplete();
    bool HeadComplete();
    bool AppendLineByte(uint8_t byte);
    Progress CheckStatus();

    bool expectBody_;
    State state_ = State::HeaderLine;
    std::string line_;     // the kept bytes of the current line
    size_t lineBytes_ = 0; // all bytes of the current line
    size_t lines_ = 0;     // complete lines of the head
    int statusCode_ = 0;
    std::string reason_;
    std::optional<std::string> contentType_;
    std::optional<int64_t> contentLength_;
    std::vector<uint8_t> body_;
    int code_ = 0;
    std::string error_;
    bool failed_ = false;
    bool complete_ = false;
};

} // namespace torvak
