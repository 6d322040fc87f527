// The torvak program with the environment-driven test seams installed
// (support/seams/EnvironmentSeams.h): the end-to-end tests run it where they need a fault or
// a free-space figure that the real system will not give. Otherwise it is the shipped program.
#include "cli/EntryPoint.h"
#include "support/seams/EnvironmentSeams.h"

int main(int argc, char** argv) {
    torvak::test::InstallEnvironmentSeams();
    return torvak::EntryPoint(argc, argv);
}
