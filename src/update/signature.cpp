/*
 * Checks an Ed25519 signature over the raw manifest bytes and parses the manifest after that check
 * has succeeded. The signature text is trimmed, decoded strictly and measured before the key is
 * loaded, and OpenSSL then verifies the body in one call. OpenSSL objects are held by unique_ptr
 * with the small deleters below, so each return path frees them.
 */
#include "update/signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zud::update {
namespace {

constexpr std::size_t kSignatureBytes = 64;
const char* const kBadSignature = "Nieprawidłowy podpis manifestu aktualizacji";

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) {
        return {};
    }
    // The last position is found for certain here, because a character outside the whitespace set
    // exists.
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Strict base64 (standard alphabet, padded); none on any other input.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        // Padding is accepted in the last two positions alone, and nothing else may follow it:
        // "AB==" and "ABC=" pass this loop, "AB=C" does not.
        if (c == '=' && i + 2 >= text.size()) {
            ++padding;
        } else if (!alpha || padding > 0) {
            return std::nullopt;
        }
    }
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) < padding) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes. A 64-byte signature is 88 characters ending in
    // "==", which decode to 66 bytes; taking off the 2 padding bytes gives 64.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

zud::Status verify_manifest_signature(std::string_view body, std::string_view signature_base64,
                                      std::string_view public_key_pem) {
    // A refused key or signature leaves entries in this thread's OpenSSL error queue.
    struct ClearErrors {
        // Runs on every return path. Being declared before the OpenSSL handles, it is destroyed
        // after them, so errors queued while they are freed are cleared too.
        ~ClearErrors() { ERR_clear_error(); }
    } clear_errors;
    const auto signature = decode_base64(trim(signature_base64));
    if (!signature || signature->size() != kSignatureBytes) {
        return zud::fail(kBadSignature);
    }
    // The memory BIO reads the key text in place without copying it, so the text must stay alive
    // until the key has been read.
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // PEM can hold other key types, such as RSA; these load successfully and are turned away here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        return zud::fail("Nieprawidłowy klucz publiczny aktualizacji");
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing, which is also why the
    // body is verified in one call and not in pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return zud::fail(kBadSignature);
    }
    const int verdict =
        EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                         reinterpret_cast<const unsigned char*>(body.data()), body.size());
    // 0 means a mismatch and a negative value an error, so testing for non-zero would accept
    // errors as valid signatures.
    if (verdict != 1) {
        return zud::fail(kBadSignature);
    }
    return zud::Status::success();
}

zud::Result<UpdateManifest> read_signed_manifest(std::string_view body,
                                                 std::string_view signature_base64,
                                                 std::string_view public_key_pem) {
    // Keeps an oversized body from being hashed for verification at all.
    if (body.size() > kMaxManifestBytes) {
        return zud::fail("Nieprawidłowy manifest aktualizacji: dokument jest większy niż 1 MiB");
    }
    if (auto verified = verify_manifest_signature(body, signature_base64, public_key_pem);
        !verified) {
        return verified.failure();
    }
    return parse_update_manifest(body);
}

}  // namespace zud::update
