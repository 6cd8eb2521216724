// The update manifest as the update server sends it (once its signature held). A
// manifest that names further files is then installed into a per-user installation
// in the target's temporary folder, each file staged with its path as its content:
// an installation that succeeds put every file under the application root where
// its path says and replaced the program; one that fails left the program as it
// was and wrote none of the files that were not there before.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/temp_folder.h"
#include "update/download.h"
#include "update/installer.h"
#include "update/manifest.h"
#include "update/staging.h"

namespace {

namespace fs = std::filesystem;

std::string digest(const fs::path& path) {
    auto hash = zud::update::hash_file(path);
    if (!hash) {
        std::abort();
    }
    return *hash;
}

void install_files(const std::vector<zud::update::AuxFileInfo>& files) {
    using namespace zud::update;
    const fs::path run = zud::fuzz::temp_folder() / "run";
    const fs::path root = run / "app";
    const fs::path staging = run / "staging";
    fs::create_directories(root / "bin");
    fs::create_directories(staging);
    const fs::path program = root / "bin" / "velmorandi_quintarok";
    zud::fuzz::write_file(program, "old program");
    DownloadedUpdate update;
    update.program = staging / "program";
    zud::fuzz::write_file(update.program, "new program");
    update.program_sha256 = digest(update.program);
    for (std::size_t i = 0; i < files.size() && i < 16; ++i) {
        StagedFile staged{files[i].rel_path, staging / ("file" + std::to_string(i)), {}};
        zud::fuzz::write_file(staged.path, files[i].rel_path);
        staged.sha256 = digest(staged.path);
        update.aux.push_back(std::move(staged));
    }
    std::error_code ec;
    std::vector<bool> existed;
    for (const auto& file : update.aux) {
        existed.push_back(fs::exists(fs::symlink_status(root / file.rel_path, ec)));
    }
    const auto installed = install_update(program, update, [](const fs::path&) { return true; });
    for (std::size_t i = 0; i < update.aux.size(); ++i) {
        const auto& file = update.aux[i];
        const fs::path destination = root / file.rel_path;
        if (installed) {
            if (!is_valid_rel_path(file.rel_path) ||
                zud::fuzz::read_file(destination) != file.rel_path) {
                __builtin_trap();
            }
        } else if (!existed[i] && fs::exists(fs::symlink_status(destination, ec))) {
            __builtin_trap();
        }
    }
    if (zud::fuzz::read_file(program) != (installed ? "new program" : "old program")) {
        __builtin_trap();
    }
    fs::remove_all(run, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto manifest = zud::update::parse_update_manifest(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!manifest) {
        if (manifest.error().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    if (manifest->files && !manifest->files->empty()) {
        install_files(*manifest->files);
    }
    return 0;
}
