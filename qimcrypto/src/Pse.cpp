/*
 * Finds and reads key-store files. ResolvePsePath turns a name into a path, ReadWhole loads the
 * file under a size cap, and LoadPse chooses the PEM reader when the file contains a PEM header,
 * else the PKCS#12 reader. Both readers fill one Pse with at most one key, its matching
 * certificate and the file's certificates, and fail through Fail with 24 or 25. The legacy
 * provider is shared process-wide behind a mutex and is loaded only after a PKCS#12 parse has
 * failed. ChainFrom orders certificates from a pool into an issuer chain.
 */
#include "Pse.h"

#include "Errors.h"
#include "LibraryDir.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace qimcr {

namespace {

// 16 MiB cap, checked before reading, which also keeps the size within the int that
// BIO_new_mem_buf takes.
constexpr std::uintmax_t kMaxPseBytes = 16u << 20;

bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string ReadWhole(const std::string& path) {
    std::error_code ec;
    // A missing file, a size that cannot be read, or a size above the cap all fail with 24.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPseBytes) {
        Fail(24, "PSE file '" + path + "' cannot be read or is too large");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(24, "PSE file '" + path + "' cannot be opened");
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() reports read errors; reaching end of file sets only eof and fail, which are expected
    // here.
    if (in.bad()) {
        Fail(24, "PSE file '" + path + "' cannot be read");
    }
    return bytes;
}

// OpenSSL's legacy provider (old PKCS#12 ciphers such as RC2-40), loaded the first time a
// PKCS#12 file needs it. It is loaded with the default provider kept as fallback, so the rest
// of the process sees no change, and released by qimcr_done or when the library goes away.
struct LegacyProvider {
    // Serialises Load and Release, which may run on different threads.
    std::mutex lock;
    OSSL_PROVIDER* provider = nullptr;
    ~LegacyProvider() { Release(); }
    bool Load() {
        std::lock_guard<std::mutex> hold(lock);
        if (provider == nullptr) {
            // The last argument keeps the default provider as fallback. A null result means the
            // module is absent; Load then returns false and tries again on the next call.
            provider = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        }
        return provider != nullptr;
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock);
        if (provider != nullptr) {
            OSSL_PROVIDER_unload(provider);
            provider = nullptr;
        }
    }
};

LegacyProvider& Legacy() {
    // Made on first use, after OpenSSL has set itself up, so that it is released before
    // OpenSSL's own clean-up at exit.
    static LegacyProvider legacy;
    return legacy;
}

bool LoadLegacyProvider() {
    return Legacy().Load();
}

// PEM pass-phrase callback: hands over the PIN and never asks anyone.
int PinCallback(char* buf, int size, int /*rwflag*/, void* userdata) {
    const char* pin = static_cast<const char*>(userdata);
    if (pin == nullptr || size <= 0) {
        return -1;
    }
    const size_t length = std::strlen(pin);
    // A PIN longer than the buffer fails instead of being cut; no NUL is written, because OpenSSL
    // uses the returned length.
    if (length > static_cast<size_t>(size)) {
        return -1;
    }
    std::memcpy(buf, pin, length);
    return static_cast<int>(length);
}

// Takes ownership of cert; the null from a failed decode fails with 24.
void TakeCertificate(Pse& pse, X509* cert) {
    if (cert == nullptr) {
        Fail(24, "PSE holds a certificate that cannot be decoded");
    }
    pse.certs.emplace_back(cert);
}

Pse LoadPem(const std::string& bytes, const char* pin, const std::string& path) {
    Pse pse;
    // The BIO reads bytes in place, and bytes outlives it.
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) {
        throw std::bad_alloc();
    }
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        // Any read failure, including end of input, ends the loop; the queue is cleared so the end
        // is not reported later with another error.
        if (!PEM_read_bio(bio.get(), &name, &header, &data, &length)) {
            ERR_clear_error(); // end of the text
            break;
        }
        // Key blocks are wiped when released.
        struct Block {
            char* name;
            char* header;
            unsigned char* data;
            long length;
            // Releases the three buffers on every path, including a Fail thrown below; data is
            // wiped over its length, or not at all when the length is not positive.
            ~Block() {
                OPENSSL_free(name);
                OPENSSL_free(header);
                OPENSSL_clear_free(data, static_cast<size_t>(length > 0 ? length : 0));
            }
        } block{name, header, data, length};
        const std::string kind = name;
        const unsigned char* p = data;
        if (kind == "CERTIFICATE" || kind == "X509 CERTIFICATE") {
            TakeCertificate(pse, d2i_X509(nullptr, &p, length));
        } else if (kind == "TRUSTED CERTIFICATE") {
            TakeCertificate(pse, d2i_X509_AUX(nullptr, &p, length));
        } else if (kind.find("PRIVATE KEY") != std::string::npos && !pse.key) {
            // Write the block back as PEM and let OpenSSL decode it with its headers, so
            // that both PKCS#8 and traditional (Proc-Type) encryption work.
            const bool encrypted =
                kind.rfind("ENCRYPTED", 0) == 0 || std::strstr(header, "ENCRYPTED") != nullptr;
            // Only the first key block is used, because the condition above skips later ones.
            // encrypted, taken from the block name or a Proc-Type header, only chooses between 25
            // and 24 below.
            BioPtr one(BIO_new(BIO_s_mem()));
            if (!one || !PEM_write_bio(one.get(), name, header, data, length)) {
                throw std::bad_alloc();
            }
            EVP_PKEY* key =
                PEM_read_bio_PrivateKey(one.get(), nullptr, PinCallback, const_cast<char*>(pin));
            // An encrypted key that cannot be read is reported as a PIN problem (25); an
            // unencrypted one is reported as 24.
            if (key == nullptr) {
                if (encrypted) {
                    Fail(25, pin == nullptr ? "PSE key is protected and no PIN was given"
                                            : "PSE key cannot be decrypted with the PIN");
                }
                Fail(24, "PSE key cannot be decoded");
            }
            pse.key.reset(key);
        }
    }
    // A file with no blocks, or only unknown ones, fails here.
    if (!pse.key && pse.certs.empty()) {
        Fail(24, "PSE file '" + path + "' holds neither a key nor a certificate");
    }
    if (pse.key) {
        for (const auto& cert : pse.certs) {
            // The first certificate that matches the key becomes cert with its own reference, so
            // cert and certs each release one. If none matches, cert stays null although key is
            // set.
            if (X509_check_private_key(cert.get(), pse.key.get()) == 1) {
                X509_up_ref(cert.get());
                pse.cert.reset(cert.get());
                break;
            }
        }
        // Each mismatch queues errors; clearing them keeps a later Fail from appending them.
        ERR_clear_error();
    }
    return pse;
}

// Picks the password for PKCS12_parse. A file without a MAC takes pin as given, including null.
bool MacMatches(PKCS12* p12, const char* pin, const char*& used) {
    if (!PKCS12_mac_present(p12)) {
        used = pin;
        return true;
    }
    if (pin != nullptr && *pin != '\0') {
        used = pin;
        // A length of -1 lets OpenSSL measure the PIN itself.
        return PKCS12_verify_mac(p12, pin, -1) == 1;
    }
    // Without a PIN, files made with an empty password and files made with none both open.
    if (PKCS12_verify_mac(p12, nullptr, 0) == 1) {
        used = nullptr;
        return true;
    }
    if (PKCS12_verify_mac(p12, "", 0) == 1) {
        used = "";
        return true;
    }
    return false;
}

Pse LoadPkcs12(const std::string& bytes, const char* pin, const std::string& path) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p12) {
        Fail(24, "PSE file '" + path + "' is neither PKCS#12 nor PEM");
    }
    const char* used = nullptr;
    if (!MacMatches(p12.get(), pin, used)) {
        // Clears the MAC errors so the failure text does not carry them.
        ERR_clear_error();
        Fail(25, pin == nullptr || *pin == '\0' ? "PSE is protected and no PIN was given"
                                                : "PIN does not open the PSE");
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    bool ok = PKCS12_parse(p12.get(), used, &key, &cert, &ca) == 1;
    // The second attempt reuses the same password and differs only in having the legacy provider
    // loaded.
    if (!ok && LoadLegacyProvider()) {
        // Older files protect their bags with ciphers only the legacy provider has.
        ERR_clear_error();
        ok = PKCS12_parse(p12.get(), used, &key, &cert, &ca) == 1;
    }
    if (!ok) {
        // With a verified MAC the PIN was right, so a failed parse is 24; without a MAC the PIN
        // was never checked, so it is reported as 25.
        Fail(PKCS12_mac_present(p12.get()) ? 24 : 25, "PSE file '" + path + "' cannot be opened");
    }
    Pse pse;
    pse.key.reset(key);
    if (cert != nullptr) {
        // A second reference lets pse.cert and the first entry of certs each release one.
        X509_up_ref(cert);
        pse.cert.reset(cert);
        pse.certs.emplace_back(cert);
    }
    // Takes ownership of ca, which may be null. FromStack adds its own reference to each
    // certificate, and the stack releases the originals.
    X509StackPtr others(ca);
    for (auto& c : FromStack(others.get())) {
        pse.certs.push_back(std::move(c));
    }
    if (!pse.key && pse.certs.empty()) {
        Fail(24, "PSE file '" + path + "' holds neither a key nor a certificate");
    }
    return pse;
}

} // namespace

void ReleaseLegacyProvider() {
    Legacy().Release();
}

std::string ResolvePsePath(const char* name) {
    if (name == nullptr || *name == '\0') {
        Fail(17, "no PSE name given");
    }
    // A name that is an existing regular file is used as given, before any directory lookup.
    if (IsFile(name)) {
        return name;
    }
    std::filesystem::path dir;
    if (const char* env = std::getenv("QIMCRYPTO_PSE_DIR"); env != nullptr && *env != '\0') {
        dir = env;
    } else {
        // An empty LibraryDirectory leaves the relative path pse/NAME.pse.
        dir = std::filesystem::path(LibraryDirectory()) / "pse";
    }
    const auto path = dir / (std::string(name) + ".pse");
    if (!IsFile(path)) {
        Fail(23, "PSE '" + std::string(name) + "' not found (looked for " + path.string() + ")");
    }
    return path.string();
}

Pse LoadPse(const char* name, const char* pin) {
    const std::string path = ResolvePsePath(name);
    const std::string bytes = ReadWhole(path);
    // A PEM header anywhere in the file selects PEM, so text before the first block does not
    // matter; everything else goes to the DER PKCS#12 reader.
    if (bytes.find("-----BEGIN ") != std::string::npos) {
        return LoadPem(bytes, pin, path);
    }
    return LoadPkcs12(bytes, pin, path);
}

CertList ChainFrom(X509* cert, const CertList& pool) {
    CertList chain;
    X509* current = cert;
    // Bounded: a pool cannot make a longer chain than it has members.
    for (size_t step = 0; step < pool.size(); ++step) {
        // A self-signed certificate ends the chain and is not added again.
        if (X509_check_issued(current, current) == X509_V_OK) {
            break; // self-signed: the top
        }
        X509* issuer = nullptr;
        for (const auto& candidate : pool) {
            if (candidate.get() != current &&
                X509_check_issued(candidate.get(), current) == X509_V_OK) {
                issuer = candidate.get();
                break;
            }
        }
        if (issuer == nullptr) {
            break;
        }
        // Stops at a loop back to cert or to a member already taken; otherwise two certificates
        // that each issued the other would alternate until the bound.
        bool seen = issuer == cert;
        for (const auto& member : chain) {
            seen = seen || member.get() == issuer;
        }
        if (seen) {
            break;
        }
        // Each member gets its own reference, so the returned list stays valid after pool is
        // released.
        X509_up_ref(issuer);
        chain.emplace_back(issuer);
        current = issuer;
    }
    return chain;
}

} // namespace qimcr
