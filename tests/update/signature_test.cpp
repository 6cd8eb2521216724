#include "update/signature.h"

#include <gtest/gtest.h>

#include "update/signing_key.h"
#include "update/update_source.h"

namespace zud::update {
namespace {

using testing::SigningKey;

const std::string kBody =
    R"({"app":{"version":"4.1.21","download_url":"https://127.0.0.1/app","checksum_sha256":"00",)"
    R"("file_size_bytes":1,"release_notes":"n"}})";

TEST(ManifestSignature, AcceptsOnlyTheExactBytesUnderTheRightKey) {
    const SigningKey key;
    const SigningKey other;
    const std::string good = key.sign(kBody);
    const std::string good_newline = key.sign(kBody).append("\n");

    std::string changed_body = kBody;
    changed_body[10] ^= 0x01;
    auto flipped_sig = key.sign_raw(kBody);
    flipped_sig[5] ^= 0x80;
    std::string bad_char = good;
    bad_char[0] = '*';
    std::string inner_padding = good;
    inner_padding.replace(4, 4, "====");
    auto short_sig = key.sign_raw(kBody);
    short_sig.pop_back();

    const struct {
        const char* name;
        std::string body;
        std::string signature;
        std::string key_pem;
        const char* error;  // empty: valid
    } cases[] = {
        {"valid", kBody, good, key.public_pem(), ""},
        {"valid with a trailing newline", kBody, good_newline, key.public_pem(), ""},
        {"one body byte changed", changed_body, good, key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"one body byte added", kBody + " ", good, key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"one signature bit changed", kBody, SigningKey::base64(flipped_sig), key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"another key", kBody, good, other.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"signature of 63 bytes", kBody, SigningKey::base64(short_sig), key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"bad base64 character", kBody, bad_char, key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"base64 cut short", kBody, good.substr(0, good.size() - 1), key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"padding in the middle", kBody, inner_padding, key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"empty signature", kBody, "", key.public_pem(),
         "Nieprawidłowy podpis manifestu aktualizacji"},
        {"not a key", kBody, good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         "Nieprawidłowy klucz publiczny aktualizacji"},
    };
    for (const auto& c : cases) {
        const Status verdict = verify_manifest_signature(c.body, c.signature, c.key_pem);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(verdict) << c.name << ": " << verdict.error();
        } else {
            EXPECT_FALSE(verdict) << c.name;
            EXPECT_EQ(verdict.error(), c.error) << c.name;
        }
    }
}

TEST(ManifestSignature, SignatureIsCheckedBeforeTheBodyIsRead) {
    const SigningKey key;
    // A body that is not a manifest at all: with a wrong signature the reader must not
    // be reached, so the error is the signature's, not the reader's.
    const std::string junk = "not json";
    const SigningKey other;
    auto refused = read_signed_manifest(junk, other.sign(junk), key.public_pem());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Nieprawidłowy podpis manifestu aktualizacji");

    auto signed_junk = read_signed_manifest(junk, key.sign(junk), key.public_pem());
    ASSERT_FALSE(signed_junk);
    EXPECT_NE(signed_junk.error().find("Nieprawidłowy manifest aktualizacji"), std::string::npos);

    // A signed body whose number overflows the reader: refused with the reader's
    // Polish text, nothing thrown.
    const std::string overflowing = R"({"app":1e400})";
    auto huge = read_signed_manifest(overflowing, key.sign(overflowing), key.public_pem());
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().find("Nieprawidłowy manifest aktualizacji: liczba poza zakresem"),
              std::string::npos)
        << huge.error();

    auto good = read_signed_manifest(kBody, key.sign(kBody), key.public_pem());
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->app.version, "4.1.21");
}

TEST(ManifestSignature, OversizedBodyIsRefusedBeforeVerification) {
    const SigningKey key;
    const std::string big(kMaxManifestBytes + 1, ' ');
    auto m = read_signed_manifest(big, key.sign(big), key.public_pem());
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().find("większy niż 1 MiB"), std::string::npos) << m.error();
}

TEST(ManifestSignature, BuiltInKeyIsAnEd25519PublicKey) {
    // A signature that cannot match still tells a usable key from an unusable one.
    const SigningKey key;
    const Status verdict =
        verify_manifest_signature(kBody, key.sign(kBody), built_in_settings().public_key_pem);
    EXPECT_EQ(verdict.error(), "Nieprawidłowy podpis manifestu aktualizacji");
}

}  // namespace
}  // namespace zud::update
