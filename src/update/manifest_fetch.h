// Fetching the signed manifest: the body at /manifest.json (at most 1 MiB) and its
// detached signature at /manifest.json.sig, checked before the body is read.
#pragma once

#include <chrono>
#include <cstddef>

#include "update/fetch_error.h"
#include "update/http.h"
#include "update/manifest.h"
#include "update/update_source.h"
#include "update/update_worker.h"

namespace zud::update {

inline constexpr std::size_t kMaxSignatureBytes = 4096;

// The HTTPS settings of requests to this source (its CA bundle).
HttpSettings settings_for(const UpdateSource& source, std::chrono::milliseconds request_timeout);

// One fetch under the retry rule: at most three attempts, 500 ms apart, after a
// transient error only. The error's message is what the user may see.
Fetched<UpdateManifest> fetch_update_manifest(const UpdateSource& source,
                                              const RetrySleeper& sleep);

}  // namespace zud::update
