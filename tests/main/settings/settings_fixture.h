// Shared set-up of the settings tests: a temporary Documents folder with the
// application folder in it and a fixed locale language.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "main/settings/settings.h"
#include "platform/fake/fakes.h"

namespace zud::app {

// Readable failure output: the record as the writer would store it.
inline void PrintTo(const Settings& settings, std::ostream* out) {
    auto serialized = serialize_settings(settings);
    *out << (serialized.error.empty() ? serialized.json : serialized.error);
}

}  // namespace zud::app

namespace zud::test {

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app_dir());
        previous_ = app::set_language_code_provider([this] { return locale_language; });
    }
    void TearDown() override { app::set_language_code_provider(previous_); }

    fs::path app_dir() const { return *paths.documents / kAppFolderName; }
    fs::path file() const { return app_dir() / "settings.json"; }

    void write_file(const std::string& bytes) const {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::optional<std::string> read_file() const {
        std::ifstream in(file(), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fake::TempAppPaths paths;
    std::optional<std::string> locale_language = "pl";

private:
    app::LanguageCodeProvider previous_;
};

}  // namespace zud::test
