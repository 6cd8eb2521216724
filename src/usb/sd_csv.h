// Copying the terminal's event file from its SD card into a local file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/result.h"
#include "usb/link.h"

namespace zud::usb {

// The temporary name: the destination with its extension replaced by "csv.part".
std::filesystem::path csv_temp_path(const std::filesystem::path& destination);

// Copies the file in frames of at most 62 bytes into the temporary file, through
// the durable no-replace write: synced and given the destination name only when
// the whole file arrived and the terminal closed the transfer. Never replaces an
// existing file ("Plik docelowy już istnieje"). The result is
// the file size the terminal announced.
Result<std::uint64_t> save_device_csv(const UsbLink& link,
                                      const std::filesystem::path& destination);

}  // namespace zud::usb
