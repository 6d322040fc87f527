#pragma once
// Loading a shared library at run time and looking its symbols up by name.

#include <string>

namespace torvak::platform {

// Loads the library file name. A name without a slash is looked for first in the folder of
// the running executable, then by the system loader's search path. Returns nullptr on
// failure; error then receives the loader's text.
void* LoadSharedLibrary(const std::string& name, std::string& error);

// The address of an exported symbol, or nullptr.
void* FindLibrarySymbol(void* library, const char* symbol);

// Unloads a library loaded by LoadSharedLibrary (nullptr is ignored).
void UnloadSharedLibrary(void* library);

} // namespace torvak::platform
