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

Status start(const SerialLink& link, std::uint32_t length) {
    auto& log = usb_log();
    const Frame frame = firmware_start_frame(length);
    log.debug("[start_ota_update_cdc][CDC] TX OTA_START cmd=0xFA data_len={}: {}", length,
              hex_list(frame));
    Request request{};
    std::copy(frame.begin(), frame.end(), request.begin() + 1);
    ExchangeRules rules{milliseconds(10000)};
    rules.write_attempts = kFirmwareWriteAttempts;
    Reply reply{};
    if (auto exchanged = link.exchange(request, reply, rules); !exchanged) {
        return fail("Nie udalo sie rozpoczac OTA: " + exchanged.error());
    }
    log.debug("[start_ota_update_cdc][CDC] RX OTA_START ack: {}",
              hex_list(std::span(reply).first(kFrameSize)));
    if (reply[0] != kAccepted) {
        log.debug("[start_ota_update_cdc][CDC] device rejected OTA start");
        return fail("Urzadzenie odrzucilo aktualizacje");
    }
    log.debug("[start_ota_update_cdc][CDC] OTA start accepted");
    log.debug("OTA start successful");
    link.env().pacer->sleep(milliseconds(500));
    return {};
}

Status transfer(const SerialLink& link, std::span<const std::uint8_t> image,
                const FirmwareProgress& progress) {
    auto& log = usb_log();
    const LinkEnv& env = link.env();
    const std::vector<Frame> frames = firmware_data_frames(image);
    const std::uint64_t packed = image.size();
    log.debug("Num Frames: {}, data_Len: {}", frames.size(), image.size());
    log.debug("[send_ota_data_cdc][CDC] TX OTA_DATA cmd=0xFB {} frames offset={} total_chunk={}",
              frames.size(), 0, packed);
    const SteadyTime started = env.pacer->now();
    std::uint64_t last_percent = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (auto s = link.send(frames[k], kFirmwareWriteAttempts); !s) {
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

Status upload_firmware_cdc(const SerialLink& link, std::span<const std::uint8_t> image,
                           const FirmwareProgress& progress) {
    if (image.empty()) {
        return fail(kEmptyFirmwareText);
    }
    if (image.size() > 0xFFFFFFFFu) {
        return fail("Plik firmware jest za duży");
    }
    if (auto started = start(link, static_cast<std::uint32_t>(image.size())); !started) {
        return started;
    }
    return transfer(link, image, progress);
}

Status upload_firmware_cdc(SerialPort& port, std::span<const std::uint8_t> image,
                           const FirmwareProgress& progress, const LinkEnv& env) {
    return upload_firmware_cdc(SerialLink(port, env), image, progress);
}

}  // namespace zud::usb
