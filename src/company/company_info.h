// Contact data of the about page: company-info.json beside the program, with
// the maker's data as built-in defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_paths.h"

namespace zud::company {

namespace fs = std::filesystem;

inline constexpr const char* kCompanyInfoFile = "company-info.json";

struct CompanyInfo {
    std::string name;     // company name
    std::string address;  // postal address
    std::string phone;    // telephone number
    std::string email;    // e-mail address
    std::string www;      // web site, short form (host name)
    std::string url;      // web site as a full address, scheme included
    bool operator==(const CompanyInfo&) const = default;
};

// The maker's contact data, used for the whole record when the file is missing
// or rejected and for every field a valid file leaves out.
CompanyInfo default_company_info();

// company-info.json in the folder that contains the program's own folder when
// it is a regular file there (links followed), else in the current directory.
fs::path company_info_path(const AppPaths& paths);

// Parses the file's text: one JSON object, no byte-order mark; the members
// name, address, phone, email, www and url are optional but, when present, must
// be strings and occur once; other members are ignored. On failure returns
// nothing and puts a description into `error`.
std::optional<CompanyInfo> parse_company_info(std::string_view text, std::string& error);

// The file's record, or the defaults (logged) when it is missing, invalid or larger
// than 1 MiB (lang::kMaxTextFileBytes; refused unread). Never fails.
CompanyInfo load_company_info(const AppPaths& paths);

// The about page's contact properties, set by company_info_register.
class AboutSink {
public:
    virtual ~AboutSink() = default;
    virtual void set_name(const std::string& value) = 0;
    virtual void set_address(const std::string& value) = 0;
    virtual void set_phone(const std::string& value) = 0;
    virtual void set_email(const std::string& value) = 0;
    virtual void set_www(const std::string& value) = 0;
    virtual void set_url(const std::string& value) = 0;
};

// Loads the company data and puts its six fields on the about page.
void company_info_register(const AppPaths& paths, AboutSink& about);

}  // namespace zud::company
