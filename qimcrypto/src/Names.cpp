/*
 * Converts between caller-facing names and OpenSSL objects. Format and hash names are parsed
 * leniently and fail through Fail with a return code. Certificate names, ASN.1 times and
 * certificates are turned into strings, UTC seconds or DER bytes. Times are read through
 * ASN1_TIME_to_tm and then a calendar formula, so the local time zone never enters the result.
 * ParseTimeText builds an ASN1_TIME and reuses TimeSeconds.
 */
#include "Names.h"

#include "Errors.h"

#include <openssl/bio.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace qimcr {

namespace {

// True only when both strings end together: "PKCS" against "PKCS7" leaves the loop at the NUL of
// a, and then *a == *b fails.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

Format ParseFormat(const char* name) {
    if (name == nullptr) {
        Fail(17, "no signature format given");
    }
    if (EqualsIgnoringCase(name, "PKCS7")) {
        return Format::Pkcs7;
    }
    if (EqualsIgnoringCase(name, "PKCS7-TSTAMP")) {
        return Format::Pkcs7Tstamp;
    }
    // Any other name, including one with a trailing space, fails with 2.
    Fail(2, "signature format '" + std::string(name) + "' is not supported");
}

const EVP_MD* DigestByName(const char* name, bool forNewSignature) {
    if (name == nullptr) {
        Fail(17, "no hash algorithm given");
    }
    // Canonical form: upper case, without the hyphen between letters and digits.
    std::string canonical;
    // A hyphen is dropped only between a letter and a digit: "sha-256" becomes "SHA256", while a
    // leading hyphen or one before the NUL is kept and then matches nothing.
    for (const char* p = name; *p != '\0'; ++p) {
        const bool hyphenBeforeDigit = *p == '-' && p != name &&
                                       std::isalpha(static_cast<unsigned char>(p[-1])) &&
                                       std::isdigit(static_cast<unsigned char>(p[1]));
        if (!hyphenBeforeDigit) {
            canonical += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        }
        // Copying stops past 16 characters, longer than any known name, so an over-long name
        // matches nothing and fails with 10.
        if (canonical.size() > 16) {
            break;
        }
    }
    const EVP_MD* md = nullptr;
    bool insecure = false;
    if (canonical == "SHA256") {
        md = EVP_sha256();
    } else if (canonical == "SHA384") {
        md = EVP_sha384();
    } else if (canonical == "SHA512") {
        md = EVP_sha512();
    } else if (canonical == "SHA1") {
        md = EVP_sha1();
        insecure = true;
    } else if (canonical == "MD5") {
        md = EVP_md5();
        insecure = true;
    }
    if (md == nullptr) {
        Fail(10, "hash algorithm '" + std::string(name) + "' is not known");
    }
    // MD5 and SHA1 are still returned when forNewSignature is false, for example when reading
    // existing signatures.
    if (insecure && forNewSignature) {
        Fail(19, "hash algorithm " + canonical + " is refused for new signatures");
    }
    return md;
}

std::string NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio) {
        throw std::bad_alloc();
    }
    // RFC 2253 layout without escaping bytes above 0x7F, so UTF-8 text stays readable, with ", "
    // between parts instead of ",".
    const unsigned long flags =
        (XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC;
    // A print failure yields an empty string instead of a failure code.
    if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
        return std::string();
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
    return std::string(data, static_cast<size_t>(length));
}

bool TimeSeconds(const ASN1_TIME* time, time_t& seconds) {
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return false;
    }
    // Days from civil date (proleptic Gregorian), independent of the local time zone.
    const int year = parts.tm_year + 1900;
    // Months are shifted to start in March, so the leap day falls at the end of the shifted year;
    // month 1 belongs to year y = year - 1.
    const int month = parts.tm_mon + 1;
    const int y = year - (month <= 2 ? 1 : 0);
    // Rounds toward minus infinity for negative years, so they fall into the correct 400-year era.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of the shifted year: month 1, day 1 gives (153*10+2)/5 + 0 = 306.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + parts.tm_mday - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    seconds =
        static_cast<time_t>(days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec);
    return true;
}

std::string TimeText(const ASN1_TIME* time) {
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::string();
    }
    char text[32];
    // Fixed-width fields give 15 characters for a four-digit year, well inside the 32-byte buffer.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

bool ParseTimeText(const char* text, time_t& seconds) {
    if (text == nullptr) {
        return false;
    }
    const size_t length = std::strlen(text);
    // Exactly 14 digits, optionally followed by Z, are accepted; the range checks are left to
    // ASN1_TIME_set_string.
    if (length != 14 && !(length == 15 && text[14] == 'Z')) {
        return false;
    }
    for (size_t i = 0; i < 14; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    std::string generalized(text, 14);
    // The Z is added back so that OpenSSL reads the text as a UTC generalized time.
    generalized += 'Z';
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_new(), &ASN1_TIME_free);
    if (!time || ASN1_TIME_set_string(time.get(), generalized.c_str()) != 1) {
        return false;
    }
    return TimeSeconds(time.get(), seconds);
}

std::string CertificateDer(X509* cert) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates der itself, which is released after the copy.
    const int length = i2d_X509(cert, &der);
    if (length <= 0) {
        Fail(11, "certificate cannot be encoded");
    }
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

} // namespace qimcr
