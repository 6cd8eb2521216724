// A language file and pl.json as found in the language folder, read through the
// loader's file seam (no file is opened): the loading of Polish, or of another
// language completed from pl.json.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "lang/language_files.h"

namespace {

namespace fs = std::filesystem;

// Paths that exist nowhere: the loader reads only through the reader below.
class NoFolders : public zud::AppPaths {
public:
    std::optional<fs::path> documents_dir() const override { return std::nullopt; }
    std::optional<fs::path> desktop_dir() const override { return std::nullopt; }
    fs::path executable_path() const override { return "/nonexistent-zud-fuzz/bin/program"; }
    std::optional<fs::path> runtime_dir() const override { return "/nonexistent-zud-fuzz/run"; }
    fs::path current_dir() const override { return "/nonexistent-zud-fuzz/cwd"; }
};

class NoSink : public zud::lang::TextSink {
public:
    void set_text(std::string_view, const std::string&) override {}
    void set_list(std::string_view, const std::vector<std::string>&) override {}
};

zud::lang::TextFile file_of(std::string_view text) {
    zud::lang::TextFile f;
    f.status = zud::lang::TextFile::Status::Ok;
    f.text = std::string(text);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::lang;
    zud::fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    // "<the language file>\0<pl.json>"; without the second part pl.json is unreadable.
    const std::string_view language = in.text_until(0);
    const bool has_polish = !in.empty();
    const std::string_view polish = in.rest_text();
    const TextFileReader read = [&](const fs::path& path) {
        if (path.filename() == "pl.json") {
            return has_polish ? file_of(polish) : TextFile{};
        }
        return file_of(language);
    };
    NoFolders paths;
    NoSink sink;
    const char* code = (flags & 1) != 0 ? "pl" : "de";
    load_language(paths, code, sink, read);
    return 0;
}
