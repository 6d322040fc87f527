// The byte-wise reader of HTTP/1.0 answers: every answer gives the same result whether it
// arrives in one block, byte by byte, or in blocks of 7 bytes; the proxy's answer (no body
// expected) must end with its block.

#include "manifest/HttpResponseReader.h"

#include "support/PrintQuoted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace torvak {
namespace {

using Progress = HttpResponseReader::Progress;

struct Outcome {
    Progress progress;
    int code;
    std::string error;
    std::string body;
    std::string contentType; // "-": none
};

// Feeds answer in blocks of at most step bytes, then tells the reader the partner closed.
Outcome Read(const std::string& answer, size_t step) {
    HttpResponseReader reader(true);
    Progress progress = Progress::More;
    for (size_t at = 0; at < answer.size() && progress == Progress::More; at += step) {
        const size_t size = std::min(step, answer.size() - at);
        progress = reader.Feed(reinterpret_cast<const uint8_t*>(answer.data()) + at, size);
    }
    if (progress == Progress::More)
        progress = reader.Finish();
    const auto& body = reader.Body();
    return {progress, reader.Code(), reader.Error(), std::string(body.begin(), body.end()),
            reader.ContentType().value_or("-")};
}

struct AnswerCase {
    const char* name;
    std::string answer;
    int code; // 0: complete
    std::string error;
    std::string body;
    std::string contentType;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    test::PrintQuoted(c.answer.substr(0, 80), os);
}

class ReadAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReadAnswer, SameResultInAnySplit) {
    const AnswerCase& c = GetParam();
    for (const size_t step : {c.answer.size() + 1, size_t{1}, size_t{7}}) {
        SCOPED_TRACE("blocks of " + std::to_string(step));
        const Outcome got = Read(c.answer, step);
        EXPECT_EQ(got.progress, c.code == 0 ? Progress::Complete : Progress::Failed);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.error, c.error);
        if (c.code == 0 || c.code == kHttpStatus) {
            EXPECT_EQ(got.body, c.body);
            EXPECT_EQ(got.contentType, c.contentType);
        }
    }
}

const std::string kOkHead = "HTTP/1.0 200 OK\r\nContent-Type: application/timestamp-reply\r\n";
const std::string kMoreData = "Read data inconsistent: Body data are already completely read "
                              "(according to content-length from header), but server sends "
                              "even more data";

const AnswerCase kAnswers[] = {
    {"WithLength", kOkHead + "Content-Length: 3\r\n\r\nabc", 0, "", "abc",
     "application/timestamp-reply"},
    {"WithoutLength", kOkHead + "\r\nabc\r\n\r\n", 0, "", "abc\r\n\r\n",
     "application/timestamp-reply"},
    {"EmptyBody", kOkHead + "Content-Length: 0\r\n\r\n", 0, "", "", "application/timestamp-reply"},
    {"BareLineFeeds", "HTTP/1.0 200 OK\ncontent-TYPE:   x/y  \nCONTENT-LENGTH: 2\n\nab", 0, "",
     "ab", "x/y"},
    {"MixedLineEnds", "HTTP/1.0 200 OK\r\nContent-Type: x/y\n\r\nab", 0, "", "ab", "x/y"},
    {"NoContentType", "HTTP/1.0 200 OK\r\n\r\nab", 0, "", "ab", "-"},
    {"LongLineKeeps255Bytes",
     "HTTP/1.0 200 OK\r\nX-Long: " + std::string(300, 'x') +
         "\r\nContent-Type: " + std::string(300, 't') + "\r\n\r\n",
     0, "", "", std::string(255 - 14, 't')},
    {"Status404", "HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\ngone\n", kHttpStatus,
     "Server response has response code 404 (Not Found); Body:\n>>>\ngone\n\n<<<", "gone\n", "-"},
    {"Status500NoBody", "HTTP/1.0 500 Server Trouble Here\r\n\r\n", kHttpStatus,
     "Server response has response code 500 (Server Trouble Here); Body:\n>>>\nNo body\n<<<", "",
     "-"},
    {"LengthAtLimit", kOkHead + "Content-Length: 1000000\r\n\r\n" + std::string(1000000, 'z'), 0,
     "", std::string(1000000, 'z'), "application/timestamp-reply"},
    {"LengthOverLimit", kOkHead + "Content-Length: 1000001\r\n\r\n", kHttpInconsistent,
     "Content length has value 1000001 (> 1000000 not supported)", "", ""},
    {"UnannouncedOverLimit", kOkHead + "\r\n" + std::string(1000001, 'z'), kHttpInconsistent,
     "Read data inconsistent: Body longer than 1000000 bytes (no content-length given)", "", ""},
    {"ShortBody", kOkHead + "Content-Length: 4\r\n\r\nabc", kHttpInconsistent,
     "Read data inconsistent: Server sent less bytes for body than announced in content-length "
     "header",
     "", ""},
    {"LongBody", kOkHead + "Content-Length: 2\r\n\r\nabc", kHttpInconsistent, kMoreData, "", ""},
    {"BadLength", kOkHead + "Content-Length: 12a\r\n\r\n", kHttpInconsistent,
     "Content length cannot be parsed from header line \"Content-Length: 12a\"", "", ""},
    {"NegativeLength", kOkHead + "Content-Length: -1\r\n\r\n", kHttpInconsistent,
     "Content length cannot be parsed from header line \"Content-Length: -1\"", "", ""},
    {"NoFirstSpace", "HTTP/1.0\r\n\r\n", kHttpInconsistent,
     "Read data inconsistent: Unable to find first <space> in status line \"HTTP/1.0\"", "", ""},
    {"NoSecondSpace", "HTTP/1.0 200\r\n\r\n", kHttpInconsistent,
     "Read data inconsistent: Unable to find second <space> in status line \"HTTP/1.0 200\"", "",
     ""},
    {"StatusNotANumber", "HTTP/1.0 2x0 OK\r\n\r\n", kHttpInconsistent,
     "Read data inconsistent: Status code in response header \"HTTP/1.0 2x0 OK\" cannot be "
     "parsed",
     "", ""},
    {"CrWithoutLfInLine", "HTTP/1.0 200 OK\rX", kHttpInconsistent,
     "Read data inconsistent: Expected 0x10 after 0x13 in header line separator", "", ""},
    {"CrWithoutLfAtLineStart", "HTTP/1.0 200 OK\r\n\rX", kHttpInconsistent,
     "Read data inconsistent: Expected 0x10 after 0x13 in header/body separator", "", ""},
    {"ClosedInLine", "HTTP/1.0 200 OK\r\nContent-Ty", kHttpInconsistent,
     "Internal error: Unexpected read state 0 after end of data", "", ""},
    {"ClosedAfterCr", "HTTP/1.0 200 OK\r", kHttpInconsistent,
     "Internal error: Unexpected read state 1 after end of data", "", ""},
    {"ClosedAtLineStart", "HTTP/1.0 200 OK\r\n", kHttpInconsistent,
     "Internal error: Unexpected read state 2 after end of data", "", ""},
    {"ClosedBeforeAnything", "", kHttpInconsistent,
     "Internal error: Unexpected read state 0 after end of data", "", ""},
    {"HeadLineTooLong", "HTTP/1.0 200 OK\r\nX: " + std::string(8200, 'x') + "\r\n\r\n",
     kHttpInconsistent, "Read data inconsistent: Header line longer than 8192 bytes", "", ""},
    {"TooManyHeadLines",
     [] {
         std::string answer = "HTTP/1.0 200 OK\r\n";
         for (int i = 0; i < 100; ++i)
             answer += "X: y\r\n";
         return answer + "\r\n";
     }(),
     kHttpInconsistent, "Read data inconsistent: More than 100 lines in response header", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Answers, ReadAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadAnswer, ReasonIsCutAt128Bytes) {
    const Outcome got = Read("HTTP/1.0 403 " + std::string(200, 'r') + "\r\n\r\n", 4096);
    EXPECT_EQ(got.error, "Server response has response code 403 (" + std::string(128, 'r') +
                             "); Body:\n>>>\nNo body\n<<<");
}

TEST(ReadAnswer, BodyAsTextEndsAtItsFirstZeroByte) {
    const Outcome got = Read(std::string("HTTP/1.0 404 X\r\n\r\nab\0cd", 23), 4096);
    EXPECT_EQ(got.error, "Server response has response code 404 (X); Body:\n>>>\nab\n<<<");
}

// Answers of a proxy to CONNECT: no body, and the head must end with the block.
TEST(ReadProxyAnswer, HeadEndingWithItsBlockCompletes) {
    const std::string answer = "HTTP/1.0 200 Connection established\r\nVia: x\r\n\r\n";
    HttpResponseReader reader(false);
    EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(answer.data()), 10), Progress::More);
    EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(answer.data()) + 10, answer.size() - 10),
              Progress::Complete);
    EXPECT_EQ(reader.StatusCode(), 200);
}

TEST(ReadProxyAnswer, BytesAfterTheHeadInTheSameBlockAreRefused) {
    const std::string answer = "HTTP/1.0 200 OK\r\n\r\nX";
    HttpResponseReader reader(false);
    EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(answer.data()), answer.size()),
              Progress::Failed);
    EXPECT_EQ(reader.Code(), kHttpInconsistent);
    EXPECT_EQ(reader.Error(), "While reading a response that is expected to have no body, the "
                              "last byte of the header-end mark was not on the last byte of the "
                              "last read chunk of data");
}

TEST(ReadProxyAnswer, RefusalIsReportedByItsStatus) {
    const std::string answer = "HTTP/1.0 407 Proxy Authentication Required\r\n\r\nlog in";
    HttpResponseReader reader(false);
    EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(answer.data()), answer.size()),
              Progress::Failed);
    EXPECT_EQ(reader.Code(), kHttpStatus);
    EXPECT_EQ(reader.Error(), "Server response has response code 407 (Proxy Authentication "
                              "Required); Body:\n>>>\nlog in\n<<<");
}

TEST(ReadProxyAnswer, ClosedBeforeTheHeadEnds) {
    const std::string answer = "HTTP/1.0 200 OK\r\n";
    HttpResponseReader reader(false);
    EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(answer.data()), answer.size()),
              Progress::More);
    EXPECT_EQ(reader.Finish(), Progress::Failed);
    EXPECT_EQ(reader.Error(), "Internal error: Unexpected read state 2 after end of data");
}

} // namespace
} // namespace torvak
