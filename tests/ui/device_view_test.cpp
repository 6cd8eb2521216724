// What a terminal's row on the devices page shows: its names, which blocks it
// holds in each state, the clock and SD lines, the firmware line, the battery,
// the card's buttons and the service menu; and the quiet refresh of the lists.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "ui/battery_poll.h"
#include "ui/device_rows.h"
#include "ui/model_checks.h"
#include "ui/qt_app.h"

// GoogleTest looks for PrintTo in the namespace of the printed type. QString lives in the global
// one, so the function has to stay outside zud; moved inside, it would not be found, and failures
// would print the string in a less readable form.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::ui::devices {
namespace {

// The application object is requested before the texts are first built. The texts are created
// once, but each call returns a separate DeviceTexts, so a test may change its own copy without
// affecting the others.
DeviceTexts texts() {
    test::qt_app();
    static UiTexts defaults;
    return device_texts(defaults);
}

// Sets no link, so by default the row is a remembered terminal that is not connected. Mind the
// order of the arguments: the kind comes before the model and the variant last.
DeviceInfos row(int kind, int model, int variant = 0, const char* mac = "AA:BB:CC:DD:EE:FF",
                const char* alias = "") {
    DeviceInfos r;
    r.connection_kind = kind;
    r.model_code = model;
    r.model_variant = variant;
    r.key = mac;
    r.alias = QString::fromUtf8(alias);
    return r;
}

// A row with a link and a firmware number, the two things most blocks and buttons depend on. USB
// is the default; a terminal on Wi-Fi alone needs false and true at the end.
DeviceInfos linked(int kind, int model, int firmware, bool usb = true, bool wifi = false) {
    DeviceInfos r = row(kind, model);
    r.firmware_number = firmware;
    r.usb_linked = usb;
    r.wifi_linked = wifi;
    return r;
}

// Kind 1 is decided first, so variant 6 with model 716 still gives K716. Next, variants 5, 6 and 8
// give the WiFi suffix and 3, 4 and 7 the W suffix. Other values, such as 2 and 9, count as no
// variant and leave the choice to the kind. An unknown model falls back to K715 as long as a
// suffix was found, and to Nieznany when neither variant nor kind gives one.
TEST(DeviceNames, ModelNameByVariantKindAndModel) {
    struct Case {
        int variant, kind, model;
        const char* name;
    } cases[] = {
        // The variant chooses the suffix, the model the base name.
        {5, 2, 715, "K715WiFi"},
        {6, 0, 716, "K716WiFi"},
        {8, 3, 725, "K725WiFi"},
        {5, 2, 999, "K715WiFi"},
        {5, 2, 716, "K716WiFi"},  // variant and model disagree
        {3, 3, 715, "K715W"},
        {4, 0, 716, "K716W"},
        {7, 2, 725, "K725W"},
        {7, 2, 1, "K715W"},
        // Without a variant: the connection kind, then the model alone.
        {0, 2, 715, "K715W"},
        {0, 2, 716, "K716W"},
        {0, 2, 725, "K725W"},
        {9, 2, 999, "K715W"},
        {0, 3, 715, "K715WiFi"},
        {0, 3, 716, "K716WiFi"},
        {2, 3, 725, "K725WiFi"},
        {0, 3, 999, "K715WiFi"},
        {0, 0, 715, "K715W"},
        {0, 0, 716, "K716W"},
        {0, 0, 725, "K725W"},
        {0, 0, 999, "Nieznany"},
        {0, 4, 0, "Nieznany"},
        {0, 4, 716, "K716W"},
        {6, 4, 0, "K715WiFi"},
        // The old HID terminal: K716 for 716 only, whatever the variant.
        {0, 1, 716, "K716"},
        {6, 1, 716, "K716"},
        {0, 1, 725, "K715"},
        {8, 1, 999, "K715"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variant << "/" << c.kind << "/" << c.model);
        // The table lists variant, kind, model, while the helper takes kind, model, variant, hence
        // the changed order.
        EXPECT_EQ(model_name(row(c.kind, c.model, c.variant), texts()), QString::fromUtf8(c.name));
    }
}

// Title and label follow different rules. The title spells out model, MAC and alias for kinds 2
// and 3, and shows the bare key for the others. The label drops to the bare key for kind 1 alone
// and prefers the alias to the MAC. So an unknown terminal of kind 0 with an alias has its key in
// the title and its alias in the label.
TEST(DeviceNames, TitleLabelAndAliasSuffix) {
    struct Case {
        DeviceInfos r;
        bool connecting;
        const char* title;
        const char* label;
    } cases[] = {
        {row(3, 725, 8, "AA:BB:CC:DD:EE:FF", "Hala 1"), false,
         "Rejestrator K725WiFi (MAC: AA:BB:CC:DD:EE:FF) (ALIAS: Hala 1)", "K725WiFi (Hala 1)"},
        {row(2, 715), false, "Rejestrator K715W (MAC: AA:BB:CC:DD:EE:FF) (ALIAS: --)",
         "K715W (MAC:AA:BB:CC:DD:EE:FF)"},
        // Eight characters count as no MAC, nine are shown.
        {row(2, 716, 0, "12345678"), false, "Rejestrator K716W (MAC: nieznany) (ALIAS: --)",
         "K716W (MAC: nieznany)"},
        {row(2, 716, 0, "123456789"), false, "Rejestrator K716W (MAC: 123456789) (ALIAS: --)",
         "K716W (MAC:123456789)"},
        {row(2, 716, 0, ""), false, "Rejestrator K716W (MAC: nieznany) (ALIAS: --)",
         "K716W (MAC: nieznany)"},
        // Old terminals and unknown ones: the key, no alias suffix; the label ignores the alias
        // only for kind 1.
        {row(1, 725, 0, "HID-KEY-0001", "Biuro"), false, "Rejestrator HID-KEY-0001",
         "HID-KEY-0001"},
        {row(0, 999, 0, "AA:BB:CC:DD:EE:FF", "Biuro"), false, "Rejestrator AA:BB:CC:DD:EE:FF",
         "Nieznany (Biuro)"},
        {row(4, 716), false, "Rejestrator AA:BB:CC:DD:EE:FF", "K716W (MAC:AA:BB:CC:DD:EE:FF)"},
        // Connecting hides model, MAC and alias in the title only.
        {row(2, 0, 0, "/dev/ttyACM0"), true, "Rejestrator K7xxW \u2014 nawiązywanie połączenia",
         "K715W (MAC:/dev/ttyACM0)"},
        {row(1, 0, 0, "0001:0002:00"), true, "Rejestrator K71x \u2014 nawiązywanie połączenia",
         "0001:0002:00"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Written into the row here because the helper has no argument for it; this is why the
        // loop takes the cases by a non-const reference.
        c.r.connecting = c.connecting;
        EXPECT_EQ(row_title(c.r, texts()), QString::fromUtf8(c.title));
        EXPECT_EQ(row_label(c.r, texts()), QString::fromUtf8(c.label));
    }
    // The changeable texts follow the language; the fixed pieces stay.
    DeviceTexts english = texts();
    // Changes a copy, so the default texts used by the other tests stay as they are.
    english.device_prefix = "Recorder ";
    english.no_mac = "MAC: unknown";
    // SHORT has five characters and so counts as no MAC, which brings the replaced text into the
    // title. The word ALIAS and its dashes are among the fixed pieces and do not change.
    EXPECT_EQ(row_title(row(2, 716, 0, "SHORT"), english),
              "Recorder K716W (MAC: unknown) (ALIAS: --)");
}

// The firmware block needs a link of either sort. The clock block also needs firmware 12 and a
// kind other than 1, so an old terminal with firmware 20 has none. The connection line and the
// card are there for remembered terminals too, and give way to the connecting block during a
// connection.
TEST(DeviceView, BlocksOfTheRowByState) {
    struct Case {
        const char* name;
        DeviceInfos r;
        bool clock, firmware, connection, connecting, note, card;
    };
    auto connecting_usb = linked(2, 716, 13);
    connecting_usb.connecting = true;
    // The note is meant for a connected terminal of kind 1. The two rows derived below each take
    // away one of these conditions and keep a message set, and the note must disappear in both.
    auto old_with_note = linked(1, 716, 0);
    old_with_note.firmware_message = "Stare urzadzenia nie wspieraja OTA";
    auto new_with_note = linked(2, 716, 13);
    new_with_note.firmware_message = "x";
    auto offline_with_note = old_with_note;
    offline_with_note.usb_linked = false;
    Case cases[] = {
        {"remembered", row(0, 716), false, false, true, false, false, true},
        {"new, firmware 11", linked(2, 716, 11), false, true, true, false, false, true},
        {"new, firmware 12", linked(2, 716, 12), true, true, true, false, false, true},
        {"Wi-Fi only", linked(3, 725, 20, false, true), true, true, true, false, false, true},
        {"old on USB", linked(1, 716, 20), false, true, true, false, false, true},
        {"old with a note", old_with_note, false, true, true, false, true, true},
        {"new with a note", new_with_note, true, true, true, false, false, true},
        {"offline with a note", offline_with_note, false, false, true, false, false, true},
        {"connecting on USB", connecting_usb, true, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = device_view(c.r, texts(), false);
        EXPECT_EQ(v.clock_shown, c.clock);
        EXPECT_EQ(v.firmware_shown, c.firmware);
        EXPECT_EQ(v.connection_shown, c.connection);
        EXPECT_EQ(v.connecting_shown, c.connecting);
        EXPECT_EQ(v.note_shown, c.note);
        EXPECT_EQ(v.card_shown, c.card);
    }
}

// Clock state 0 adds the error mark, even to the dash that stands for a missing time; the other
// states listed add nothing. The SD line needs a state of at least 0 and firmware 12. State 5 has
// no text of its own: it borrows the text of state 0 but takes the tone of an error.
TEST(DeviceView, ClockAndSdLines) {
    struct Case {
        const char* clock_text;
        int clock_state, sd_state, firmware;
        const char* clock_line;
        bool clock_error, sd_shown;
        const char* sd_line;
        Tone tone;
    } cases[] = {
        {"", -1, -1, 12, "\u2014", false, false, "", Tone::Plain},
        {"", 0, 0, 12, "\u2014 [BŁĄD ZEGARA]", true, true, "Sprawdzanie karty SD…", Tone::Plain},
        {"2025-01-02 10:00", 0, 1, 12, "2025-01-02 10:00 [BŁĄD ZEGARA]", true, true, "Karta SD: OK",
         Tone::Good},
        {"2025-01-02 10:00", 1, 2, 13, "2025-01-02 10:00", false, true,
         "Brak karty SD lub brak odpowiedzi", Tone::Bad},
        {"x", 2, 3, 12, "x", false, true, "Błąd karty SD", Tone::Bad},
        {"x", 1, 5, 12, "x", false, true, "Sprawdzanie karty SD…", Tone::Bad},
        {"x", 1, 1, 11, "x", false, false, "", Tone::Good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock_line);
        auto r = linked(2, 716, c.firmware);
        r.clock_text = QString::fromUtf8(c.clock_text);
        r.clock_state = c.clock_state;
        r.sd_state = c.sd_state;
        auto v = device_view(r, texts(), false);
        EXPECT_EQ(v.clock_line, QString::fromUtf8(c.clock_line));
        EXPECT_EQ(v.clock_error, c.clock_error);
        EXPECT_EQ(v.sd_shown, c.sd_shown);
        // The text is compared where the line is visible. The tone is compared in each case, even
        // for a hidden line: with firmware 11 and state 1 nothing is shown, yet the tone is
        // already Good.
        if (c.sd_shown) {
            EXPECT_EQ(v.sd_line, QString::fromUtf8(c.sd_line));
        }
        EXPECT_EQ(v.sd_tone, c.tone);
    }
}

// One step of the register is 5 mV above a base of 2 V: 2 gives 2.010 V, and 255 gives 2 + 255 *
// 0.005 = 3.275 V. The limit for a weak battery is inclusive, so 160 (2.800 V) is weak and 161
// (2.805 V) is not.
TEST(DeviceView, BatteryRegisterTexts) {
    struct Case {
        int reg;
        const char* text;
        bool weak;
    } cases[] = {
        {0, "2.000 V", true},    {2, "2.010 V", true},    {160, "2.800 V", true},
        {161, "2.805 V", false}, {200, "3.000 V", false}, {255, "3.275 V", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        // The table keeps the value as an int so that the trace above prints a number; a
        // std::uint8_t would be streamed as a character.
        const auto reg = static_cast<std::uint8_t>(c.reg);
        const QString text = QString::fromStdString(battery_voltage_text(reg));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(battery_reading_low(reg), c.weak);
        auto r = linked(2, 716, 12);
        r.battery_text = text;
        // The view gets the text and the flag as two separate fields and does not work out one
        // from the other, so whoever fills a row has to set both from the same reading.
        r.battery_weak = battery_reading_low(reg);
        auto v = device_view(r, texts(), false);
        EXPECT_EQ(v.battery_line, c.weak ? QString("BATERIA SŁABA (%1) WYMIEŃ BATERIĘ").arg(c.text)
                                         : QString("BATERIA OK (%1)").arg(c.text));
        EXPECT_EQ(v.battery_tone, c.weak ? Tone::Bad : Tone::Good);
    }
    // No reading: the dash in the plain colour, even with the weak flag left set.
    auto r = linked(2, 716, 12);
    r.battery_weak = true;
    auto v = device_view(r, texts(), false);
    EXPECT_EQ(v.battery_line, "\u2014");
    EXPECT_EQ(v.battery_tone, Tone::Plain);
}

// The parts of the line exclude or allow each other as follows. A running check hides the message
// but not the offer; a message left by a finished check hides the offer. The up-to-date mark needs
// a known offer number and no open offer or download, so an offer of 0 never earns it. A finished
// update closes its offer even with the available flag still set.
TEST(DeviceView, FirmwareLine) {
    struct Case {
        const char* name;
        int kind;
        const char* version;
        bool checking;
        const char* message;
        bool available, finished, downloading, writing;
        int offer;
        // The offer line prefers this text. When it is empty, the number is shown instead, so
        // offer 7 without a text reads as version 7.
        const char* offer_text;
        const char* version_line;
        // The first of these is compared with checking_shown. It stands for a running check and
        // not for writing: the case that writes the offer expects false here.
        bool busy, message_shown, offer_shown, current;
        const char* offer_line;
    } cases[] = {
        {"nothing known", 2, "1.0.6", false, "", false, false, false, false, 0, "",
         "Wersja firmware: 1.0.6", false, false, false, false, nullptr},
        {"version unknown", 2, "", false, "", false, false, false, false, 5, "",
         "sprawdzanie wersji...", false, false, false, true, nullptr},
        {"checking hides the message", 2, "1.0.6", true, "Nie udało się pobrać manifestu", false,
         false, false, false, 0, "", "Wersja firmware: 1.0.6", true, false, false, false, nullptr},
        {"check ended with a message", 2, "1.0.6", false, "-brak firmware dla tego modelu", true,
         false, false, false, 7, "", "Wersja firmware: 1.0.6", false, true, false, false, nullptr},
        {"offered", 2, "1.0.6", false, "", true, false, false, false, 7, "1.0.7",
         "Wersja firmware: 1.0.6", false, false, true, false, "→ dostępna wersja 1.0.7"},
        {"offered by number", 3, "1.0.6", false, "", true, false, false, false, 7, "",
         "Wersja firmware: 1.0.6", false, false, true, false, "→ dostępna wersja 7"},
        {"offered while a check runs", 2, "1.0.6", true, "", true, false, false, false, 7, "",
         "Wersja firmware: 1.0.6", true, false, true, false, nullptr},
        {"writing the offer", 2, "1.0.6", false, "", true, false, false, true, 7, "",
         "Wersja firmware: 1.0.6", false, false, true, false, nullptr},
        {"update finished", 2, "1.0.7", false, "", true, true, false, false, 7, "",
         "Wersja firmware: 1.0.7", false, false, false, true, nullptr},
        {"downloading, no offer", 2, "1.0.7", false, "", false, false, true, false, 7, "",
         "Wersja firmware: 1.0.7", false, false, false, false, nullptr},
        {"up to date", 2, "1.0.7", false, "", false, false, false, false, 7, "",
         "Wersja firmware: 1.0.7", false, false, false, true, nullptr},
        {"old terminal shows the version alone", 1, "1.0.2", true, "x", true, false, false, false,
         7, "", "Wersja firmware: 1.0.2", false, false, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = linked(c.kind, 716, 12);
        r.current_version_str = c.version;
        r.firmware_checking = c.checking;
        r.firmware_message = QString::fromUtf8(c.message);
        r.update_available = c.available;
        r.update_done = c.finished;
        r.downloading = c.downloading;
        r.writing = c.writing;
        r.firmware_offer = c.offer;
        r.available_version_str = c.offer_text;
        auto v = device_view(r, texts(), false);
        EXPECT_EQ(v.version_line, QString::fromUtf8(c.version_line));
        EXPECT_EQ(v.checking_shown, c.busy);
        EXPECT_EQ(v.message_shown, c.message_shown);
        EXPECT_EQ(v.offer_shown, c.offer_shown);
        EXPECT_EQ(v.current_shown, c.current);
        // A null pointer means that the text is not compared, not that it must be empty. It is
        // used also where the offer is shown but its wording is left open, as during a check or
        // while writing.
        if (c.offer_line != nullptr) {
            EXPECT_EQ(v.offer_line, QString::fromUtf8(c.offer_line));
        }
    }
}

// With both links up, USB is the one named. The kind is 3 in all four cases, so the text follows
// the link flags and not the kind.
TEST(DeviceView, ConnectionLine) {
    struct Case {
        bool usb, wifi;
        const char* text;
        bool connected;
    } cases[] = {
        {true, true, "Podłączone (USB)", true},
        {true, false, "Podłączone (USB)", true},
        {false, true, "Podłączone (Wi-Fi)", true},
        {false, false, "Nie podłączone", false},
    };
    for (const auto& c : cases) {
        auto v = device_view(linked(3, 716, 12, c.usb, c.wifi), texts(), false);
        EXPECT_EQ(v.connection_line, QString::fromUtf8(c.text));
        EXPECT_EQ(v.connected, c.connected);
    }
}

// Synchronising and downloading need a link, while deleting is offered just for a terminal without
// one. The update and configuration entries are missing for kind 1. Configuration needs firmware 4
// and stops during a write, a restart or a CSV load; the update entry stops for the first two but
// not for the CSV load.
TEST(DeviceView, CardButtonsEnabledAndWarning) {
    struct Case {
        const char* name;
        DeviceInfos r;
        bool battery, sync, sync_warning, download, del;
        bool entries, update, update_warning, configure;
        // The default lets most cases leave this value out; the last two set it to false.
        bool update_server = true;
    };
    auto clock_bad = linked(2, 716, 12);
    clock_bad.clock_state = 0;
    // A terminal keeps its last known state after it is unplugged. Both the clock error and the
    // offer are still set here, and neither may raise a warning while there is no link.
    auto offline_clock_bad = row(0, 716);
    offline_clock_bad.clock_state = 0;
    offline_clock_bad.update_available = true;
    auto offered = linked(2, 716, 12);
    offered.update_available = true;
    // Copied from the offered row, so the offer is still open during the write. The update warning
    // therefore stays on while the entry itself takes no press.
    auto writing = offered;
    writing.writing = true;
    auto restarting = linked(2, 716, 12);
    restarting.restarting = true;
    auto csv = linked(2, 716, 13);
    csv.csv_loading = true;
    Case cases[] = {
        {"remembered 716", row(0, 716), false, false, false, false, true, true, false, false,
         false},
        {"USB, firmware 12", linked(2, 716, 12), true, true, false, true, false, true, true, false,
         true},
        {"USB, firmware 11", linked(2, 716, 11), false, true, false, true, false, true, true, false,
         true},
        {"USB, firmware 3", linked(2, 716, 3), false, true, false, true, false, true, true, false,
         false},
        {"USB, firmware 4", linked(2, 716, 4), false, true, false, true, false, true, true, false,
         true},
        {"old on USB", linked(1, 716, 20), false, true, false, true, false, false, true, false,
         true},
        {"clock error", clock_bad, true, true, true, true, false, true, true, false, true},
        {"offline with an old clock error and offer", offline_clock_bad, false, false, false, false,
         true, true, false, false, false},
        {"offered", offered, true, true, false, true, false, true, true, true, true},
        {"writing", writing, true, true, false, true, false, true, false, true, false},
        {"restarting", restarting, true, true, false, true, false, true, false, false, false},
        {"loading CSV", csv, true, true, false, true, false, true, true, false, false},
        // A build without an update server: the entry is there and takes no press.
        {"no update server", linked(2, 716, 12), true, true, false, true, false, true, false, false,
         true, false},
        {"offered, no update server", offered, true, true, false, true, false, true, false, false,
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = device_view(c.r, texts(), false, c.update_server);
        EXPECT_EQ(v.battery_shown, c.battery);
        EXPECT_EQ(v.sync_enabled, c.sync);
        EXPECT_EQ(v.sync_warning, c.sync_warning);
        EXPECT_EQ(v.download_enabled, c.download);
        EXPECT_EQ(v.delete_enabled, c.del);
        EXPECT_EQ(v.update_entry_shown, c.entries);
        EXPECT_EQ(v.configure_shown, c.entries);
        // Where the entries are hidden, their enabled and warning values have no meaning and are
        // not compared. The old terminal's row still fills those columns, but they are not read.
        if (c.entries) {
            EXPECT_EQ(v.update_enabled, c.update);
            EXPECT_EQ(v.update_warning, c.update_warning);
            EXPECT_EQ(v.configure_enabled, c.configure);
        }
    }
}

// Resetting Wi-Fi and erasing need the USB cable, so a terminal on Wi-Fi alone has both disabled;
// erasing is the one of the two that an old terminal has as well. Loading firmware from a file
// works over either link but not during a download. The CSV entry appears when the option is on,
// the terminal has the capability and its firmware is at least 13.
TEST(DeviceView, ServiceMenuEntries) {
    struct Case {
        const char* name;
        DeviceInfos r;
        bool option;
        // Shown and enabled are separate results. With the option switched off the CSV entry is
        // hidden but still reported as enabled, so a caller has to look at both.
        bool csv, csv_on, wifi_reset, wifi_reset_on, file, file_on, erase_on;
    };
    // Meets every condition of the CSV entry: firmware 13, the capability and SD state 1. Each of
    // the rows below changes one thing, which shows what hides the entry (firmware 12) and what
    // merely disables it (no card, a download).
    auto csv_ready = linked(2, 716, 13);
    csv_ready.sd_csv_capability = true;
    csv_ready.sd_state = 1;
    auto csv_no_card = csv_ready;
    csv_no_card.sd_state = 2;
    auto csv_fw12 = csv_ready;
    csv_fw12.firmware_number = 12;
    auto downloading = csv_ready;
    downloading.downloading = true;
    Case cases[] = {
        {"old on USB", linked(1, 716, 20), true, false, false, false, false, false, false, true},
        {"new on USB", linked(2, 716, 12), false, false, false, true, true, true, true, true},
        {"Wi-Fi only", linked(3, 716, 12, false, true), false, false, false, true, false, true,
         true, false},
        {"remembered", row(0, 725), false, false, false, true, false, true, false, false},
        {"CSV switched off", csv_ready, false, false, true, true, true, true, true, true},
        {"CSV ready", csv_ready, true, true, true, true, true, true, true, true},
        {"CSV without a card", csv_no_card, true, true, false, true, true, true, true, true},
        {"CSV on firmware 12", csv_fw12, true, false, false, true, true, true, true, true},
        {"during a download", downloading, true, true, false, true, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = device_view(c.r, texts(), c.option);
        EXPECT_EQ(v.csv_shown, c.csv);
        EXPECT_EQ(v.csv_enabled, c.csv_on);
        EXPECT_EQ(v.wifi_reset_shown, c.wifi_reset);
        EXPECT_EQ(v.wifi_reset_enabled, c.wifi_reset_on);
        EXPECT_EQ(v.firmware_file_shown, c.file);
        EXPECT_EQ(v.firmware_file_enabled, c.file_on);
        EXPECT_EQ(v.erase_enabled, c.erase_on);
    }
    // A load in progress changes the label as well as disabling the entry, so a second load cannot
    // be started from it.
    auto loading = csv_ready;
    loading.csv_loading = true;
    auto v = device_view(loading, texts(), true);
    EXPECT_EQ(v.csv_label, "Wczytywanie CSV…");
    EXPECT_FALSE(v.csv_enabled);
    EXPECT_EQ(device_view(csv_ready, texts(), true).csv_label, "Wczytaj CSV zdarzeń");
}

// Guards the conversion between a row and its map. The fields are taken from the map itself, so a
// new one is covered as soon as to_map writes it, and the comparison fails if device_from_map does
// not read it back.
TEST(DeviceView, EveryFieldComesBackFromItsQmlForm) {
    // Each field set to a value other than its default, by its type.
    QVariantMap map = DeviceInfos{}.to_map();
    // Counts on for each field, whatever its type, so no two integer fields get the same value and
    // a mix-up between them shows.
    int n = 2;
    for (auto it = map.begin(); it != map.end(); ++it, ++n) {
        switch (it->typeId()) {
            case QMetaType::QString:
                *it = it.key() + "-value";
                break;
            case QMetaType::Int:
                *it = n;
                break;
            case QMetaType::Bool:
                *it = !it->toBool();
                break;
            default:
                // A field of another type stops the test here, so adding one means adding a value
                // for it to this switch too.
                FAIL() << it.key().toStdString();
        }
    }
    // Comparing the maps avoids the need to list the fields: one that is lost on the way returns
    // to its default and differs from the value set above.
    EXPECT_EQ(device_from_map(map).to_map(), map);
    // The QML face gives the same view as the C++ one.
    auto r = linked(2, 716, 12);
    r.clock_state = 0;
    DeviceRowsApi api;
    QVariantMap text_map;
    // The texts are collected by the same list of keys that the QML side has to provide, so a key
    // missing from that list shows as a difference between the two views.
    for (const auto& key : device_text_keys())
        text_map.insert(key, UiTexts().text(key.toStdString()));
    // Both values are tried, because an argument that the QML call failed to pass on would
    // otherwise go unnoticed.
    for (bool update_service : {false, true}) {
        EXPECT_EQ(api.view(r.to_map(), text_map, false, update_service),
                  to_map(device_view(r, texts(), false, update_service)));
    }
}

// The quiet refresh of a list: what changed is all that moves.
class SyncRowsTest : public ::testing::Test {
protected:
    void SetUp() override { test::qt_app(); }
    // The firmware number serves as the content of a row: two rows with the same key and different
    // numbers are one terminal that has changed.
    static DeviceInfos keyed(const char* key, int firmware = 0) {
        DeviceInfos r;
        r.key = key;
        r.firmware_number = firmware;
        return r;
    }
    // Joins key and number, as in B:5, so one comparison checks the order of the rows and their
    // content together.
    static QStringList keys(const DeviceInfosListModel& model) {
        QStringList out;
        for (const auto& r : model.rows())
            out.push_back(r.key + ":" + QString::number(r.firmware_number));
        return out;
    }
    DeviceInfosListModel model;
};

// The cases form a chain: each starts from the rows left by the one before. The change to B:5 in
// the second case is why the later ones list B with 5; adding or moving a case changes the
// expected counts of those after it.
TEST_F(SyncRowsTest, OnlyTheChangeReachesTheViews) {
    model.reset_rows({keyed("A"), keyed("B"), keyed("C")});
    // The spies are attached after the first fill, so its reset is not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy edits(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    // The numbers count signals. A moved row is expected as one removal and one insertion, so C
    // going to the front gives 1 and 1. Emptying the list gives three removals, one per row. A key
    // that occurs twice cannot be matched to a single row, and there the whole model is reset
    // instead.
    struct Case {
        const char* name;
        std::vector<DeviceInfos> rows;
        int resets, edits, inserts, removals;
        QStringList after;
    } cases[] = {
        {"the same rows", {keyed("A"), keyed("B"), keyed("C")}, 0, 0, 0, 0, {"A:0", "B:0", "C:0"}},
        {"one row changed",
         {keyed("A"), keyed("B", 5), keyed("C")},
         0,
         1,
         0,
         0,
         {"A:0", "B:5", "C:0"}},
        {"one row came",
         {keyed("A"), keyed("N"), keyed("B", 5), keyed("C")},
         0,
         0,
         1,
         0,
         {"A:0", "N:0", "B:5", "C:0"}},
        {"one row went",
         {keyed("A"), keyed("B", 5), keyed("C")},
         0,
         0,
         0,
         1,
         {"A:0", "B:5", "C:0"}},
        {"one row moved",
         {keyed("C"), keyed("A"), keyed("B", 5)},
         0,
         0,
         1,
         1,
         {"C:0", "A:0", "B:5"}},
        {"all gone", {}, 0, 0, 0, 3, {}},
        {"a key twice", {keyed("A"), keyed("A", 1)}, 1, 0, 0, 0, {"A:0", "A:1"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The spies collect over the whole test, so they are emptied before each step to count the
        // signals of that step alone.
        resets.clear();
        edits.clear();
        inserts.clear();
        removals.clear();
        sync_device_rows(model, c.rows);
        EXPECT_EQ(resets.size(), c.resets);
        EXPECT_EQ(edits.size(), c.edits);
        EXPECT_EQ(inserts.size(), c.inserts);
        EXPECT_EQ(removals.size(), c.removals);
        // The counts alone would accept a wrong result reached with the right number of signals,
        // so the final rows are compared too.
        EXPECT_EQ(keys(model), c.after);
    }
}

}  // namespace
}  // namespace zud::ui::devices
