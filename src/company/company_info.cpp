#include "company/company_info.h"

#include <nlohmann/json.hpp>

#include <array>
#include <system_error>

#include "lang/utf8_text.h"
#include "platform/log.h"

namespace zud::company {

namespace {

using nlohmann::json;

struct Field {
    const char* name;
    std::string CompanyInfo::*member;
};

constexpr std::array<Field, 6> kFields{{
    {"name", &CompanyInfo::name},
    {"address", &CompanyInfo::address},
    {"phone", &CompanyInfo::phone},
    {"email", &CompanyInfo::email},
    {"www", &CompanyInfo::www},
    {"url", &CompanyInfo::url},
}};

const Field* find_field(std::string_view name) {
    for (const auto& field : kFields) {
        if (name == field.name) {
            return &field;
        }
    }
    return nullptr;
}

// Reads the top-level object event by event, so that a field given twice is seen
// (a DOM parse would keep only one of them). Values of other members are skipped.
class CompanySax : public nlohmann::json_sax<json> {
public:
    explicit CompanySax(CompanyInfo& info) : info_(info) {}

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("boolean"); }
    bool number_integer(number_integer_t) override { return scalar("number"); }
    bool number_unsigned(number_unsigned_t) override { return scalar("number"); }
    bool number_float(number_float_t, const string_t&) override { return scalar("number"); }
    bool binary(binary_t&) override { return scalar("binary"); }

    bool string(string_t& value) override {
        if (depth_ == 0) {
            return fail("zawartość nie jest obiektem JSON");
        }
        if (depth_ == 1 && field_ != nullptr) {
            info_.*(field_->member) = value;
            field_ = nullptr;
        }
        return true;
    }

    bool start_object(std::size_t) override { return open("object"); }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            return fail("zawartość nie jest obiektem JSON");
        }
        return open("array");
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ != 1) {
            return true;
        }
        field_ = find_field(name);
        if (field_ != nullptr) {
            const auto index = static_cast<size_t>(field_ - kFields.data());
            if (seen_[index]) {
                return fail("pole \"" + name + "\" występuje więcej niż raz");
            }
            seen_[index] = true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        if (error_.empty()) {
            error_ = e.what();
        }
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool scalar(const char* kind) {
        if (depth_ == 0) {
            return fail("zawartość nie jest obiektem JSON");
        }
        if (depth_ == 1 && field_ != nullptr) {
            return fail(std::string("pole \"") + field_->name + "\" nie jest tekstem (" + kind +
                        ")");
        }
        return true;
    }
    bool open(const char* kind) {
        if (depth_ == 1 && field_ != nullptr) {
            return fail(std::string("pole \"") + field_->name + "\" nie jest tekstem (" + kind +
                        ")");
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    CompanyInfo& info_;
    const Field* field_ = nullptr;
    std::array<bool, kFields.size()> seen_{};
    int depth_ = 0;
    std::string error_;
};

}  // namespace

CompanyInfo default_company_info() {
    return CompanyInfo{
        "Velmorandi sp. z o.o.", "ul. Rzemieślnicza 14, 30-363 Kraków",
        "+48 12 345 67 80",      "biuro@velmorandi.pl",
        "www.velmorandi.pl",     "https://www.velmorandi.pl",
    };
}

fs::path company_info_path(const AppPaths& paths) {
    const fs::path root = paths.install_root();
    if (!root.empty()) {
        fs::path candidate = root / kCompanyInfoFile;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return paths.current_dir() / kCompanyInfoFile;
}

namespace {

// The file not found where it was looked for: the place beside the program, where it
// belongs, and the current directory, the fallback; a file that is there but cannot
// be read is named alone.
std::string missing_file_text(const AppPaths& paths, const fs::path& tried) {
    const fs::path root = paths.install_root();
    std::error_code ec;
    if (root.empty() || tried.parent_path() == root || fs::exists(tried, ec)) {
        return tried.string();
    }
    return (root / kCompanyInfoFile).string() + " (obok programu) ani " + tried.string() +
           " (bieżący folder)";
}

}  // namespace

std::optional<CompanyInfo> parse_company_info(std::string_view text, std::string& error) {
    if (lang::starts_with_bom(text)) {
        error = "plik zaczyna się znacznikiem BOM";
        return std::nullopt;
    }
    CompanyInfo info = default_company_info();
    CompanySax sax(info);
    if (!json::sax_parse(text, &sax)) {
        error = sax.error().empty() ? "niepoprawny JSON" : sax.error();
        return std::nullopt;
    }
    return info;
}

CompanyInfo load_company_info(const AppPaths& paths) {
    auto logger = log::module("company");
    const fs::path path = company_info_path(paths);
    lang::TextFile file = lang::read_text_file(path);
    if (file.status == lang::TextFile::Status::TooLarge) {
        logger->warn("Nie można sparsować {}: plik jest większy niż 1 MiB", path.string());
        return default_company_info();
    }
    if (file.status != lang::TextFile::Status::Ok) {
        logger->info("Brak pliku {} — używam danych domyślnych firmy",
                     missing_file_text(paths, path));
        return default_company_info();
    }
    std::string error;
    auto info = parse_company_info(file.text, error);
    if (!info) {
        logger->warn("Nie można sparsować {}: {}", path.string(), error);
        return default_company_info();
    }
    return *info;
}

void company_info_register(const AppPaths& paths, AboutSink& about) {
    const CompanyInfo info = load_company_info(paths);
    about.set_name(info.name);
    about.set_address(info.address);
    about.set_phone(info.phone);
    about.set_email(info.email);
    about.set_www(info.www);
    about.set_url(info.url);
}

}  // namespace zud::company
