// The detached Ed25519 signature of the update manifest: base64 of the 64-byte
// signature over the exact bytes of the manifest body. Nothing of the body is read
// before its signature has been checked.
#pragma once

#include <string_view>

#include "platform/result.h"
#include "update/manifest.h"

namespace zud::update {

// Success when `signature_base64` (surrounding whitespace allowed) is a valid Ed25519
// signature of `body` under the PEM public key `public_key_pem`.
zud::Status verify_manifest_signature(std::string_view body, std::string_view signature_base64,
                                      std::string_view public_key_pem);

// Checks the signature first and reads the manifest only when it holds; a body over
// the manifest cap is refused before either.
zud::Result<UpdateManifest> read_signed_manifest(std::string_view body,
                                                 std::string_view signature_base64,
                                                 std::string_view public_key_pem);

}  // namespace zud::update
