// The signed manifest: the detached signature text and the body it signs. The
// first byte chooses between a signature from the input (checked against a fixed
// key: base64 and length checks, almost always a refusal) and the body signed
// here with the matching private key, so the reading behind a sound signature
// is reached as well. The key pair serves this target only.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "update/signature.h"

namespace {

constexpr const char* kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIGtcR4vBrB1wvNgMiuviWsn/uk0O3Oqjdbe+Sj9gsMou\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAFTaiqmVnMYDvep8tKFWKj3HB1sgbhdY6Tyiw1wI4Q0g=\n"
    "-----END PUBLIC KEY-----\n";

EVP_PKEY* private_key() {
    static EVP_PKEY* key = [] {
        BIO* bio = BIO_new_mem_buf(kPrivateKey, -1);
        EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return k;
    }();
    return key;
}

std::string sign_base64(std::string_view body) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, private_key()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size()) != 1) {
        __builtin_trap();
    }
    unsigned char text[4 * ((sizeof sig + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(text, sig, static_cast<int>(len));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::update;
    zud::fuzz::FuzzInput in(data, size);
    const bool sign_here = (in.byte() & 1) != 0;
    if (sign_here) {
        const std::string_view body = in.rest_text();
        auto manifest = read_signed_manifest(body, sign_base64(body), kPublicKey);
        if (!manifest && manifest.error().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    // "<signature>\n<body>"
    const std::string_view signature = in.text_until('\n');
    const std::string_view body = in.rest_text();
    auto manifest = read_signed_manifest(body, signature, kPublicKey);
    if (!manifest && manifest.error().empty()) {
        __builtin_trap();
    }
    return 0;
}
