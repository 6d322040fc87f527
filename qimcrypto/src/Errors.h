#pragma once
// Failure reporting inside the library. Internal code throws VyrFailure; the entry points
// catch everything (Guard), record the code and a text for VyrSecTKLastErrorInfo, and return
// the code. Nothing thrown ever leaves the library.

#include <new>
#include <string>

namespace qimcr {

struct VyrFailure {
    int rc;
    std::string text;
};

// Throws VyrFailure{rc, text + what OpenSSL's error queue holds}; empties the queue.
[[noreturn]] void Fail(int rc, const std::string& text);

// The texts OpenSSL queued since the last call, joined by "; " (empty when none); empties the
// queue.
std::string TakeOpensslErrors();

// Records the last failure of the calling thread.
void RecordFailure(int rc, const std::string& text);

// Records a failure that is reported through a signer's result rather than thrown.
void RecordSignerFailure(int result, const std::string& text);

// The one-line description of a code.
const char* Describe(int rc);

// The recorded text for rc when the last failure of this thread had that code.
bool LastFailureText(int rc, std::string& text);

// Runs body and turns every way it can fail into a return code.
template <class Body> int Guard(Body&& body) noexcept {
    try {
        // A success leaves the text of the last failure in place: callers often release
        // what they hold before they ask for it.
        return body();
    } catch (const VyrFailure& failure) {
        RecordFailure(failure.rc, failure.text);
        return failure.rc;
    } catch (const std::bad_alloc&) {
        RecordFailure(4, "out of memory");
        return 4;
    } catch (...) {
        RecordFailure(18, "unexpected internal error");
        return 18;
    }
}

} // namespace qimcr
