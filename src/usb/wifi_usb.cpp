#include "usb/wifi_usb.h"

#include <algorithm>

#include "usb/frame.h"
#include "usb/identity.h"
#include "usb/transceive.h"

namespace zud::usb {

std::optional<WifiStatus> wifi_status(const UsbLink& link) {
    if (link.first_generation()) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 1> tail{0x01};
    auto reply = cmd_transceive(link, simple_request(cmd::kWifiStatus, tail));
    if (!reply) {
        return std::nullopt;
    }
    if ((*reply)[0] != kAccepted) {
        usb_log().debug("[wifi_status] unexpected response byte[0]=0x{:02X}", (*reply)[0]);
        return std::nullopt;
    }
    std::size_t length = std::min<std::size_t>((*reply)[5], 58);
    return WifiStatus{(*reply)[4] == 1,
                      decode_stored_text(std::span<const std::uint8_t>(reply->data() + 6, length))};
}

std::optional<WifiData> read_wifi_data_usb(const UsbLink& link) {
    if (link.first_generation()) {
        return std::nullopt;
    }
    std::array<std::string, 2> values;
    for (std::uint8_t k : {key::kWifiName, key::kWifiPassword}) {
        Request request = stored_read_request(k);
        auto reply = cmd_transceive(link, request);
        if (!reply) {
            return std::nullopt;
        }
        if ((*reply)[0] != kAccepted) {
            // The reply to a password read may hold password bytes: only its
            // status and length byte are written for that key.
            if (k == key::kWifiPassword) {
                usb_log().error(
                    "[read_wifi_data_usb] unexpected response for slot {}: byte[0]=0x{:02X} "
                    "len={}",
                    k, (*reply)[0], (*reply)[1]);
            } else {
                usb_log().error("[read_wifi_data_usb] unexpected response for slot {}: {}", k,
                                hex_list(*reply));
            }
            return std::nullopt;
        }
        std::size_t length = (*reply)[1];
        if (length > 60) {
            usb_log().error("[read_wifi_data_usb] invalid length for slot {}: {}", k, length);
            return std::nullopt;
        }
        values[k - 1] =
            decode_stored_text(std::span<const std::uint8_t>(reply->data() + 2, length));
    }
    return WifiData{std::move(values[0]), std::move(values[1])};
}

void clear_device_password_usb(const UsbLink& link) {
    if (link.first_generation()) {
        return;
    }
    auto reply = cmd_transceive(link, stored_write_request(key::kTerminalPassword, {}));
    if (reply && (*reply)[0] == kAccepted) {
        usb_log().debug("[clear_device_password_usb] wyczyszczono hasło rejestratora (NVS slot 3)");
        return;
    }
    usb_log().error(
        "[clear_device_password_usb] nie udało się wyczyścić hasła rejestratora (NVS slot 3)");
}

}  // namespace zud::usb
