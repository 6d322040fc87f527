// Drives the time-stamp client for the Python tests, against test servers on 127.0.0.1.
//
//   tsa_tool exchange URL PROXY TIMEOUT_MS OUT
//       HttpExchange: POSTs the 16 bytes "timestamp-query!" as application/timestamp-query,
//       expecting application/timestamp-reply; the answer's body is written to OUT
//   tsa_tool sign LIB PSE PIN URL PROXY TIMEOUT_MS OUT FILE...
//       hashes the files into a manifest and signs it with ManifestSign, which fetches the
//       time stamp through the client (TIMEOUT_MS "-": the client ManifestSign has by
//       default; "none": no client installed); OUT receives the text
//
// "-" stands for a null argument. Each run prints "code=" (or "result=" and "detail=" for
// sign) and "error=" with line feeds written as "\n", then "length=" for exchange.

#include "manifest/HttpExchange.h"
#include "manifest/Manifest.h"
#include "manifest/SmfUtilTimestamp.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

using namespace torvak;

namespace {

HttpOptions gOptions;

const char* Arg(const char* text) {
    return std::strcmp(text, "-") == 0 ? nullptr : text;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void WriteFile(const std::string& name, const void* data, size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ClientWithTimeout(TimestampRequest& request) {
    SmfUtilTimestampRequest(request, gOptions);
}

int AddFile(ManifestContext* ctx, const char* name) {
    std::ifstream in(name, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ManifestEntry entry;
    int rc = ManifestOpenFile(ctx, &entry, name, std::strlen(name), false);
    if (rc == SMF_OK)
        rc = ManifestUpdateFile(&entry, data.data(), data.size());
    const int close = ManifestCloseFile(&entry);
    return rc != SMF_OK ? rc : close;
}

int Usage() {
    std::cerr << "usage: see the head of tsa_tool.cpp\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "exchange" && argc == 6) {
        gOptions.timeoutMs = std::atoi(argv[4]);
        static const char kQuery[] = "timestamp-query!";
        std::vector<uint8_t> response;
        SmfUtilError errors;
        const int code =
            HttpExchange(true, Arg(argv[2]), Arg(argv[3]), "application/timestamp-query", 16,
                         reinterpret_cast<const uint8_t*>(kQuery), "application/timestamp-reply",
                         response, errors, gOptions);
        WriteFile(argv[5], response.data(), response.size());
        std::cout << "code=" << code << "\nerror=" << Escape(errors.Text())
                  << "\nlength=" << response.size() << "\n";
        return 0;
    }
    if (command == "sign" && argc >= 9) {
        if (std::strcmp(argv[7], "none") == 0) {
            ManifestSetTimestampClient(nullptr);
        } else if (Arg(argv[7]) != nullptr) {
            gOptions.timeoutMs = std::atoi(argv[7]);
            ManifestSetTimestampClient(ClientWithTimeout);
        }
        auto ctx = std::make_unique<ManifestContext>();
        int result = ManifestInit(ctx.get(), argv[2], nullptr, nullptr, nullptr);
        for (int i = 9; result == SMF_OK && i < argc; ++i)
            result = AddFile(ctx.get(), argv[i]);
        if (result == SMF_OK)
            result = ManifestSign(ctx.get(), Arg(argv[3]), Arg(argv[4]), Arg(argv[5]), Arg(argv[6]),
                                  nullptr, nullptr);
        const std::string text(ctx->TextView());
        WriteFile(argv[8], text.data(), text.size());
        std::cout << "result=" << result << "\ndetail=" << Escape(ManifestGetDetail(ctx.get()))
                  << "\n";
        ManifestRelease(ctx.get());
        ManifestShutdown();
        return 0;
    }
    return Usage();
}
