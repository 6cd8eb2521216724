// SharedGlobals: the container, one per main window, that creates and owns the
// UI globals, wires their aliases, bindings and change trackers, and hands them
// to QML as singletons of the module "Zud" (import Zud).
#pragma once

#include <QObject>
#include <QPointer>
#include <array>

#include "company/company_info.h"
#include "globals_generated.h"
#include "ui/report_table_rows.h"
#include "ui/ui_texts.h"

class QQmlEngine;

namespace zud::ui {

using namespace globals;

class SharedGlobals : public QObject {
    Q_OBJECT

public:
    explicit SharedGlobals(QObject* parent = nullptr);
    ~SharedGlobals() override;

    AboutInfo& about() const { return *about_; }
    DevicesState& devices() const { return *devices_; }
    ReportsState& reports() const { return *reports_; }
    EventsState& events() const { return *events_; }
    FirmwareUpdateState& firmware() const { return *firmware_; }
    KeyboardReaderState& keyboard_reader() const { return *keyboard_reader_; }
    SettingsState& settings() const { return *settings_; }
    TagsState& tags() const { return *tags_; }
    UiTexts& texts() const { return *texts_; }
    AppUpdateState& app_update() const { return *app_update_; }
    NewTagState& new_tag() const { return *new_tag_; }
    WorkersState& workers() const { return *workers_; }
    ThemeColors& theme_colors() const { return *theme_colors_; }
    ThemeFlag& theme_flag() const { return *theme_flag_; }
    // The reports page's table request (no QML property: the handlers and the results
    // share it).
    ReportTableRequests& report_tables() { return report_tables_; }

    // The global in a container slot (0-13), nullptr outside.
    QObject* slot(int index) const;
    static constexpr int kSlotCount = 14;

    // Makes the globals the singletons of `engine`; call before anything is loaded.
    void expose_to(QQmlEngine& engine);

    // The QML module and the singleton names.
    static constexpr const char* kQmlModule = "Zud";

private:
    void wire_bindings();
    void install_trackers();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AboutInfo* about_;
    DevicesState* devices_;
    ReportsState* reports_;
    EventsState* events_;
    FirmwareUpdateState* firmware_;
    KeyboardReaderState* keyboard_reader_;
    SettingsState* settings_;
    TagsState* tags_;
    UiTexts* texts_;
    AppUpdateState* app_update_;
    NewTagState* new_tag_;
    WorkersState* workers_;
    ThemeColors* theme_colors_;
    ThemeFlag* theme_flag_;
    ReportTableRequests report_tables_;
};

// The about page's contact properties as the company data writes them.
class AboutInfoSink : public company::AboutSink {
public:
    explicit AboutInfoSink(AboutInfo& about) : about_(about) {}
    void set_name(const std::string& value) override;
    void set_address(const std::string& value) override;
    void set_phone(const std::string& value) override;
    void set_email(const std::string& value) override;
    void set_www(const std::string& value) override;
    void set_url(const std::string& value) override;

private:
    AboutInfo& about_;
};

}  // namespace zud::ui
