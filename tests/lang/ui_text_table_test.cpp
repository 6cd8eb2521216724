// The UI text table: its counts and classes, the generated C++ table against
// the source table, and the generated pl.json.
#include "lang/ui_text_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "lang/language_texts.h"
#include "lang/utf8_text.h"
#include "lang_fixture.h"
#include "support/files.h"

namespace zud::lang {
namespace {

using nlohmann::json;

// Gives each key class the spelling used by the "class" member of the source table, so one
// function serves both the counts per class and the row-by-row comparison. A new enumerator needs
// its case here and its own entry in the expected counts.
const char* class_name(KeyClass c) {
    switch (c) {
        case KeyClass::Always:
            return "always";
        case KeyClass::StringOnly:
            return "string_only";
        case KeyClass::NonEmptyOnly:
            return "non_empty_only";
        case KeyClass::List:
            return "list";
        case KeyClass::NoKey:
            return "no_key";
    }
    // Reached only by a value outside the cases above. The "?" then shows up as an extra entry in
    // the counts map, or as a mismatch with the source row, so the tests fail instead of passing
    // over it.
    return "?";
}

// Pins the make-up of the table, so adding, removing or reclassifying a property has to be matched
// by an edit of the numbers here, and of the name list below when a keyless property is involved.
TEST(LangTable, CountsOfPropertiesAndKeyClasses) {
    std::map<std::string, int> per_class;
    std::set<std::string_view> names;
    for (const auto& property : ui_text_properties()) {
        ++per_class[class_name(property.key_class)];
        // insert() reports false in its second member when the name was already in the set. The
        // check is an EXPECT, so the loop goes on and one run reports every repeated name.
        EXPECT_TRUE(names.insert(property.name).second) << "twice: " << property.name;
        // Only list properties may carry items. For the others the text alone holds the default,
        // and it is what the tests below compare.
        if (!property.is_list()) {
            EXPECT_TRUE(property.items.empty()) << property.name;
        }
    }
    // The class counts add up to this total: 379 + 56 + 19 + 5 + 57 = 516. A new property changes
    // the total and exactly one of the classes.
    EXPECT_EQ(ui_text_properties().size(), 516u);
    // Map equality also rejects a class that is not listed here, which separate checks of the five
    // counts would let through.
    EXPECT_EQ(per_class, (std::map<std::string, int>{{"always", 379},
                                                     {"string_only", 56},
                                                     {"non_empty_only", 19},
                                                     {"list", 5},
                                                     {"no_key", 57}}));
    std::set<std::string_view> keyless;
    for (const auto& property : ui_text_properties()) {
        if (!property.has_key()) {
            keyless.insert(property.name);
        }
    }
    // Names the 57 properties that no language file can set. Comparing sets makes their order in
    // the table irrelevant, and a swap of one keyless property for another fails here although the
    // counts stay the same.
    EXPECT_EQ(keyless, (std::set<std::string_view>{"about_contact_heading",
                                                   "about_email_prefix",
                                                   "about_logo_text",
                                                   "about_maker_heading",
                                                   "about_phone_prefix",
                                                   "about_title",
                                                   "about_web_button",
                                                   "about_www_prefix",
                                                   "btn_choose_logo",
                                                   "btn_clear_field",
                                                   "btn_close",
                                                   "btn_continue",
                                                   "btn_hide_password",
                                                   "btn_show_password",
                                                   "delete_device_confirm_msg2",
                                                   "device_brightness_down",
                                                   "device_brightness_up",
                                                   "device_contrast_down",
                                                   "device_contrast_up",
                                                   "device_idle_brightness_down",
                                                   "device_idle_brightness_up",
                                                   "hint_hour",
                                                   "hint_minute",
                                                   "lbl_company_logo",
                                                   "lbl_company_logo_none",
                                                   "lbl_continue_question",
                                                   "lbl_device_alias_cleared",
                                                   "lbl_device_answer_awaited",
                                                   "lbl_device_clear_done",
                                                   "lbl_device_clear_failed",
                                                   "lbl_device_config_lost",
                                                   "lbl_device_reset_done",
                                                   "lbl_device_reset_failed",
                                                   "lbl_device_setting_failed",
                                                   "lbl_device_value_highest",
                                                   "lbl_device_value_lowest",
                                                   "lbl_device_value_now",
                                                   "lbl_entry_range",
                                                   "lbl_entry_range_open",
                                                   "lbl_events_count_suffix",
                                                   "lbl_page_shown",
                                                   "lbl_refusal_empty_field",
                                                   "lbl_refusal_no_worker",
                                                   "lbl_refusal_not_stored",
                                                   "lbl_refusal_tag_number",
                                                   "lbl_several_devices",
                                                   "lbl_sync_wifi",
                                                   "lbl_tab_shown",
                                                   "lbl_time_sync_done",
                                                   "lbl_time_sync_failed",
                                                   "lbl_value_in_percent",
                                                   "popup_device_clear_title",
                                                   "popup_time_sync_title",
                                                   "said_device_deleted",
                                                   "said_device_deleted_events",
                                                   "wifi_res_reset_done",
                                                   "wifi_res_reset_err"}));
}

TEST(LangTable, FindIsExactAndCaseSensitive) {
    const auto* ok = find_ui_text_property("btn_ok");
    // Has to stop the test, because the pointer is dereferenced on the next line.
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text, "Ok");
    EXPECT_EQ(find_ui_text_property("BTN_OK"), nullptr);
    // A prefix of an existing name must not match, which guards against a search that returns the
    // nearest entry without comparing the whole name.
    EXPECT_EQ(find_ui_text_property("btn_o"), nullptr);
    EXPECT_EQ(find_ui_text_property(""), nullptr);
}

// The compiled table must be the source table, entry for entry: this catches
// escaping faults of the generator (quotes, line breaks, blanks, Polish letters).
TEST(LangTable, CompiledTableEqualsTheSourceTable) {
    const json table = json::parse(zud::test::read_file(ZUD_UI_TEXTS_TABLE));
    const auto& source = table.at("properties");
    const auto compiled = ui_text_properties();
    // Stops the test on different sizes, because the loop uses one index for both tables and
    // reading a const JSON array past its end is undefined.
    ASSERT_EQ(source.size(), compiled.size());
    // Rows are paired by position, so the compiled table must also keep the order of the source
    // table, not just its contents.
    for (size_t i = 0; i < compiled.size(); ++i) {
        const auto& row = source[i];
        const auto& property = compiled[i];
        SCOPED_TRACE(row.at("name").get<std::string>());
        EXPECT_EQ(row.at("name").get<std::string>(), property.name);
        EXPECT_EQ(row.at("class").get<std::string>(), class_name(property.key_class));
        // The source row states both a class and a kind. Checking the kind against is_list() as
        // well catches a row whose two members disagree, for example class "list" with kind
        // "text".
        EXPECT_EQ(row.at("kind").get<std::string>(), property.is_list() ? "list" : "text");
        if (property.is_list()) {
            EXPECT_EQ(row.at("default").get<std::vector<std::string>>(),
                      std::vector<std::string>(property.items.begin(), property.items.end()));
        } else {
            EXPECT_EQ(row.at("default").get<std::string>(), property.text);
        }
    }
}

TEST(LangTable, DefaultsKeepBlanksAndLineBreaks) {
    struct Case {
        const char* name;
        const char* text;
    };
    // Each row holds something that is easily lost on the way into C++ source: three leading
    // blanks, a trailing blank, a line break inside the text, braces around a placeholder, or
    // single quotes. These literals are written out by hand, so they check the table independently
    // of the source file it came from.
    const Case cases[] = {
        {"lbl_added_count_prefix", "   Dodano "},
        {"lbl_scan_in_suffix", " s"},
        {"lbl_max_workday", "Maksymalny dzienny czas pracy "},
        {"lbl_delete_tag_blocked_msg",
         "Tego znacznika RFID nie można usunąć,\nponieważ są do niego przypisane zdarzenia"},
        {"popup_delete_tag_confirm",
         "Czy na pewno usunąć ten znacznik?\nZostanie też odpięty od pracownika."},
        {"device_tag_without_type", "Gdy użyjesz znacznika RFID\nbez wybrania rodzaju zdarzenia"},
        {"popup_reassign_tag_question", "Czy przypisać znacznik {tag} do {worker}?"},
        {"lbl_download_done",
         "Pobieranie zakonczone. Kliknij 'Uruchom ponownie' aby zainstalowac."},
    };
    for (const auto& c : cases) {
        const auto* property = find_ui_text_property(c.name);
        ASSERT_NE(property, nullptr) << c.name;
        EXPECT_EQ(property->text, c.text) << c.name;
    }
    const auto* types = find_ui_text_property("event_type_options");
    ASSERT_NE(types, nullptr);
    // Compared as a vector, so the order of the options counts as well as their spelling.
    EXPECT_EQ(std::vector<std::string_view>(types->items.begin(), types->items.end()),
              (std::vector<std::string_view>{"Przerwa", "Stop", "Start", "Wyjście służbowe",
                                             "Start/Stop"}));
}

TEST(LangTable, GeneratedPolishFileHoldsEveryKeyWithItsDefault) {
    const std::string bytes = zud::test::read_file(ZUD_BUILD_LANG_DIR "/pl.json");
    // An empty text would make json::parse below throw, so the test ends here with a clearer
    // message.
    ASSERT_FALSE(bytes.empty()) << "pl.json was not generated";
    // The JSON library skips a leading byte order mark, so the parse below would not notice one.
    // load_language, however, refuses such a file with the parse warning.
    EXPECT_FALSE(starts_with_bom(bytes));
    // load_language treats a file that is not valid UTF-8 as if it were not found, so the
    // generated file has to pass this check to be used at all.
    EXPECT_TRUE(is_valid_utf8(bytes));
    // The pattern is a backslash followed by the letter u, searched in the raw bytes. After
    // parsing, an escaped letter and a plain one are the same, so only the bytes can show the
    // difference.
    EXPECT_EQ(bytes.find("\\u"), std::string::npos) << "Polish letters must not be escaped";

    const json content = json::parse(bytes);
    ASSERT_TRUE(content.is_object());
    EXPECT_EQ(content.at("language_name"), "Polski");
    std::set<std::string> expected_keys;
    for (const auto& property : ui_text_properties()) {
        const std::string name(property.name);
        if (!property.has_key()) {
            // A key for such a property would suggest to translators that the text can be changed,
            // while applying a language file ignores it.
            EXPECT_FALSE(content.contains(name)) << name << " has no key";
            continue;
        }
        expected_keys.insert(name);
        // Must stop the test: content is const, and operator[] on a const object with an absent
        // key is undefined.
        ASSERT_TRUE(content.contains(name)) << name;
        if (property.is_list()) {
            EXPECT_EQ(content[name].get<std::vector<std::string>>(),
                      std::vector<std::string>(property.items.begin(), property.items.end()));
        } else {
            EXPECT_EQ(content[name].get<std::string>(), property.text) << name;
        }
    }
    // The loop above proves that no expected key is absent. Collecting the keys of the file proves
    // the other direction, that it holds none beyond them.
    std::set<std::string> keys;
    for (const auto& item : content.items()) {
        keys.insert(item.key());
    }
    EXPECT_EQ(keys, expected_keys);
    // All properties except the keyless ones: 516 - 57 = 459.
    EXPECT_EQ(keys.size(), 459u);
    // The built-in content stands in when pl.json cannot be used, so equality here means the
    // interface shows the same Polish texts with or without the generated file.
    EXPECT_EQ(content, builtin_polish_content());
}

// Applying the shipped Polish file brings every keyed property back to its
// default, whatever it held before; keyless properties are never written.
TEST(LangTable, ApplyingPolishFileRestoresEveryKeyedDefault) {
    const json content = json::parse(zud::test::read_file(ZUD_BUILD_LANG_DIR "/pl.json"));
    test::RecordingTextSink sink;
    // A new sink already holds the defaults, so without this step a property that was never
    // written would pass as restored.
    sink.fill("stale");
    apply_language_texts(content, sink);
    for (const auto& property : ui_text_properties()) {
        const std::string name(property.name);
        if (property.is_list()) {
            EXPECT_EQ(sink.list(name),
                      std::vector<std::string>(property.items.begin(), property.items.end()));
        } else if (property.has_key()) {
            // This covers the non-empty-only class too: an empty default there would not be
            // applied and "stale" would remain, so those properties need a non-empty default.
            EXPECT_EQ(sink.text(name), property.text) << name;
        } else {
            EXPECT_EQ(sink.text(name), "stale") << name << " has no key";
        }
    }
}

}  // namespace
}  // namespace zud::lang
