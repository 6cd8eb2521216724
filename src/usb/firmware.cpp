#include "usb/firmware.h"

#include <spdlog/fmt/fmt.h>

#include "usb/transceive.h"

namespace zud::usb {

Frame firmware_start_frame(std::uint32_t length) {
    Frame frame{};
    frame[0] = cmd::kFirmwareStart;
    put_le32(frame.data() + 1, length);
    return frame;
}

std::vector<Frame> firmware_data_frames(std::span<const std::uint8_t> image) {
    const std::size_t count = image.size() / kFirmwareChunk + 1;
    std::vector<Frame> frames(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t offset = k * kFirmwareChunk;
        const std::size_t n = std::min(kFirmwareChunk, image.size() - offset);
        Frame& frame = frames[k];
        frame.fill(0);
        frame[0] = cmd::kFirmwareData;
        frame[1] = static_cast<std::uint8_t>(n);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, frame.begin() + 2);
    }
    return frames;
}

namespace {

Status start(SerialPort& port, std::uint32_t length, const LinkEnv& env) {
    auto& log = usb_log();
    (void)port.set_read_timeout(milliseconds(10000));
    const Frame frame = firmware_start_frame(length);
    log.debug("[start_ota_update_cdc][CDC] TX OTA_START cmd=0xFA data_len={}: {}", length,
              hex_list(frame));
    settle_input(port, env, true);
    Frame reply{};
    Status exchanged = cdc_write_with_retry(port, frame, kFirmwareWriteAttempts, env);
    if (exchanged) {
        exchanged = cdc_read_frame(port, reply, env.pacer->now() + milliseconds(10000), env);
    }
    if (!exchanged) {
        return fail("Nie udalo sie rozpoczac OTA: " + exchanged.error());
    }
    log.debug("[start_ota_update_cdc][CDC] RX OTA_START ack: {}", hex_list(reply));
    if (reply[0] != kAccepted) {
        log.debug("[start_ota_update_cdc][CDC] device rejected OTA start");
        return fail("Urzadzenie odrzucilo aktualizacje");
    }
    log.debug("[start_ota_update_cdc][CDC] OTA start accepted");
    log.debug("OTA start successful");
    env.pacer->sleep(milliseconds(500));
    return {};
}

Status transfer(SerialPort& port, std::span<const std::uint8_t> image,
                const FirmwareProgress& progress, const LinkEnv& env) {
    auto& log = usb_log();
    const std::vector<Frame> frames = firmware_data_frames(image);
    const std::uint64_t packed = image.size();
    log.debug("Num Frames: {}, data_Len: {}", frames.size(), image.size());
    log.debug("[send_ota_data_cdc][CDC] TX OTA_DATA cmd=0xFB {} frames offset={} total_chunk={}",
              frames.size(), 0, packed);
    const SteadyTime started = env.pacer->now();
    std::uint64_t last_percent = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (auto s = cdc_write_with_retry(port, frames[k], kFirmwareWriteAttempts, env); !s) {
            return fail("Blad transferu: " + s.error());
        }
        if ((k + 1) % kFramesPerPause == 0) {
            env.pacer->sleep(kFramePause);
        }
        // 64-bit: frames x 100 stays exact for any image size.
        const std::uint64_t percent = static_cast<std::uint64_t>(k + 1) * 100 / frames.size();
        if (percent != last_percent) {
            last_percent = percent;
            progress(static_cast<std::uint32_t>(percent));
        }
    }
    log.debug("[send_ota_data_cdc][CDC] TX done in {}ms",
              std::chrono::duration_cast<milliseconds>(env.pacer->now() - started).count());
    progress(static_cast<std::uint32_t>(packed * 100 / image.size()));
    if (packed < image.size()) {
        return fail(fmt::format("Transfer niepelny: {} z {} bajtow", packed, image.size()));
    }
    log.debug("OTA transfer complete: {} bytes", image.size());
    return {};
}

}  // namespace

Status upload_firmware_cdc(SerialPort& port, std::span<const std::uint8_t> image,
                           const FirmwareProgress& progress, const LinkEnv& env) {
    if (image.empty()) {
        return fail(kEmptyFirmwareText);
    }
    if (image.size() > 0xFFFFFFFFu) {
        return fail("Plik firmware jest za duży");
    }
    Status result = start(port, static_cast<std::uint32_t>(image.size()), env);
    if (result) {
        result = transfer(port, image, progress, env);
    }
    (void)port.set_read_timeout(milliseconds(1000));
    return result;
}

}  // namespace zud::usb
