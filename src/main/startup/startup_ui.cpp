/*
 * Carries start-up data into the UI's shared globals and ties the window's closing to saving its
 * size. Settings, company data, language and report period are pushed one way, from the loaded
 * values into the page objects. The language takes two steps: the list of languages is built
 * first, and the choice is then made from that same list. The close handlers share one flag, so
 * that a deliberate exit can be told from an ordinary close request.
 */
#include "main/startup/startup_ui.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <chrono>
#include <memory>

#include "company/company_info.h"
#include "lang/language_files.h"
#include "platform/date_format.h"
#include "ui/app_window.h"
#include "ui/qt_translations.h"
#include "ui/root/root_rules.h"
#include "ui/shared_globals.h"
#include "ui/ui_texts.h"

namespace zud::app {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

void copy_settings_to_ui(const Settings& s, ui::SharedGlobals& globals) {
    auto& page = globals.settings();
    // The page has two choices, so a mode of 1 or more becomes 1, and zero or a negative mode
    // becomes 0.
    page.set_time_source_choice(s.time_sync_mode >= 1 ? 1 : 0);
    // The order is reversed here: index 0 means automatic sync is on, index 1 that it is off.
    page.set_usb_sync_choice(s.auto_sync_usb ? 0 : 1);
    page.set_auto_update(s.auto_update);
    page.set_backup_before_import(s.backup_before_import);
    page.set_auto_backup_mode(s.auto_backup_mode);
    page.set_company_name(q(s.company_name));
    page.set_company_addr(q(s.company_addr));
    page.set_company_addr2(q(s.company_addr2));
    page.set_company_tin(q(s.company_tin));
    page.set_identifier_type(s.identifier_type);
    // QString::fromStdString replaces bytes that are not UTF-8 with U+FFFD.
    page.set_company_logo(q(s.company_logo));
    page.set_count_break(s.count_break);
    page.set_count_remote(s.count_remote);
    page.set_break_time(s.break_time);
    page.set_min_break_time(s.min_break_time);
    page.set_max_break_warning(s.max_break_warning);
    page.set_work_time(q(s.work_time));
    page.set_name_order(s.name_order);
    page.set_date_format(s.date_format);
    page.set_pdf_margin_left(s.pdf_margin_left);
    page.set_pdf_margin_right(s.pdf_margin_right);
    page.set_pdf_margin_top(s.pdf_margin_top);
    page.set_pdf_margin_bottom(s.pdf_margin_bottom);
    // Besides the page's own value, the format is set a second time through a free function that
    // takes no page or globals; both calls must get the same value.
    zud::set_date_format(s.date_format);
}

StartLanguages list_start_languages(const AppPaths& paths,
                                    const std::optional<std::string>& locale_tag,
                                    const lang::TextFileReader& read) {
    StartLanguages start;
    start.languages = lang::list_languages(paths, read);
    start.system_code = lang::system_language(start.languages, locale_tag);
    return start;
}

// `start` must come from list_start_languages: the names shown and the chosen index both refer to
// positions in its list. The code returned is the one actually loaded, which need not equal
// settings.language.
std::string choose_and_load_language(const AppPaths& paths, const Settings& settings,
                                     const StartLanguages& start, ui::SharedGlobals& globals,
                                     const lang::TextFileReader& read) {
    std::vector<QString> names;
    for (const auto& name : lang::language_names(start.languages)) {
        names.push_back(q(name));
    }
    // The rows are filled before the index is set below, so the index refers to a row that exists.
    globals.settings().language_names()->reset_rows(std::move(names));

    auto choice =
        lang::choose_start_language(start.languages, settings.language, start.system_code);
    ui::UiTextsSink sink(globals.texts());
    lang::load_language(paths, choice.code, sink, read);
    ui::use_qt_translations(choice.code);
    globals.settings().set_language_index(static_cast<int>(choice.index));
    globals.settings().set_language_code(q(choice.code));
    return choice.code;
}

void load_company_data(const AppPaths& paths, ui::SharedGlobals& globals) {
    ui::AboutInfoSink sink(globals.about());
    company::company_info_register(paths, sink);
}

Period previous_month(CivilDate today) {
    using namespace std::chrono;
    // The day is dropped before the subtraction, so 31 March cannot turn into an invalid 31
    // February. For 2024-03-31 the result is 2024-02-01 to 2024-02-29; for a day in January 2025
    // it is the whole of December 2024.
    year_month first{year{today.year}, month{today.month}};
    first -= months{1};
    auto last = year_month_day_last{first.year(), month_day_last{first.month()}};
    int y = static_cast<int>(first.year());
    unsigned m = static_cast<unsigned>(first.month());
    return {{y, m, 1}, {y, m, static_cast<unsigned>(last.day())}};
}

void restore_report_period(const Settings& s, const Clock& clock, ui::SharedGlobals& globals) {
    auto& events = globals.events();
    // A start year of 0 stands for no stored period. Only that field is tested; the other stored
    // values are passed on as they are.
    if (s.report_start_year != 0) {
        events.set_range_start(
            ui::UiDate{s.report_start_day, s.report_start_month, s.report_start_year});
        events.set_range_end(ui::UiDate{s.report_end_day, s.report_end_month, s.report_end_year});
        events.set_event_scheme_model(s.report_device_type);
    } else {
        // Without a stored period the previous calendar month is used, and the event scheme model
        // keeps its current value.
        Period period = previous_month(clock.local_today());
        events.set_range_start(ui::UiDate{static_cast<int>(period.start.day),
                                          static_cast<int>(period.start.month), period.start.year});
        events.set_range_end(ui::UiDate{static_cast<int>(period.end.day),
                                        static_cast<int>(period.end.month), period.end.year});
    }
    events.set_event_group_filter(0);
}

namespace {

// The window's size in physical pixels and whether it is maximised.
WindowGeometry geometry_of(const QQuickWindow& window) {
    // A ratio of zero or less falls back to 1. Adding 0.5 before the cast rounds to the nearest
    // pixel: a width of 801 at ratio 1.25 gives 1001.25, stored as 1001.
    qreal ratio = window.devicePixelRatio() > 0 ? window.devicePixelRatio() : 1.0;
    return {(window.windowStates() & Qt::WindowMaximized) != 0,
            static_cast<uint32_t>(window.width() * ratio + 0.5),
            static_cast<uint32_t>(window.height() * ratio + 0.5)};
}

}  // namespace

void prepare_window_at_start(ui::AppWindow& window, const std::string& version) {
    auto& devices = window.globals().devices();
    window.root().set_version_text(q(version));
    devices.set_discovery_active(true);
    devices.set_wifi_features_enabled(true);
    devices.set_firmware_status_option(false);
}

// The handlers keep references to `paths` and to the window's parts, so both must outlive any call
// to them.
void register_window_handlers(ui::AppWindow& window, const AppPaths& paths) {
    auto& root = window.root();
    auto& globals = window.globals();
    QQuickWindow* quick = &window.window();
    auto exiting = std::make_shared<bool>(false);

    root.close_requested.set([&paths, &root, &globals, quick, exiting] {
        // The size is saved before the decision, so it is stored even when the window stays open.
        save_window_size(paths, geometry_of(*quick));
        bool keep = ui::root::keep_open_for_update(*exiting, globals.settings().auto_update(),
                                                   globals.app_update().update_available());
        if (keep) {
            root.show_new_version();
        }
        return keep;
    });
    // The flag is set first, so that a close request raised while hiding or quitting already
    // passes it to keep_open_for_update. The size is read before the window is hidden.
    root.close_without_install.set([&paths, quick, exiting] {
        *exiting = true;
        save_window_size(paths, geometry_of(*quick));
        quick->hide();
        QCoreApplication::quit();
    });
    globals.new_tag().on_new_tag_finished([&root] { root.resume_polling(); });
}

void save_window_size_of(ui::AppWindow& window, const AppPaths& paths) {
    save_window_size(paths, geometry_of(window.window()));
}

}  // namespace zud::app
