/*
 * Hands the command line to EntryPoint and returns its exit status.
 */
#include "cli/EntryPoint.h"

int main(int argc, char** argv) {
    return torvak::EntryPoint(argc, argv);
}
