/*
 * Turns stored sizes, result codes and flags into the values the main window shows or acts on, and
 * holds no state of its own. Window sides are clamped to the screen's available area, with
 * window_minimum_size giving window_size_on_screen its lower bound. Result codes are compared
 * exactly, and the message key for device clearing and time sync is chosen through the same check
 * that decides success, so the two cannot disagree. The functions return text keys, not texts, and
 * leave the lookup to the caller.
 */
#include "ui/root/root_rules.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zud::ui::root {

QSize restored_window_size(std::uint32_t width, std::uint32_t height, double ratio,
                           const QSize& available) {
    if (width == 0 || height == 0 || available.isEmpty())
        return {};
    // Written as !(ratio > 0) so that NaN, which fails the comparison, also falls back to 1;
    // infinity passes that test and needs the second one.
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1.0;
    // In double until clamped: a stored 2^31 or more is no int.
    auto fit = [ratio](std::uint32_t stored, int limit) {
        double logical = std::round(static_cast<double>(stored) / ratio);
        // The limit is at least 1 because an empty area has already returned, so the clamp bounds
        // are in order. A stored 1920 at ratio 1.5 gives 1280; a stored 1 at ratio 3 rounds to 0
        // and is raised to 1.
        return static_cast<int>(std::clamp(logical, 1.0, static_cast<double>(limit)));
    };
    return {fit(width, available.width()), fit(height, available.height())};
}

QSize window_minimum_size(const QSize& available) {
    if (available.isEmpty())
        return {kWindowWidth, kWindowHeight};
    return {std::min(kWindowWidth, available.width()), std::min(kWindowHeight, available.height())};
}

QSize window_size_on_screen(const QSize& size, const QSize& available) {
    if (available.isEmpty())
        return size;
    // The minimum never exceeds the area, as std::clamp requires. On a 1024 x 768 area both bounds
    // meet and any size becomes 1024 x 768.
    const QSize least = window_minimum_size(available);
    return {std::clamp(size.width(), least.width(), available.width()),
            std::clamp(size.height(), least.height(), available.height())};
}

QString window_title(const QString& version) {
    return QString::fromUtf8(kTitlePrefix) + version;
}

int next_request_count(int count) {
    // Adds in unsigned arithmetic, where wrapping is defined; a signed 2147483647 + 1 would be
    // undefined behaviour.
    return static_cast<int>(static_cast<std::uint32_t>(count) + 1u);
}

double nav_content_inset(double widest_label) {
    // Half of what the label leaves of 154: a label 100 wide gives 27, and from 142 on the inset
    // stays at 6.
    return std::max((154.0 - widest_label) * 0.5, 6.0);
}

bool device_clear_succeeded(const QString& code) {
    return code == QLatin1String("OK_ERASE_FLASH");
}

const char* device_clear_text_key(const QString& code) {
    return device_clear_succeeded(code) ? "lbl_device_clear_done" : "lbl_device_clear_failed";
}

const char* download_failure_text_key(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::TerminalRefused:
            return "lbl_events_refused_msg";
        case ErrorKind::ReplyTooLong:
            return "lbl_events_reply_too_long_msg";
        case ErrorKind::WrongReply:
            return "lbl_events_wrong_reply_msg";
        default:
            return "lbl_events_failed_msg";
    }
}

bool time_sync_succeeded(const QString& code) {
    return code == QLatin1String("OK_TIME_SYNC");
}

const char* time_sync_text_key(const QString& code) {
    if (time_sync_succeeded(code))
        return "lbl_time_sync_done";
    if (code == QLatin1String("ERR_TIME_SYNC_DST_BLOCKED"))
        return "time_sync_dst_blocked";
    return "lbl_time_sync_failed";
}

WifiResult wifi_config_result(const QString& code) {
    struct Row {
        const char* code;
        const char* key;  // UiTexts key of the message
        bool success;
    };
    static const Row rows[] = {
        {"OK_WIFI_DATA_SAVED", "wifi_res_data_saved", true},
        {"ERR_WIFI_DATA_SAVE", "wifi_res_data_err", false},
        {"ERR_WIFI_PASSWORD_SAVE", "wifi_res_password_err", false},
        {"ERR_NO_RESPONSE", "wifi_res_no_response", false},
        {"MUST_CONN_SAVE", "wifi_info_must_conn_save", false},
        {"INVALID_WIFI", "wifi_info_invalid_wifi", false},
        {"INVALID_WIFI_NAME_EMPTY", "wifi_info_name_empty", false},
        {"INVALID_WIFI_NAME_TOO_LONG", "wifi_info_name_too_long", false},
        {"INVALID_WIFI_PASSWORD_TOO_SHORT", "wifi_info_password_too_short", false},
        {"INVALID_WIFI_PASSWORD_TOO_LONG", "wifi_info_password_too_long", false},
        {"INVALID_WIFI_PASSWORD_NOT_ASCII", "wifi_info_password_not_ascii", false},
        {"USB_WIFI_PASSWORD_TOO_LONG", "wifi_info_usb_password_too_long", false},
        {"MUST_UPDATE_FIRMWARE", "wifi_info_must_update_firmware", false},
        {"OK_WIFI_RESET", "wifi_res_reset_done", true},
        {"ERR_WIFI_RESET", "wifi_res_reset_err", false},
    };
    for (const auto& row : rows) {
        if (code == QLatin1String(row.code))
            return {row.success, QString::fromLatin1(row.key)};
    }
    // A code found in no row gives the default result: no success and an empty key.
    return {};
}

bool is_web_address(const QString& address) {
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool keep_open_for_update(bool exiting, bool auto_update, bool update_available) {
    return !exiting && auto_update && update_available;
}

}  // namespace zud::ui::root
