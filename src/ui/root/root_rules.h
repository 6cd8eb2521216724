// Small rules of the main window that need no window: texts of the result
// dialogs, the request counters, the sidebar's inset, the title and the web
// address check of the about page.
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>

#include "platform/result.h"

namespace zud::ui::root {

// The logical size a stored window size (physical pixels) is restored to: divided by
// the pixel ratio (1 when it is not a positive number) and clamped to the screen's
// available area, which also keeps it in the int range. An empty size (the window
// keeps the size the UI declares) for a stored 0 or a screen without an area.
QSize restored_window_size(std::uint32_t width, std::uint32_t height, double ratio,
                           const QSize& available);

// The window's designed size and minimum (logical pixels).
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 900;
// The window's minimum size on a screen with that available area: the designed
// 1280 x 900, or the available area where it is smaller (a window no screen can
// show whole is of no use). A screen without an area gives the designed size.
QSize window_minimum_size(const QSize& available);
// A window size brought into the available area: each side at most the area's
// (and at least the minimum above). A screen without an area leaves it as it is.
QSize window_size_on_screen(const QSize& size, const QSize& available);

// The fixed part of the window title; the program version follows it.
inline constexpr const char* kTitlePrefix =
    "Velmorandi Quintarok (Zodozo Zezudorar Erizi Vavar) -v ";
QString window_title(const QString& version);

// A request counter's next value: one more, wrapping from the largest int to
// the smallest, so every request is a change.
int next_request_count(int count);

// Left inset of the sidebar entries for the widest measured label.
double nav_content_inset(double widest_label);

// The device-clear result: success only for exactly "OK_ERASE_FLASH"; the UiTexts
// key of its message.
bool device_clear_succeeded(const QString& code);
const char* device_clear_text_key(const QString& code);

// Why one terminal's event download failed, as the UiTexts key of the failure dialog's
// line: the terminal refused the read, its answer was too long, or it answered wrongly;
// any other failure is the link lost ("lbl_events_failed_msg").
const char* download_failure_text_key(ErrorKind kind);

// The time-sync result: success only for exactly "OK_TIME_SYNC"; the UiTexts key
// of its message (the clock-change refusal has its own).
bool time_sync_succeeded(const QString& code);
const char* time_sync_text_key(const QString& code);

// The Wi-Fi result: success and the UiTexts key of the message for a code (an
// unknown code has no key: the dialog shows the code itself).
struct WifiResult {
    bool success = false;
    QString text_key;
};
WifiResult wifi_config_result(const QString& code);

// Only http and https addresses with a host are opened from the about page.
bool is_web_address(const QString& address);

// The close-request rule: the window stays open for the new-version prompt
// while automatic updates are on and a newer version waits, unless the user
// has already chosen to close without installing.
bool keep_open_for_update(bool exiting, bool auto_update, bool update_available);

}  // namespace zud::ui::root
