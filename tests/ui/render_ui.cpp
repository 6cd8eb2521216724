// Renders the main window, every dialog it hosts and the shared widgets of the
// screens (date picker popup, time entry rows, employee multi-select) offscreen
// into PNG files (light and dark colour scheme), so anyone can look at them:
//   render_ui <folder> [<width>x<height>]
// With a size the window has that size on every page (also the settings tabs),
// the way a small screen shows it (run with QT_SCALE_FACTOR for a scaled one).
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "ui/app_window.h"
#include "ui/database_state.h"
#include "ui/device_config_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_routines.h"

namespace {

// Ten passes rather than one, because handling an event can queue further work, such as bindings,
// layouts and model updates that each wait for the one before. A closed dialog may still exist
// afterwards, so code that looks a dialog or a button up by name also tests that it is visible.
void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Fills the properties the pages and dialogs read, so that each can be opened later without a
// database or a terminal. main calls it once per window, before the window is shown. Some values
// are only a starting point: the download and import pictures near the end of main replace them,
// so a change here does not reach those.
void fill_sample_data(zud::ui::AppWindow& app) {
    auto& g = app.globals();
    auto& root = app.root();
    root.set_version_text("4.1.20");
    root.set_connected_devices(2);
    g.devices().set_discovery_active(true);
    g.app_update().set_app_version("4.1.20");
    g.app_update().set_latest_version("4.2.0");
    g.app_update().set_release_version_available(true);
    g.app_update().set_debug_version_available(true);
    g.app_update().set_downloading(true);
    g.app_update().set_download_percent(37);
    g.app_update().set_download_error("Pobieranie nie powiodlo sie: suma kontrolna się nie zgadza");
    g.firmware().set_device_label("K716W (Hala 2)");
    g.firmware().set_installed_version("1.0.7");
    // The firmware progress from the update server: downloaded, writing, not restarted.
    g.firmware().set_previous_version("1.0.6");
    // Equal to the installed version above, with 1.0.6 as the previous one. The three percentages
    // below give one stage each: 100 for a finished download, 42 for a write under way and 0 for a
    // restart not begun.
    g.firmware().set_target_version("1.0.7");
    g.firmware().set_from_server(true);
    g.firmware().set_download_percent(100);
    g.firmware().set_write_percent(42);
    g.firmware().set_restart_percent(0);
    g.settings().set_db_import_error("Plik nie jest bazą danych programu.");
    g.settings().set_imported_worker_count(12);
    g.settings().set_imported_tag_count(15);
    g.settings().set_imported_event_count(1234567);
    // The three counts have to add up as a real import's do: 12 read = 10 added + 2 skipped.
    g.settings().set_workers_import_read(12);
    g.settings().set_workers_import_added(10);
    g.settings().set_workers_import_skipped(2);
    g.settings().set_workers_import_skipped_tags(
        "Pominięte znaczniki:\n„0A0B0C0D0E” (Anna Nowak): należy do pracownika Jan Kowalski "
        "(Kierownik zmiany, Produkcja)\n„0A0A0A0A02” (Jan Kowalski (Magazynier, Logistyka)): "
        "należy do pracownika Jan Kowalski (Kierownik zmiany, Produkcja)\n„12345” (Piotr "
        "Wiśniewski): to nie jest numer znacznika (10 znaków 0-9 lub A-F, nie same zera)");
    g.settings().set_tags_import_read(14);
    g.settings().set_tags_import_added(14);
    g.settings().set_workers_import_message(
        "Ostrzeżenie: część rekordów miała nieprawidłowy format i została pominięta.");
    g.settings().set_worker_count(12);
    g.settings().set_tag_count(15);
    g.settings().set_event_count(1234567);
    g.settings().set_last_event_text("17-12-2026 16:02:11");
    g.settings().set_company_name("Przedsiębiorstwo Usługowe Żółw Sp. z o.o.");
    g.settings().set_company_logo("company_image.png");
    g.new_tag().set_tag_token("0A1B2C3D4E");
    g.new_tag().set_source_device_name("K725 (Wejście)");
    root.store_device_clear_result_code("OK_ERASE_FLASH");
    root.store_wifi_result_code("MUST_UPDATE_FIRMWARE");
    root.store_time_sync_result(
        "ERR_TIME_SYNC", "K716W (Hala 2)",
        QString::fromUtf8("Czas serwera NTP (19-12-2026 14:15:31) różni się od zegara komputera "
                          "(19-12-2026 12:15:31) o ponad godzinę, więc do rejestratora nie "
                          "zapisano żadnego z nich. Sprawdź, czy zegar komputera jest ustawiony "
                          "poprawnie."));
    // The failure dialog of a batch: one terminal of it refused its read.
    root.set_download_many_devices(true);
    root.set_download_device_name("K716W (Hala 2)");
    root.terminal_download_failed(zud::ErrorKind::TerminalRefused);
    // Closed at once, so the failure dialog does not lie over the first page pictures. What the
    // calls above stored stays in place for a later opening.
    root.close(zud::ui::RootState::EventDownloadFailedDialog);
    // The download dialog at its summary: a batch of three terminals with skipped records.
    root.set_downloaded_events(42);
    // Together with the 42 above and the 3 terminals below this is the finished batch. main later
    // sets 17 and 0 with the done flag off for the picture of a running download, which is why
    // that one is taken after the loop over the dialogs.
    root.set_skipped_events(2);
    root.set_download_device_count(3);
    root.set_download_many_devices(true);
    root.set_download_done(true);
    // The device confirmations: a named terminal with stored events.
    g.devices().set_delete_device_key("24:0A:C4:12:AB:FE");
    g.devices().set_delete_dialog_title("K716W (Hala 2)");
    g.devices().set_delete_dialog_event_count(1250);
    g.devices().set_firmware_device_key("24:0A:C4:12:AB:FE");
    g.devices().set_firmware_dialog_title("K716W (Hala 2)");
    g.devices().set_clear_device_key("24:0A:C4:12:AB:FE");
    g.devices().set_action_device_label("K716W (Hala 2)");
    // The tags page: a selected row, tags with and without events and employees.
    std::vector<zud::ui::TagTableRow> tags;
    // The first of two namesakes as the tables show him.
    const char* names[] = {"Jan Kowalski (Magazynier, Logistyka)", "", "Anna Nowak",
                           "Żaneta Wiśniewska-Zielińska", ""};
    // The two cycles, 5 for names and 3 for events, give all four combinations: row 0 has an
    // employee and events, row 1 neither, row 6 only events and row 7 only an employee.
    for (int i = 0; i < 14; ++i) {
        zud::ui::TagTableRow row;
        // The row number is padded to two decimal digits, so each token keeps ten characters: row
        // 2 gives 04A1B2C302 and row 13 gives 04A1B2C313.
        row.token = QString("04A1B2C3%1").arg(i, 2, 10, QChar('0'));
        row.assigned_worker = QString::fromUtf8(names[i % 5]);
        row.has_events = i % 3 != 1;
        tags.push_back(row);
    }
    // The full list and the visible one get the same rows, as with no filter set, so index 2 means
    // the same tag in both.
    g.tags().tag_rows()->reset_rows(tags);
    g.tags().visible_tag_rows()->reset_rows(tags);
    // Row 2 is the tag 04A1B2C302 of Anna Nowak, with events. The assign and delete dialogs below
    // name the same token, so they agree with the row selected behind them; change the index and
    // the tokens together.
    g.tags().set_current_row_index(2);
    g.tags().set_tag_to_assign("04A1B2C302");
    g.tags().set_tag_to_delete("04A1B2C302");
    g.tags().set_reassign_tag("04A1B2C300");
    g.tags().set_reassign_worker("Jan Kowalski");
    // The texts of the choice list; the ids below run parallel to it, so both lists must keep the
    // same length and order. The two namesakes can be told apart by their position and department
    // here and by their ids, 4 and 7, there.
    g.tags().worker_choices()->reset_rows(
        {g.texts().text("placeholder_choose_worker"), g.texts().text("lbl_add_new_worker"),
         "Jan Kowalski (Magazynier, Logistyka)", "Jan Kowalski (Kierownik zmiany, Produkcja)",
         "Anna Nowak"});
    // -1 marks the two entries that are no employee, the placeholder and "add new"; the other
    // three carry an employee's id.
    g.tags().worker_choice_ids()->reset_rows({-1, -1, 4, 7, 9});
    // The handler is called after this function has returned. It may keep g by reference because g
    // names the window's own globals and not a local object, so it is valid for as long as the
    // window lives.
    g.tags().on_format_reassign_question([&g](const QString& token, const QString& worker) {
        return zud::ui::routines::format_reassign_question(
            g.texts().text("popup_reassign_tag_question"), token, worker);
    });
    std::vector<zud::ui::WorkerTableRow> workers;
    const char* worker_names[][5] = {
        {"Jan", "Kowalski", "Magazynier", "Logistyka", "0A1B2C3D4E"},
        {"Jan", "Kowalski", "Kierownik zmiany", "Produkcja", ""},
        {"Żaneta", "Wiśniewska", "Księgowa", "Biuro", "11AA22BB33\n44CC55DD66"},
        {"Łukasz", "Dąbrowski", "Spawacz", "Produkcja", ""}};
    // Ids count up from 1 in the order of the table above, so the employee at index 2 has id 3;
    // the event count below relies on that.
    qint64 id = 1;
    for (const auto& n : worker_names) {
        zud::ui::WorkerTableRow row;
        row.worker_id = id++;
        row.first_name = QString::fromUtf8(n[0]);
        row.last_name = QString::fromUtf8(n[1]);
        row.display_name = row.first_name + " " + row.last_name;
        row.position = QString::fromUtf8(n[2]);
        row.department = QString::fromUtf8(n[3]);
        row.tags_text = QString::fromUtf8(n[4]);
        // One line per tag, counted by the line breaks between them: "11AA22BB33\n44CC55DD66" has
        // one break and gives 2, while an empty text gives 1, so a row without tags keeps the
        // height of one line.
        row.tag_lines = std::max<int>(1, static_cast<int>(row.tags_text.count('\n') + 1));
        // Only id 3 has events, so the table shows an employee with events beside ones without.
        row.event_count = row.worker_id == 3 ? 12 : 0;
        workers.push_back(row);
    }
    g.workers().worker_rows()->reset_rows(workers);
    g.workers().visible_worker_rows()->reset_rows(workers);
    // Index 2 is the employee with id 3, the one with two tags and 12 events, so the selection
    // lies on the taller row.
    g.workers().set_current_row_index(2);
}

// Two namesakes and a few report lines for the reports page.
void fill_report_sample(zud::ui::AppWindow& app) {
    auto& g = app.globals();
    // The ids, names and selection marks are three parallel lists. The names alone cannot tell the
    // first two employees apart; the mark at index 1 selects id 2, which the count, the summary
    // and the worker_id of the report rows below all repeat.
    g.reports().worker_ids()->reset_rows({1, 2, 3});
    g.events().worker_names()->reset_rows({"Jan Kowalski", "Jan Kowalski", "Łucja Żółć"});
    g.events().worker_selected()->reset_rows({0, 1, 0});
    g.events().set_selected_worker_count(1);
    g.events().set_selected_workers_summary("Jan Kowalski (Kierownik zmiany, Produkcja)");
    // The order is day, month, year: the period runs from 1 to 31 March 2024 and covers the dates
    // of all the rows below.
    g.events().set_range_start({1, 3, 2024});
    g.events().set_range_end({31, 3, 2024});
    g.events().set_event_scheme_model(716);
    std::vector<zud::ui::ReportTableRow> rows;
    const char* kinds[] = {"praca", "przerwa", "praca"};
    // Three rows share a day and the minutes step by ten over six rows: i = 4 gives 06-03-2024
    // 07:40 and i = 11 gives 08-03-2024 07:50. The weekday, the end hour and the duration are
    // fixed texts and do not follow i.
    for (int i = 0; i < 12; ++i) {
        zud::ui::ReportTableRow row;
        row.worker_name = "Jan Kowalski (Kierownik zmiany, Produkcja)";
        row.start_time = QString("WT   %1-03-2024   07:%2")
                             .arg(5 + i / 3, 2, 10, QChar('0'))
                             .arg(i % 6 * 10, 2, 10, QChar('0'));
        row.end_time = QString("WT   %1-03-2024   12:00").arg(5 + i / 3, 2, 10, QChar('0'));
        row.duration = "04:10";
        row.kind = kinds[i % 3];
        // Row 4 is a break, since 4 % 3 = 1 picks the second kind, so the warning about a long
        // break stands on a row it fits.
        row.notes = i == 4 ? "Ostrzeżenie: czas przerwy przekroczył 45min" : "";
        row.worker_id = 2;
        rows.push_back(row);
    }
    g.reports().report_rows()->reset_rows(rows);
    g.reports().set_selected_report_row(2);
}

// A few rows of the events table: terminal events, one added by hand, one deleted.
void fill_event_sample(zud::ui::AppWindow& app) {
    // This is a reference to the window's own event state; the rows, the selection and the two
    // dialog preparations below all work on the same object.
    auto& events = app.globals().events();
    std::vector<zud::ui::EventTableRow> rows;
    const char* kinds[] = {"Start", "Break", "Start", "Stop"};
    const char* labels[] = {"Pocz./wznowienie pracy", "Początek przerwy", "Pocz./wznowienie pracy",
                            "Koniec pracy"};
    // Every third row, from i = 2, belongs to Łucja Żółć. The name, the tag and the worker id each
    // test i % 3 == 2 on their own, so the three conditions have to change together or a row would
    // mix two people.
    for (int i = 0; i < 14; ++i) {
        zud::ui::EventTableRow row;
        row.worker_name = i % 3 == 2 ? "Łucja Żółć" : "Jan Kowalski (Kierownik zmiany, Produkcja)";
        row.tag_text = i % 3 == 2 ? "AAAA000003" : "AAAA000002";
        // October: the month boxes of the event dialogs show the longest Polish name.
        row.display_time = QString("WT   %1-10-2024   %2:05")
                               .arg(5 + i / 4, 2, 10, QChar('0'))
                               .arg(7 + i % 4 * 2, 2, 10, QChar('0'));
        // The year comes first and the parts are padded with zeros, so comparing these texts puts
        // the days in calendar order, which the shown day-first text would not do.
        row.sort_time = QString("2024-10-%1T07:05:00Z").arg(5 + i / 4, 2, 10, QChar('0'));
        // The code and its label use the same index, so the two arrays must stay in step: i = 5
        // gives "Break" with "Początek przerwy".
        row.kind_code = kinds[i % 4];
        row.kind_label = labels[i % 4];
        // Row 5 is the one added by hand: its source is APP, its origin is a dash and it has a
        // note. The other rows came from a terminal over USB.
        row.source_code = i == 5 ? "APP" : "USB";
        row.origin_label = i == 5 ? "--" : "K716W (Hala 2)";
        row.notes = i == 5 ? "Dodane ręcznie" : "";
        row.event_id = QString::number(100 + i);
        row.worker_id = i % 3 == 2 ? 3 : 2;
        rows.push_back(row);
    }
    events.event_rows()->reset_rows(rows);
    // Row 2 is Łucja Żółć's "Start" of 05-10-2024 11:05 with id 102. The rows and this index must
    // be set before the dialogs are prepared below, because the edit dialog takes its values from
    // the current row.
    events.set_current_row_index(2);
    events.set_event_scheme_model(716);
    app.globals().reports().set_event_scheme(1);
    // The event dialogs as the Add and Edit buttons prepare them for the current row.
    zud::ui::routines::prepare_add_dialog(events, {});
    zud::ui::routines::prepare_edit_dialog(events);
}

// Takes one picture: queued changes are applied first, then the window is rendered and written in
// the format of the path's ending. The path goes to standard output on success and to standard
// error on failure. The folder must exist already; main creates it. A failure is only reported to
// the caller, which goes on with the next picture.
bool save(QQuickWindow& window, const QString& path) {
    settle();
    QImage image = window.grabWindow();
    // A null image means the window could not be rendered; image.save returns false when the file
    // cannot be written. Both count as the same failure.
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "Nie zapisano %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Only the window background role is set, near black or near white. main calls this before it
// creates a window, so the window starts in the scheme and does not have to switch while it is on
// show.
void set_scheme(bool dark) {
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf3, 0xf3, 0xf3));
    QGuiApplication::setPalette(palette);
    settle();
}

// The screens' shared widgets, each in a dialog over the window as the screens
// show them (the window's palette is the one they get): the date picker, a
// deletion with its red confirm button, the time entry of the event dialogs and
// the employee multi-select.
constexpr const char* kSharedWidgets[][2] = {
    {"DatePickerPopup", R"(import QtQuick
import "qrc:/ui/widgets"
DatePickerPopup { date: ({ day: 17, month: 12, year: 2026 }) }
)"},
    {"DeletionFrame", R"(import QtQuick
import Zud
import "qrc:/ui/widgets"
DialogFrame {
    title: "Usuń pracownika"
    confirmText: UiTexts.btn_delete
    destructive: true
    keyRule: "standard"
    DialogText { text: "Czy na pewno usunąć pracownika Jan Kowalski?" }
}
)"},
    {"TimeEntryFrame", R"(import QtQuick
import Zud
import "qrc:/ui/widgets"
DialogFrame {
    title: "Dodaj zdarzenie"
    confirmText: "Dodaj"
    keyRule: "standard"
    TimeEntryRows { day: 14; monthIndex: 2; yearIndex: 5; hourText: "08"; minuteText: "05" }
}
)"},
    {"EmployeeMultiSelect", R"(import QtQuick
import QtQuick.Controls
import Zud
import "qrc:/ui/widgets"
Popup {
    x: parent ? (parent.width - 420) / 2 : 0
    y: 120
    width: 420
    height: contentItem.implicitHeight
    padding: 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle { color: ThemeColors.dialog_background; radius: 8 }
    contentItem: EmployeeMultiSelect {
        popupWidth: 420
        names: ["Anna Nowak", "Jan Kowalski", "Ewa Lis", "Piotr Zając", "Łucja Żak",
                "Adam Adamski", "Beata Bąk", "Cezary Cichy", "Dorota Dąb", "Emil Ełk"]
        checks: [1, 0, 1, 0, 0, 1, 0, 0, 0, 0]
        listHeight: 220
    }
}
)"},
};

// The layer the dialog host puts its dialogs on: a child of the window's root item
// (the root item itself has no parent).
QQuickItem* overlay_of(QQuickWindow& window) {
    // The overlay is recognised by its class name, so no private Qt header is needed. The result
    // is null when the window has no overlay, which render_shared_widgets reports as a failure.
    for (QQuickItem* child : window.contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay"))
            return child;
    }
    return nullptr;
}

// Builds each widget from its QML text, opens it over the window and saves the picture. It runs on
// the window's own engine, so UiTexts and ThemeColors in the sources are the ones the window uses.
// A source that fails to build is reported and the rest are still rendered.
bool render_shared_widgets(zud::ui::AppWindow& app, const QString& folder, const QString& scheme) {
    QQuickItem* overlay = overlay_of(app.window());
    if (overlay == nullptr) {
        std::fprintf(stderr, "Okno nie ma warstwy okien dialogowych\n");
        return false;
    }
    bool ok = true;
    for (const auto& [name, source] : kSharedWidgets) {
        QQmlComponent component(&app.engine());
        // The address does not have to exist: it names the source in error messages and serves as
        // the base for relative imports. The sources import their widgets by a full qrc address,
        // so they do not depend on it.
        component.setData(source, QUrl(QStringLiteral("qrc:/render/") + name + ".qml"));
        // The parent is given at creation, so bindings see it from the start: the employee list
        // centres itself with (parent.width - 420) / 2, which is 430 in an overlay 1280 wide. The
        // pointer owns the popup and deletes it at the end of the round, before the component, so
        // it is gone from the next picture.
        std::unique_ptr<QObject> popup(component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue(overlay)}}));
        if (!popup) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            ok = false;
            continue;
        }
        QMetaObject::invokeMethod(popup.get(), "open");
        // save stands to the left of && so that it runs even after an earlier failure; with ok
        // first, one failure would stop all later pictures. The same order is used throughout the
        // program.
        ok = save(app.window(), folder + "/" + name + "_" + scheme + ".png") && ok;
    }
    return ok;
}

// The devices page: the desk reader, a terminal being identified, and terminals
// in the states the rows tell apart (a weak battery and a clock error, an
// offered update, a remembered one, an old HID one with its note).
void fill_devices_sample(zud::ui::AppWindow& app) {
    auto& d = app.globals().devices();
    d.desk_readers()->reset_rows({{"-3", "Czytnik RFID K834", false, false, false, false}});
    // A port that is still being identified has no model, alias or version yet, only its key, its
    // kind of connection and the connecting flag.
    zud::ui::DeviceInfos port;
    port.key = "/dev/ttyACM2";
    port.connection_kind = 2;
    port.connecting = true;
    d.usb_serial_devices()->reset_rows({port});
    zud::ui::DeviceInfos weak;
    weak.key = "AA:BB:CC:DD:EE:01";
    weak.alias = "Hala 2";
    weak.connection_kind = 2;
    weak.model_code = 716;
    weak.usb_linked = true;
    weak.firmware_number = 13;
    weak.current_version_str = "1.0.13";
    // The same number as the installed firmware, and update_available is left alone, so this row
    // is the one without an update; the next terminal is offered 14 over its 13.
    weak.firmware_offer = 13;
    weak.clock_text = "17-12-2026 16:02:11";
    weak.clock_state = 0;
    weak.sd_state = 1;
    weak.battery_text = "2.800 V";
    weak.battery_weak = true;
    // Starts as a copy, so whatever is not set again below carries over: the firmware number 13,
    // the version 1.0.13 and the clock text. A field added to the first terminal also appears on
    // this one unless it is reset here.
    zud::ui::DeviceInfos offered = weak;
    offered.key = "AA:BB:CC:DD:EE:02";
    offered.alias = "";
    offered.connection_kind = 3;
    offered.model_code = 725;
    offered.model_variant = 8;
    offered.usb_linked = false;
    offered.wifi_linked = true;
    offered.clock_state = 1;
    offered.sd_state = 2;
    offered.battery_text = "3.000 V";
    offered.battery_weak = false;
    offered.update_available = true;
    offered.firmware_offer = 14;
    offered.available_version_str = "1.0.14";
    offered.status_message = "Czas zsynchronizowany";
    // Only a key and a model: with no connection kind and no link flag the row stands for a
    // terminal that is known but not connected.
    zud::ui::DeviceInfos remembered;
    remembered.key = "AA:BB:CC:DD:EE:03";
    remembered.model_code = 715;
    zud::ui::DeviceInfos old;
    old.key = "0483:5750:00";
    old.connection_kind = 1;
    old.model_code = 716;
    old.usb_linked = true;
    old.current_version_str = "1.0.3";
    old.firmware_message = "Stare urzadzenia nie wspieraja OTA";
    // Replaces the whole list. render_config_dialog later appends its own terminal to these four,
    // so it has to run after this.
    d.device_infos()->reset_rows({weak, offered, remembered, old});
}
}  // namespace

// The configuration dialog on each of its four tabs, for a terminal whose
// settings were read; the Wi-Fi tab with five networks and a changed name.
// The pages of a window without lists yet: while the first opening of the database works,
// and when none could be opened.
bool render_database_states(const QString& folder, const QString& scheme, QSize size) {
    // Uses a window of its own that never gets the sample data, since the lists have to be empty
    // here. Two states on five pages make ten pictures for each scheme.
    std::string error;
    auto window = zud::ui::AppWindow::create(error);
    if (!window) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    QQuickWindow& w = window->window();
    w.resize(size);
    w.show();
    using zud::ui::RootState;
    const std::pair<zud::ui::DatabaseState, const char*> states[] = {
        {zud::ui::DatabaseState::Opening, "preparing"},
        {zud::ui::DatabaseState::Unavailable, "no_database"}};
    const std::pair<int, const char*> pages[] = {{RootState::Workers, "workers"},
                                                 {RootState::Events, "events"},
                                                 {RootState::Reports, "reports"},
                                                 {RootState::Devices, "devices"},
                                                 {RootState::Settings, "settings_system"}};
    bool ok = true;
    for (const auto& [state, state_name] : states) {
        // The state is set before the pages are visited, so each page is already in it when it is
        // navigated to.
        window->globals().settings().set_database_state(static_cast<int>(state));
        for (const auto& [page, page_name] : pages) {
            window->root().navigate(page);
            // The busy mark fades in.
            QEventLoop wait;
            // settle only handles what is already pending and lets hardly any time pass, while an
            // animation needs real time. The loop therefore runs for 400 ms on each page, about
            // four seconds for the ten pictures.
            QTimer::singleShot(400, &wait, &QEventLoop::quit);
            wait.exec();
            ok = save(w, folder + "/" + page_name + "_" + state_name + "_" + scheme + ".png") && ok;
        }
    }
    w.hide();
    return ok;
}

// Puts the state in place as if the terminal's settings had just been read, asks for the dialog,
// photographs its tabs and then the alias question. At the end the dialog is closed again, because
// render_shared_widgets uses the same window next.
bool render_config_dialog(zud::ui::AppWindow& app, const QString& folder, const QString& scheme) {
    auto& d = app.globals().devices();
    zud::ui::DeviceInfos row;
    row.key = "24:0A:C4:12:AB:FE";
    row.alias = "Hala A";
    row.model_code = 716;
    row.firmware_number = 14;
    row.connection_kind = 2;
    row.usb_linked = true;
    d.device_infos()->append_row(row);
    // The availability poll and the tab rule, as start-up installs them: the terminal
    // is available and its Wi-Fi tab usable.
    zud::ui::device_config::install(d);
    d.set_wifi_features_enabled(true);
    // The key of the row appended above; it ties the dialog's settings to that terminal in the
    // list.
    d.set_config_device_key(row.key);
    d.set_config_device_label("K716");
    d.set_config_alias("Hala A");
    d.set_config_alias_input("Hala A");
    d.set_config_extra_options(true);
    d.set_config_loaded(true);
    d.set_config_flags_supported(true);
    d.set_config_brightness_supported(true);
    d.set_config_idle_supported(true);
    // Each stored value and its slider are set alike, so the display tab shows settings nobody has
    // moved: contrast 45 and 45, brightness 7 and 7 (70 percent), idle brightness 3 and 3.
    d.set_config_contrast(45);
    d.set_config_contrast_slider(45);
    d.set_config_brightness(7);
    d.set_config_brightness_percent(70);
    d.set_config_brightness_slider(7);
    d.set_config_idle_dimming(true);
    d.set_config_idle_brightness(3);
    d.set_config_idle_slider(3);
    d.set_config_show_icons(true);
    d.set_wifi_connected(true);
    d.set_wifi_connected_ssid("Biuro");
    d.wifi_form_model()->reset_rows({"Biuro", "Magazyn", "Goscie", "Hala", "Brama"});
    // Another network than the connected "Biuro", so the tab shows a connected and a chosen
    // network at the same time.
    d.set_wifi_selected_ssid("Magazyn");
    d.set_wifi_ssid_input("Magazyn");
    // The request is a counter: adding one makes its value change on every call, and the change is
    // what asks for the dialog. Everything the dialog shows is set before this line.
    d.set_config_dialog_request(d.config_dialog_request() + 1);
    settle();
    bool ok = true;
    const char* tabs[] = {"alias", "workmode", "wifi", "display"};
    for (int tab = 0; tab < 4; ++tab) {
        d.set_config_tab(tab);
        settle();
        // Cleared after the tab has settled and before the picture, so the Wi-Fi tab is not caught
        // in its loading state, even if showing the tab turned that on.
        d.set_wifi_status_loading(false);
        ok = save(app.window(),
                  folder + "/DeviceConfigDialog_" + tabs[tab] + "_" + scheme + ".png") &&
             ok;
    }
    // A save refused for an alias another terminal has: the question before going on.
    d.set_config_tab(0);
    settle();
    // Several buttons may carry this name, for instance in a closed dialog that still exists, so
    // only a visible one is pressed. Invoking the clicked signal runs its handlers without a mouse
    // event.
    for (QQuickItem* button : app.window().findChildren<QQuickItem*>("aliasSaveButton"))
        if (button->isVisible())
            QMetaObject::invokeMethod(button, "clicked");
    // Plays the answer to the save just asked for: another terminal has this alias. It is a
    // counter like the dialog request, and it must come after the click, as an answer follows its
    // question.
    d.set_alias_duplicate_count(d.alias_duplicate_count() + 1);
    ok = save(app.window(), folder + "/DeviceConfigDialog_alias_in_use_" + scheme + ".png") && ok;
    app.root().close(zud::ui::RootState::DeviceConfigDialog);
    d.set_config_dialog_open(false);
    settle();
    return ok;
}

int main(int argc, char** argv) {
    // Offscreen, on the screen a configuration names (tests/support/offscreen_*.json).
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is read when the application object is built, so the environment variable has
    // to be set before this line.
    QGuiApplication app(argc, argv);
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ui_render");
    QDir().mkpath(folder);
    // A default QSize is not valid and counts as empty, which stands for "no size given" in the
    // two choices below.
    QSize fixed;
    // "1024x600" gives 1024 by 600. "1024" has one part and is ignored, and "ax600" turns into 0
    // by 600, which is empty, so both fall back to the default sizes.
    if (argc > 2) {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split('x');
        if (parts.size() == 2)
            fixed = QSize(parts[0].toInt(), parts[1].toInt());
    }
    const QSize page_size = fixed.isEmpty() ? QSize(1280, 900) : fixed;
    const QSize settings_size = fixed.isEmpty() ? QSize(1280, 1300) : fixed;

    bool ok = true;
    // Each scheme gets a new window, so nothing the light round changed reaches the dark one.
    // Within a round the order matters: later steps rely on the lists, the page and the dialogs
    // that earlier ones left behind.
    for (bool dark : {false, true}) {
        set_scheme(dark);
        std::string error;
        auto window = zud::ui::AppWindow::create(error);
        // Without a window there is nothing to render, so this ends the run at once, unlike a
        // failed picture, which only turns the exit code into 1.
        if (!window) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        fill_sample_data(*window);
        QQuickWindow& w = window->window();
        w.resize(page_size);
        w.show();
        QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok = save(w, folder + "/window_" + scheme + ".png") && ok;
        window->root().navigate(zud::ui::RootState::About);
        ok = save(w, folder + "/about_" + scheme + ".png") && ok;
        fill_report_sample(*window);
        window->root().navigate(zud::ui::RootState::Reports);
        ok = save(w, folder + "/reports_" + scheme + ".png") && ok;
        window->root().open(zud::ui::RootState::RangeStartDialog);
        ok = save(w, folder + "/reports_period_" + scheme + ".png") && ok;
        window->root().close(zud::ui::RootState::RangeStartDialog);
        settle();
        fill_event_sample(*window);
        window->root().navigate(zud::ui::RootState::Events);
        ok = save(w, folder + "/events_" + scheme + ".png") && ok;
        // The period's end popup over the page, one row chosen behind it.
        window->globals().events().set_current_row_index(1);
        window->root().open(zud::ui::RootState::RangeEndDialog);
        ok = save(w, folder + "/events_period_" + scheme + ".png") && ok;
        window->root().close(zud::ui::RootState::RangeEndDialog);
        window->globals().events().set_current_row_index(2);
        settle();
        // Switched on for one picture and off again, so the pages that follow are shown in the
        // normal mode.
        window->globals().app_update().set_extended_mode(true);
        ok = save(w, folder + "/events_extended_" + scheme + ".png") && ok;
        window->globals().app_update().set_extended_mode(false);
        // The four settings tabs, in a window tall enough for the longest.
        window->root().navigate(zud::ui::RootState::Settings);
        w.resize(settings_size);
        if (auto* page = w.findChild<QObject*>("settingsPage")) {
            const char* tabs[] = {"system", "worktime", "reports", "display"};
            // The keyboard focus shown: the tab strip, then an input of each tab.
            const char* focused[] = {"settingsTabStrip", "breakTimeEntry", "companyNameRow",
                                     "dateFormatCombo"};
            for (int tab = 0; tab < 4; ++tab) {
                page->setProperty("current_tab", tab);
                // The tab has to be in place before its input is looked up and given the focus.
                settle();
                if (auto* item = w.findChild<QQuickItem*>(focused[tab])) {
                    // A composite row takes the focus in the input inside it; the tab strip and
                    // the date format list have neither input and take it themselves. The Tab
                    // reason matters because Qt Quick controls draw their focus ring for keyboard
                    // focus and not for a plain one.
                    auto* input = item->findChild<QQuickItem*>("entryInput");
                    if (input == nullptr)
                        input = item->findChild<QQuickItem*>("companyInput");
                    (input != nullptr ? input : item)->forceActiveFocus(Qt::TabFocusReason);
                }
                ok = save(w, folder + "/settings_" + tabs[tab] + "_" + scheme + ".png") && ok;
            }
            // A failed update check: its message in the server row.
            page->setProperty("current_tab", 0);
            auto& update = window->globals().app_update();
            update.set_check_error(QStringLiteral(
                "Nie udało się sprawdzić aktualizacji: serwer aktualizacji nie odpowiada "
                "(Failed to connect to aktualizacje.example.com port 443 after 5003 ms: "
                "Connection timed out)"));
            ok = save(w, folder + "/settings_system_failed_" + scheme + ".png") && ok;
            // Emptied again, because this message belongs to a single picture.
            update.set_check_error(QString());
            page->setProperty("current_tab", 0);
        }
        w.resize(page_size);
        window->root().navigate(zud::ui::RootState::Tags);
        ok = save(w, folder + "/tags_" + scheme + ".png") && ok;
        fill_devices_sample(*window);
        window->root().navigate(zud::ui::RootState::Devices);
        ok = save(w, folder + "/devices_" + scheme + ".png") && ok;
        window->globals().devices().set_service_menu_option(true);
        ok = save(w, folder + "/devices_service_" + scheme + ".png") && ok;
        window->globals().devices().set_service_menu_option(false);
        window->root().navigate(zud::ui::RootState::Workers);
        // Opens the dialogs one at a time over the employees page, each picture named after its
        // dialog. The settle after closing lets one dialog leave before the next one opens.
        for (auto dialog : zud::ui::RootState::dialogs()) {
            QString name = zud::ui::RootState::dialog_name(dialog);
            window->root().open(dialog);
            ok = save(w, folder + "/" + name + "_" + scheme + ".png") && ok;
            window->root().close(dialog);
            settle();
        }
        // "Przypisz znacznik" waiting for the database's answer, then the question asked
        // instead, shown over it.
        {
            window->root().open(zud::ui::RootState::AssignTagDialog);
            settle();
            QObject* assign = nullptr;  // the one shown (a closed one may linger until deleted)
            for (QObject* o : w.findChildren<QObject*>(QStringLiteral("AssignTagDialog")))
                if (o->property("visible").toBool())
                    assign = o;
            if (assign != nullptr)
                assign->setProperty("requestId", 1);
            settle();
            // A dialog that was not found counts as a failure and takes no picture.
            ok = assign != nullptr &&
                 save(w, folder + "/AssignTagDialog_waiting_" + scheme + ".png") && ok;
            if (assign != nullptr)
                assign->setProperty("requestId", 0);
            // Opened while the assign dialog is still up, so the picture shows one over the other;
            // they are closed in the reverse order, the upper one first.
            window->root().open(zud::ui::RootState::ReassignTagDialog);
            ok = save(w, folder + "/ReassignTagDialog_over_assign_" + scheme + ".png") && ok;
            window->root().close(zud::ui::RootState::ReassignTagDialog);
            window->root().close(zud::ui::RootState::AssignTagDialog);
            settle();
        }
        // The employee import's summary without a skipped tag: the lines of the file it
        // could not read under its warning.
        {
            auto& settings = window->globals().settings();
            // Both texts are kept and put back after the picture, so the sample data is the same
            // afterwards as before.
            const QString skipped_tags = settings.workers_import_skipped_tags();
            const QString message = settings.workers_import_message();
            settings.set_workers_import_skipped_tags(QString());
            settings.set_workers_import_message(QString::fromUtf8(
                "Ostrzeżenie: część rekordów miała nieprawidłowy format i została pominięta.\n"
                "Pominięte wiersze pliku: 14 (nr 3, 4, 6, 7, 9, 12, 15, 18, 21, 24; pozostałe: 4, "
                "wszystkie w dzienniku zud.log)"));
            window->root().open(zud::ui::RootState::ImportSummaryDialog);
            ok = save(w, folder + "/ImportSummaryDialog_lines_" + scheme + ".png") && ok;
            window->root().close(zud::ui::RootState::ImportSummaryDialog);
            settings.set_workers_import_skipped_tags(skipped_tags);
            settings.set_workers_import_message(message);
            settle();
        }
        // The download dialog while it reads: its Close button faded.
        window->root().set_download_done(false);
        window->root().set_downloaded_events(17);
        window->root().set_skipped_events(0);
        window->root().open(zud::ui::RootState::EventDownloadDialog);
        ok = save(w, folder + "/EventDownloadDialog_running_" + scheme + ".png") && ok;
        window->root().close(zud::ui::RootState::EventDownloadDialog);
        settle();
        // Runs after the devices page was rendered, because it adds a fifth terminal to that list.
        ok = render_config_dialog(*window, folder, scheme) && ok;
        ok = render_shared_widgets(*window, folder, scheme) && ok;
        // Hidden first, so that only one window is on show while render_database_states works with
        // its own.
        w.hide();
        ok = render_database_states(folder, scheme, page_size) && ok;
    }
    // 0 only if every picture was written, so a calling script can tell a partial run from a
    // complete one.
    return ok ? 0 : 1;
}
