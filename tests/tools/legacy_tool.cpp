// legacy_tool: what the legacy-reader tests need from the library.
//
//   legacy_tool deflate [LEVEL] < data > stream
//       One compressed stream of the whole input (Deflate, level 2 unless LEVEL 1-9 is given),
//       as the predecessor program stored an entry's data.
//
//   legacy_tool run [--list] ARG...
//       Runs the legacy reader on the command line "torvak ARG..." the way the reading
//       commands hand an archive over: a console log manager is installed, and a failure's
//       message is printed through it afterwards (with --list, as the list command does: not
//       for code 34, whose report the reader has printed). Standard error gets one line
//       "success S code C extracted N"; the exit status is the result code.

#include "base/CConsoleLogMan.h"
#include "base/CLogMan.h"
#include "cli/ArchiveTool.h"
#include "compress/CsLib.h"
#include "legacy/LegacyReader.h"
#include "support/seams/EnvironmentSeams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace torvak;

namespace {

int Deflate(int level) {
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
    const uint32_t option = level == 0 ? 0x23u : (0x03u | static_cast<uint32_t>(level) << 4);
    std::vector<uint8_t> out(65536);
    size_t pos = 0;
    bool first = true;
    for (;;) {
        uint32_t read = 0;
        uint32_t written = 0;
        const int rc = CsCompr(
            static_cast<int32_t>(input.size()), input.data() + pos,
            static_cast<int32_t>(input.size() - pos), out.data(), static_cast<int32_t>(out.size()),
            first ? option : (option & ~CS_OPT_FIRST), &read, &written, __FILE__, __LINE__);
        first = false;
        if (rc < 0) {
            std::fprintf(stderr, "legacy_tool: compression failed, rc = %d\n", rc);
            return 2;
        }
        std::fwrite(out.data(), 1, written, stdout);
        pos += read;
        if (rc == CS_END)
            return 0;
        if (rc == CS_NEED_INPUT && pos == input.size()) {
            std::fprintf(stderr, "legacy_tool: compressor wants more input than there is\n");
            return 2;
        }
    }
}

int Run(int argc, char** argv) {
    bool listRules = false;
    int first = 2;
    if (first < argc && std::strcmp(argv[first], "--list") == 0) {
        listRules = true;
        ++first;
    }
    std::vector<char*> args;
    static char program[] = "torvak";
    args.push_back(program);
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);

    ArchiveTool& tool = ArchiveTool::Instance();
    tool.SetLogMan(std::make_unique<CConsoleLogMan>());
    const LegacyResult result =
        LegacyMain(static_cast<int>(args.size()) - 1, args.data(), &tool.LogMan());
    if (!result.success && !result.message.empty() && !(listRules && result.code == 34))
        tool.LogMan().Print(result.message);
    std::fprintf(stderr, "success %d code %d extracted %u\n", result.success ? 1 : 0, result.code,
                 result.extracted);
    tool.Shutdown();
    ArchiveTool::Release();
    return result.code;
}

} // namespace

int main(int argc, char** argv) {
    torvak::test::InstallEnvironmentSeams();
    if (argc >= 2 && std::strcmp(argv[1], "deflate") == 0)
        return Deflate(argc >= 3 ? std::atoi(argv[2]) : 0);
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
        return Run(argc, argv);
    std::fprintf(stderr, "usage: legacy_tool deflate [LEVEL] | run [--list] ARG...\n");
    return 64;
}
