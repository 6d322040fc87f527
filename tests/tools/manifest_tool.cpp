// Drives the manifest library for the Python tests, so that its texts, digests and signatures
// can be checked against independent tools (hashlib, zlib, the openssl command line).
//
//   manifest_tool build LIB HASH SIGHASH FORMAT OUT FILE...
//       hashes the files (names as given) into a new manifest and writes its text to OUT
//   manifest_tool sign LIB HASH SIGHASH PSE PIN TSAURL OUT FILE...
//       the same, then ManifestSign; OUT receives the text as it stands afterwards
//   manifest_tool validate LIB MANIFEST PSE PIN CRL LOCAL
//       ManifestValidate (LOCAL 1: also checks the listed files in the working directory)
//   manifest_tool check LIB MANIFEST FILE...
//       ManifestValidate without local files, then each file through open/update/close
//   manifest_tool compare LIB EXTERNAL FILE...
//       builds a manifest of the files, then ManifestCompareExternal with EXTERNAL
//   manifest_tool stamp LIB SIGNATURE OUT HASH PSE PIN
//       embeds a time stamp into a PKCS#7 signature (DER) with the test time-stamp client
//
// "-" stands for a null argument. Each run prints "result=", "smf=", "vyr=", "category=",
// "detail=" (line feeds as "\n"), "type=", "subject=", "issuer=" (the last three only where
// a signature was checked).
//
// The test time-stamp client, used when TORVAK_TEST_TSA_REPLY is set: the library makes the
// RFC 3161 request, the command "$TORVAK_TEST_TSA_REPLY REQUEST RESPONSE" answers it (files),
// and the library embeds the token.

#include "manifest/Manifest.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestTimestamp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

using namespace torvak;

namespace {

const char* Arg(const char* text) {
    return std::strcmp(text, "-") == 0 ? nullptr : text;
}

bool ReadFile(const std::string& name, std::string& content) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void WriteFile(const std::string& name, const void* data, size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void Report(ManifestContext* ctx, int result, bool signer) {
    std::cout << "result=" << result << "\n";
    if (signer) {
        // The getters may drop minor messages: fetch them first, as the commands do.
        const std::string type = ManifestGetSignerType(ctx);
        const std::string subject = ManifestGetSubject(ctx);
        const std::string issuer = ManifestGetIssuer(ctx);
        std::cout << "type=" << type << "\nsubject=" << subject << "\nissuer=" << issuer << "\n";
    }
    std::cout << "smf=" << ManifestGetResult(ctx) << "\nvyr=" << ManifestGetVyrResult(ctx)
              << "\ncategory=" << ManifestCategoryName(ctx)
              << "\ndetail=" << Escape(ManifestGetDetail(ctx)) << "\n";
}

int AddFile(ManifestContext* ctx, const std::string& name) {
    std::string content;
    if (!ReadFile(name, content)) {
        std::cerr << "cannot read " << name << "\n";
        std::exit(2);
    }
    ManifestEntry entry;
    int result = ManifestOpenFile(ctx, &entry, name.data(), name.size(), false);
    // Feed the data in pieces of 65,536 bytes, as the archiver does.
    for (size_t at = 0; result == SMF_OK && at < content.size(); at += 65536)
        result = ManifestUpdateFile(&entry, content.data() + at,
                                    std::min<size_t>(65536, content.size() - at));
    const int close = ManifestCloseFile(&entry);
    return result != SMF_OK ? result : close;
}

void TestTimestampClient(TimestampRequest& request) {
    const char* command = std::getenv("TORVAK_TEST_TSA_REPLY");
    const CryptoLibrary& library = *request.library;
    VyrOctetstring signature{request.signatureLength, const_cast<uint8_t*>(request.signature)};
    VyrOctetstring* query = nullptr;
    int rc = library.VyrGetTimeStampReq(request.format, request.hashName, 1, &signature, &query);
    if (rc != 0) {
        request.errorCode = 12;
        request.errorText = "VyrLibGetTimeStampReq() == " + std::to_string(rc);
        return;
    }
    char folder[] = "/tmp/manifest-tsa-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        library.VyrDELVyrOctetstring(query);
        request.errorCode = 4;
        request.errorText = "no temporary folder";
        return;
    }
    const std::string queryFile = std::string(folder) + "/request.tsq";
    const std::string replyFile = std::string(folder) + "/response.tsr";
    WriteFile(queryFile, query->data, query->length);
    const std::string line = std::string(command) + " " + queryFile + " " + replyFile;
    std::string reply;
    if (std::system(line.c_str()) != 0 || !ReadFile(replyFile, reply)) {
        request.errorCode = 5;
        request.errorText = "Timestamp request failed";
    } else {
        VyrOctetstring response{reply.size(), reinterpret_cast<unsigned char*>(reply.data())};
        VyrOctetstring* stamped = nullptr;
        VyrSigRcpInfo* tsa = nullptr;
        rc = library.VyrAddTimeStampResp(request.format, &signature, query, &response, request.pse,
                                         request.pin, &stamped, &tsa);
        if (rc != 0) {
            request.errorCode = 12;
            request.errorText = "VyrLibAddTimeStampResp() == " + std::to_string(rc);
        } else {
            request.result.assign(stamped->data, stamped->data + stamped->length);
        }
        library.VyrDELVyrOctetstring(stamped);
        library.VyrDELSigRcpVyrInfoList(tsa);
    }
    library.VyrDELVyrOctetstring(query);
    std::remove(queryFile.c_str());
    std::remove(replyFile.c_str());
    rmdir(folder);
}

int Usage() {
    std::cerr << "usage: see the head of manifest_tool.cpp\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const char* library = argv[2];
    if (std::getenv("TORVAK_TEST_TSA_REPLY") != nullptr)
        ManifestSetTimestampClient(TestTimestampClient);
    auto ctx = std::make_unique<ManifestContext>();

    if ((command == "build" && argc >= 7) || (command == "sign" && argc >= 9)) {
        const bool sign = command == "sign";
        int result = ManifestInit(ctx.get(), library, Arg(argv[3]), sign ? nullptr : Arg(argv[5]),
                                  Arg(argv[4]));
        const int first = sign ? 9 : 7;
        for (int i = first; result == SMF_OK && i < argc; ++i)
            result = AddFile(ctx.get(), argv[i]);
        if (result == SMF_OK && sign)
            result = ManifestSign(ctx.get(), Arg(argv[5]), Arg(argv[6]), Arg(argv[7]), nullptr,
                                  nullptr, nullptr);
        const std::string text(ctx->TextView());
        WriteFile(argv[sign ? 8 : 6], text.data(), text.size());
        Report(ctx.get(), result, false);
    } else if (command == "validate" && argc == 8) {
        std::string text;
        std::string crl;
        if (!ReadFile(argv[3], text) || (Arg(argv[6]) && !ReadFile(argv[6], crl)))
            return Usage();
        int result = ManifestInit(ctx.get(), library, "SHA256", "PKCS7-TSTAMP", "SHA256");
        if (result == SMF_OK)
            result = ManifestValidate(
                ctx.get(), text.data(), text.size(), Arg(argv[4]), Arg(argv[5]),
                Arg(argv[6]) ? reinterpret_cast<const uint8_t*>(crl.data()) : nullptr, crl.size(),
                std::strcmp(argv[7], "1") == 0, true);
        Report(ctx.get(), result, true);
    } else if (command == "check" && argc >= 4) {
        std::string text;
        if (!ReadFile(argv[3], text))
            return Usage();
        ManifestInit(ctx.get(), library, "SHA256", "PKCS7-TSTAMP", "SHA256");
        int result = ManifestValidate(ctx.get(), text.data(), text.size(), nullptr, nullptr,
                                      nullptr, 0, false, false);
        std::cout << "validate=" << result << "\n";
        for (int i = 4; i < argc; ++i)
            std::cout << "file " << argv[i] << "=" << AddFile(ctx.get(), argv[i]) << "\n";
        Report(ctx.get(), result, false);
    } else if (command == "compare" && argc >= 4) {
        int result = ManifestInit(ctx.get(), library, nullptr, nullptr, nullptr);
        for (int i = 4; result == SMF_OK && i < argc; ++i)
            result = AddFile(ctx.get(), argv[i]);
        if (result == SMF_OK)
            result = ManifestCompareExternal(ctx.get(), argv[3]);
        Report(ctx.get(), result, false);
    } else if (command == "stamp" && argc == 8) {
        std::string signature;
        if (!ReadFile(argv[3], signature) ||
            ManifestInit(ctx.get(), library, nullptr, nullptr, nullptr) != SMF_OK)
            return Usage();
        TimestampRequest request;
        request.library = &ManifestLibrary();
        request.signature = reinterpret_cast<const uint8_t*>(signature.data());
        request.signatureLength = signature.size();
        request.format = "PKCS7";
        request.hashName = argv[5];
        request.pse = Arg(argv[6]);
        request.pin = Arg(argv[7]);
        TestTimestampClient(request);
        if (request.errorCode != 0) {
            std::cout << "error=" << request.errorText << "\n";
            return 1;
        }
        WriteFile(argv[4], request.result.data(), request.result.size());
        std::cout << "result=0\n";
    } else {
        return Usage();
    }
    ManifestRelease(ctx.get());
    ManifestShutdown();
    return 0;
}
