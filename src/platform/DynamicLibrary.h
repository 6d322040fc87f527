#pragma once
// A shared library loaded at run time, and the folder of the running executable (where the
// program looks for its libraries first).

#include <string>

namespace torvak::platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    // Unloads the library if one is loaded.
    ~DynamicLibrary();

    // Loads the library file at path, resolving all its symbols now. A path without '/' is
    // searched by the system loader (never in the working directory); one with '/' is taken
    // as it is. Unloads a library loaded before. False when it cannot be loaded; Error() then
    // tells why.
    bool Open(const std::string& path);

    // Unloads the library; harmless when none is loaded.
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }

    // Address of an exported symbol, or null when the library has none of that name (or no
    // library is loaded).
    void* Symbol(const char* name) const;

    // The loader's text for the last failure of Open.
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Absolute folder of the running executable, without a trailing '/'; empty when it cannot
// be determined.
std::string ExecutableDirectory();

} // namespace torvak::platform
