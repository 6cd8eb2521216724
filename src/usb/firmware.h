// A firmware image sent to a current terminal over its serial link: the start
// frame announcing the size, then the image in data frames of 62 bytes, written
// without replies and paced after every 64th frame.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/result.h"
#include "usb/frame.h"
#include "usb/link.h"

namespace zud::usb {

inline constexpr std::size_t kFirmwareChunk = 62;
inline constexpr std::size_t kFramesPerPause = 64;
inline constexpr milliseconds kFramePause{20};
inline constexpr int kFirmwareWriteAttempts = 5;
inline constexpr const char* kEmptyFirmwareText = "Pusty plik firmware";

// FA, the image length (LE 32-bit), zeros.
Frame firmware_start_frame(std::uint32_t length);
// N / 62 + 1 data frames: 62 image bytes each, the rest (possibly 0) in the last.
std::vector<Frame> firmware_data_frames(std::span<const std::uint8_t> image);

// Whole percentage of the upload, 1 to 100; reported when it changes.
using FirmwareProgress = std::function<void(std::uint32_t percent)>;

// The start exchange and the transfer over the serial link; the error is the
// inner text ("Urzadzenie odrzucilo aktualizacje", "Nie udalo sie rozpoczac OTA:
// ...", "Blad transferu: ..."). An empty image is refused before anything is sent.
// The link's read time-out is its usual one afterwards.
Status upload_firmware_cdc(const SerialLink& link, std::span<const std::uint8_t> image,
                           const FirmwareProgress& progress);
// The same over the serial link of `port`.
Status upload_firmware_cdc(SerialPort& port, std::span<const std::uint8_t> image,
                           const FirmwareProgress& progress, const LinkEnv& env);

}  // namespace zud::usb
