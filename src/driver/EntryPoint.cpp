#include "driver/EntryPoint.h"

#include <cstdio>

namespace torvak {

// Scaffolding only: the command-line driver replaces this.
int EntryPoint(int, char**) {
    std::puts("TORVAK: the command-line driver is not built yet");
    return 32;
}

} // namespace torvak
