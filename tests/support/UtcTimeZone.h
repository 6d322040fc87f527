#pragma once
// Puts the process in the UTC time zone for the object's lifetime, so that local dates in
// tests are predictable, and restores the previous TZ setting afterwards.

#include <cstdlib>
#include <ctime>
#include <string>

namespace torvak::test {

class UtcTimeZone {
public:
    UtcTimeZone() {
        const char* tz = std::getenv("TZ");
        m_had = tz != nullptr;
        if (m_had)
            m_old = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    UtcTimeZone(const UtcTimeZone&) = delete;
    UtcTimeZone& operator=(const UtcTimeZone&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace torvak::test
