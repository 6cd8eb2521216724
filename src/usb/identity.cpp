#include "usb/identity.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>

#include "platform/utf8.h"
#include "terminals/terminal_models.h"
#include "usb/transceive.h"

namespace zud::usb {
namespace {

std::span<const std::uint8_t> first(std::span<const std::uint8_t> bytes, std::size_t n) {
    return bytes.first(std::min(n, bytes.size()));
}

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string decode_stored_text(std::span<const std::uint8_t> bytes) {
    std::string text = zud::utf8::to_valid_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

std::uint32_t firmware_number(std::uint8_t byte) {
    return byte <= 4 ? byte + 1u : byte;
}

std::string firmware_text(std::uint8_t byte) {
    return fmt::format("1.0.{}", firmware_number(byte));
}

std::string format_mac_text(std::span<const std::uint8_t, 6> b) {
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", b[0], b[1], b[2], b[3], b[4],
                       b[5]);
}

// A first-generation terminal gives its status in byte 1 and refuses the fill
// when it holds nothing to clear; a current one gives it in byte 0, and a refused
// fill is an error.
Status reset_last_rfid(const UsbLink& link) {
    auto& log = usb_log();
    if (link.stream() == nullptr) {
        return fail("No device connected");
    }
    const bool first_generation = link.first_generation();
    const std::size_t status_at = first_generation ? 1 : 0;
    const ExchangeRules rules{link.timing().reply_deadline, false};
    std::array<std::uint8_t, 5> zeros{};
    Request fill = fill_buffer_request(zeros);
    log.debug("[reset_last_rfid]{} TX FILLBUFFER zeros @0x20000b: {}", link.label(),
              hex_list(frame_of(fill)));
    Reply ack{};
    auto n = link.stream()->exchange(fill, ack, rules);
    if (!n) {
        return n.failure();
    }
    log.debug("[reset_last_rfid]{} RX FILLBUFFER ack: {}", link.label(), hex_list(first(ack, *n)));
    if (ack[status_at] == kRejected) {
        if (first_generation) {
            log.debug("[reset_last_rfid]{} device error on FILLBUFFER, skipping SAVEBUFFER",
                      link.label());
            return {};
        }
        return fail("Device Error");
    }
    Request save = save_buffer_request(reg::kLastTag);
    log.debug("[reset_last_rfid]{} TX SAVEBUFFER @0x20000b: {}", link.label(),
              hex_list(frame_of(save)));
    ack.fill(0);
    n = link.stream()->exchange(save, ack, rules);
    if (!n) {
        return n.failure();
    }
    log.debug("[reset_last_rfid]{} RX SAVEBUFFER ack: {}", link.label(), hex_list(first(ack, *n)));
    if (ack[status_at] == kRejected) {
        return fail("Device Error");
    }
    return {};
}

Result<InfoBlock> read_registers(const UsbLink& link) {
    auto& log = usb_log();
    const ByteLink* stream = link.stream();
    if (stream == nullptr) {
        return fail("No device connected");
    }
    // The HID poll takes the reports as they come; the serial input is cleared.
    const ExchangeRules rules{link.timing().reply_deadline, !link.first_generation()};
    Request request = register_read(reg::kModel, 16);
    log.debug("[read_registers]{} TX READ @0x200000 len=16: {}", link.label(),
              hex_list(frame_of(request)));
    Reply reply{};
    auto n = stream->exchange(request, reply, rules);
    if (!n) {
        return n.failure();
    }
    log.debug("[read_registers]{} RX {} bytes: {}", link.label(), *n, hex_list(first(reply, *n)));
    InfoBlock block{};
    if (*n > 16 && reply[0] == kAccepted) {
        std::copy_n(reply.begin() + 1, 16, block.begin());
    }
    auto tag = std::span<const std::uint8_t>(block).subspan(11, 5);
    if (!all_zero(tag)) {
        log.debug("[read_registers]{} RFID pending, clearing: {}", link.label(), hex_list(tag));
        if (auto s = reset_last_rfid(link); !s) {
            return s.failure();
        }
    }
    return block;
}

std::optional<std::string> read_mac(const UsbLink& link) {
    auto& log = usb_log();
    const ByteLink* stream = link.stream();
    if (stream == nullptr) {
        return std::nullopt;
    }
    const ExchangeRules rules{link.timing().reply_deadline};
    Reply reply{};
    if (link.first_generation()) {
        Request request = register_read(reg::kModel, 16);
        log.debug("[read_mac][HID Old] TX READ @0x200000 len=16: {}", hex_list(request));
        auto n = stream->exchange(request, reply, rules);
        if (!n) {
            return std::nullopt;
        }
        log.debug("[read_mac][HID Old] RX ({} bajtów): {}", *n, hex_list(first(reply, kFrameSize)));
        if (*n < 2 || reply[0] != kAccepted) {
            log.debug("[read_mac][HID Old] niepoprawna odpowiedź byte[0]=0x{:02X} n={}", reply[0],
                      *n);
            return std::nullopt;
        }
        auto name = terminals::first_generation_name(reply[1]);
        if (!name) {
            log.debug("[read_mac][HID Old] unknown model byte: 0x{:02X}", reply[1]);
        }
        return name;
    }
    Request request = register_read(reg::kMac, 6);
    log.debug("[read_mac][CDC] TX READ @0x200013 len=6: {}", hex_list(frame_of(request)));
    if (!stream->exchange(request, reply, rules)) {
        return std::nullopt;
    }
    log.debug("[read_mac][CDC] RX: {}", hex_list(first(reply, kFrameSize)));
    if (reply[0] != kAccepted) {
        log.debug("[read_mac][CDC] niepoprawna odpowiedź byte[0]=0x{:02X}", reply[0]);
        return std::nullopt;
    }
    std::span<const std::uint8_t, 6> mac(reply.data() + 1, 6);
    bool zeros = std::all_of(mac.begin(), mac.end(), [](auto b) { return b == 0x00; });
    bool ones = std::all_of(mac.begin(), mac.end(), [](auto b) { return b == 0xFF; });
    if (zeros || ones) {
        log.debug("[read_mac][CDC] invalid/unsupported MAC in registers: {}", hex_list(mac));
        return std::nullopt;
    }
    std::string text = format_mac_text(mac);
    log.debug("[read_mac][CDC] MAC: {}", text);
    return text;
}

std::optional<HidOpened> hid_open_by_mac(HidBackend& backend,
                                         const std::map<std::string, std::string>& path_identities,
                                         const std::string& identity, const LinkEnv& env) {
    auto devices = backend.enumerate(kHidVendor, kHidProduct);
    if (!devices) {
        return std::nullopt;
    }
    std::optional<std::string> remembered;
    for (const auto& [path, id] : path_identities) {
        if (id == identity) {
            remembered = path;
            break;
        }
    }
    for (const auto& info : *devices) {
        if (info.vendor_id != kHidVendor || info.product_id != kHidProduct) {
            continue;
        }
        auto opened = backend.open(info.path);
        if (!opened) {
            usb_log().info("[hid_open_by_mac] open failed: {}", opened.error());
            continue;
        }
        env.pacer->sleep(env.timing.hid_settle);
        bool match =
            remembered ? info.path == *remembered : read_mac(open_link(**opened, env)) == identity;
        if (match) {
            return HidOpened{std::move(*opened), info.path};
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_alias_usb(const UsbLink& link) {
    if (link.first_generation()) {
        return std::nullopt;
    }
    auto reply = cmd_transceive(link, stored_read_request(key::kAlias));
    if (!reply) {
        return std::nullopt;
    }
    if ((*reply)[0] != kAccepted) {
        usb_log().debug("[read_alias_usb] unexpected response: {}", hex_list(*reply));
        return std::nullopt;
    }
    std::size_t length = std::min<std::size_t>((*reply)[1], 60);
    return decode_stored_text(std::span<const std::uint8_t>(reply->data() + 2, length));
}

std::optional<ModelAndFirmware> get_model_and_firmware(const UsbLink& link) {
    const ByteLink* stream = link.stream();
    if (stream == nullptr || link.first_generation()) {
        return std::nullopt;
    }
    auto& log = usb_log();
    Request request = register_read(reg::kModel, 16);
    log.debug("[get_model_and_firmware][CDC] TX READ @0x200000 len=16: {}",
              hex_list(frame_of(request)));
    Reply reply{};
    if (!stream->exchange(request, reply, {link.timing().reply_deadline})) {
        return std::nullopt;
    }
    log.debug("[get_model_and_firmware][CDC] RX: {}", hex_list(first(reply, kFrameSize)));
    if (reply[0] != kAccepted) {
        log.debug("[get_model_and_firmware][CDC] unexpected response byte[0]={:02X}", reply[0]);
        return std::nullopt;
    }
    ModelAndFirmware result{terminals::model_code_from_byte(reply[1]), reply[2]};
    if (!result.model) {
        log.debug("[get_model_and_firmware][CDC] unknown model byte: {:02X}", reply[1]);
    }
    log.debug("[get_model_and_firmware][CDC] model={} fw={}",
              result.model ? fmt::format("Some({})", *result.model) : std::string("None"),
              result.firmware);
    return result;
}

}  // namespace zud::usb
