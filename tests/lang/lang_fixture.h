// Shared helpers of the language tests: a text sink that starts like UiTexts
// (every property at its default) and records what loading writes, and a
// helper that writes language files into a folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lang/text_sink.h"
#include "lang/ui_text_table.h"
#include "support/files.h"

namespace zud::lang::test {

namespace fs = std::filesystem;

class RecordingTextSink : public TextSink {
public:
    RecordingTextSink() {
        for (const auto& property : ui_text_properties()) {
            if (property.is_list()) {
                lists[std::string(property.name)] = {property.items.begin(), property.items.end()};
            } else {
                texts[std::string(property.name)] = std::string(property.text);
            }
        }
    }
    void set_text(std::string_view key, const std::string& text) override {
        auto it = texts.find(std::string(key));
        if (it == texts.end()) {
            ADD_FAILURE() << "set_text on a key that is no text property: " << key;
            return;
        }
        it->second = text;
    }
    void set_list(std::string_view key, const std::vector<std::string>& items) override {
        auto it = lists.find(std::string(key));
        if (it == lists.end()) {
            ADD_FAILURE() << "set_list on a key that is no list property: " << key;
            return;
        }
        it->second = items;
    }
    // Every text property set to `value`, every list to {value}: marks what a load leaves alone.
    void fill(const std::string& value) {
        for (auto& [key, text] : texts) {
            text = value;
        }
        for (auto& [key, items] : lists) {
            items = {value};
        }
    }
    const std::string& text(const std::string& key) const { return texts.at(key); }
    const std::vector<std::string>& list(const std::string& key) const { return lists.at(key); }

    std::map<std::string, std::string> texts;
    std::map<std::string, std::vector<std::string>> lists;
};

using zud::test::write_file;

}  // namespace zud::lang::test
