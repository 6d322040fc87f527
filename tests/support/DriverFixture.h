#pragma once
// Shared fixture of the driver tests: a fresh run context (and options record) per test,
// a log manager that records the lines it is given, and a temporary working directory.

#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CUserInfo.h"
#include "base/RunContext.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace torvak::test {

// Records every printed line instead of writing it.
class RecordingLogMan : public CLogMan {
public:
    explicit RecordingLogMan(std::vector<std::string>& lines) : m_lines(lines) {}
    void Print(const std::string& text) override { m_lines.push_back(text); }
    void PrintInfo(const CUserInfo& info) override { Print(info.GetText()); }

private:
    std::vector<std::string>& m_lines;
};

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        Context().SetLogMan(std::make_unique<RecordingLogMan>(printed));
        platform::SetLastErrorCode(0);
    }

    void TearDown() override {
        if (!oldDir.empty())
            std::filesystem::current_path(oldDir);
        if (!tempDir.empty())
            std::filesystem::remove_all(tempDir);
    }

    // The run context under test: the fixture's own unless a fixture supplies another.
    virtual RunContext& Context() { return *m_context; }
    RunContext& Tool() { return Context(); }
    COptions& Options() { return Context().EditOptions(); }

    // Starts over with a fresh run context (options record unset, exit code 0).
    void Renew() {
        m_context = std::make_unique<RunContext>();
        m_context->SetLogMan(std::make_unique<RecordingLogMan>(printed));
    }

    // Parses a command line given without the program name. The strings stay alive for the
    // test, since the options record points into them.
    void Parse(std::vector<std::string> args) {
        storage = std::move(args);
        storage.insert(storage.begin(), "torvak");
        pointers.clear();
        for (std::string& arg : storage)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        Options().Parse(static_cast<int>(storage.size()), pointers.data(), Tool().LogMan());
    }

    // Creates an empty temporary directory and makes it the working directory.
    void EnterTempDir() {
        char pattern[] = "/tmp/torvak-driver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tempDir = pattern;
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(tempDir);
    }

    static void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream out(name, std::ios::binary);
        out << content;
    }

    static std::string ReadFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> printed;
    std::vector<std::string> storage;
    std::vector<char*> pointers;
    std::filesystem::path tempDir;
    std::filesystem::path oldDir;

private:
    std::unique_ptr<RunContext> m_context = std::make_unique<RunContext>();
};

// Runs fn, which must raise an error object of class E; returns it for inspection.
template <class E, class F> E Raised(F fn) {
    try {
        fn();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected std::exception: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no error raised";
    throw std::runtime_error("no error raised");
}

} // namespace torvak::test
