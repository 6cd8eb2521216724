// An Ed25519 key pair made for one test run, to sign manifests as the update server does.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zud::update::testing {

// The key pair is made in the constructor and kept until the object dies, so signatures and
// public_pem() taken from one object match, while a second object has an unrelated key. The
// unique_ptr member makes the class movable but not copyable.
class SigningKey {
public:
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        if (!key_) {
            throw std::runtime_error("Ed25519 key generation failed");
        }
    }

    std::string public_pem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key_.get());
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio.get(), &data);
        // `data` points into memory that the BIO owns, so the text is copied out by length before
        // `bio` frees it.
        return std::string(data, static_cast<std::size_t>(n));
    }

    // The raw 64-byte signature of `body`.
    std::vector<unsigned char> sign_raw(std::string_view body) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
        std::vector<unsigned char> sig(64);
        std::size_t len = sig.size();
        // Ed25519 takes no separate digest, hence the null digest, and signs the whole message in
        // one EVP_DigestSign call.
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), sig.data(), &len,
                           reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1) {
            throw std::runtime_error("Ed25519 signing failed");
        }
        sig.resize(len);
        return sig;
    }

    // Base64 of the signature, as the server publishes it.
    std::string sign(std::string_view body) const { return base64(sign_raw(body)); }

    static std::string base64(const std::vector<unsigned char>& bytes) {
        // Four characters for each started group of three bytes, plus one for the NUL that
        // EVP_EncodeBlock appends. A 64-byte signature gets 4 * 22 + 1 = 89 bytes; the call
        // returns 88, and the resize drops the NUL.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace zud::update::testing
