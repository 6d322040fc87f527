// The default thread count: TORVAK_THREADS when it is a whole number from 1 to 1024, otherwise
// the processors the CPU affinity allows.

#include "platform/ThreadCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <string>
#include <utility>

namespace torvak::platform {
namespace {

// Sets TORVAK_THREADS (or removes it for null) for one test and puts the old value back.
class ThreadsVariable {
public:
    // Saves the previous value before changing it, so the destructor can put it back. m_had tells
    // an unset variable apart from one that is set to an empty string.
    explicit ThreadsVariable(const char* value) {
        if (const char* old = std::getenv("TORVAK_THREADS"))
            m_old = old, m_had = true;
        if (value != nullptr)
            setenv("TORVAK_THREADS", value, 1);
        else
            unsetenv("TORVAK_THREADS");
    }
    ~ThreadsVariable() {
        if (m_had)
            setenv("TORVAK_THREADS", m_old.c_str(), 1);
        else
            unsetenv("TORVAK_THREADS");
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Counts the processors in the calling thread's current affinity mask (pid 0 means the caller).
// DefaultThreadCount should fall back to this number.
unsigned AffinityCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return static_cast<unsigned>(CPU_COUNT(&set));
}

TEST(DefaultThreadCount, TakesAValidNumberFromTheEnvironment) {
    const std::pair<const char*, unsigned> cases[] = {{"1", 1}, {"3", 3}, {"8", 8}, {"1024", 1024}};
    for (const auto& [text, count] : cases) {
        ThreadsVariable variable(text);
        EXPECT_EQ(DefaultThreadCount(), count) << text;
    }
}

TEST(DefaultThreadCount, OtherValuesGiveTheAllowedProcessors) {
    // The values cover an unset variable, an empty value, zero, a negative number, non-digits,
    // trailing and leading junk, one past the 1024 limit, and a number too large for any integer
    // type.
    for (const char* text : {static_cast<const char*>(nullptr), "", "0", "-2", "abc", "2x", " 2",
                             "1025", "99999999999999999999"}) {
        ThreadsVariable variable(text);
        EXPECT_EQ(DefaultThreadCount(), AffinityCount()) << (text ? text : "(unset)");
        EXPECT_GE(DefaultThreadCount(), 1u);
    }
}

TEST(DefaultThreadCount, FollowsTheAffinityMask) {
    ThreadsVariable variable(nullptr);
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // Finds the lowest processor in the saved mask. The loop ends because a successful
    // sched_getaffinity leaves at least one bit set.
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned count = DefaultThreadCount();
    // The mask is restored before the check, so a failed expectation cannot leave later tests
    // pinned to one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(count, 1u);
}

} // namespace
} // namespace torvak::platform
