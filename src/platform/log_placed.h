// Log lines whose point is where a file lies (a file moved aside or back, a copy kept or
// written), said whole however long the folders above it: a message is cut after
// log::kMaxMessageChars characters, and a long home folder alone may fill that.
#pragma once

#include <spdlog/logger.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/log.h"

namespace zud::log {

// The number of characters the log counts in `text` (each as utf8::decode reads it).
std::size_t message_chars(std::string_view text);

// `format` (spdlog's form) with `args`, where each std::filesystem::path stands for its
// whole path. Where that message would be cut, every path in `file`'s folder is named by its
// name alone and the folder is said once, after the message: "… (w folderze F)", or, where
// that would still be cut, "… (folder podany niżej)" with the folder whole in numbered parts
// headed "Folder pliku <file's name>" (write_in_parts). The names should come before any text
// of no bound (a reason, a list), which may still be cut.
template <typename... Args>
void write_placed(spdlog::logger& logger, spdlog::level::level_enum level,
                  const std::filesystem::path& file, std::string_view format, const Args&... args);

// write_placed's message `named` (its paths in `file`'s folder named by their names) with
// that folder after it.
void write_with_folder(spdlog::logger& logger, spdlog::level::level_enum level,
                       std::string_view named, const std::filesystem::path& file);

template <typename... Args>
void write_placed(spdlog::logger& logger, spdlog::level::level_enum level,
                  const std::filesystem::path& file, std::string_view format, const Args&... args) {
    const std::filesystem::path folder = file.parent_path();
    const auto text = [&](bool whole) {
        const auto shown = [&](const auto& arg) -> decltype(auto) {
            if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, std::filesystem::path>) {
                return whole || arg.parent_path() != folder ? arg.string()
                                                            : arg.filename().string();
            } else {
                return (arg);
            }
        };
        return fmt::format(fmt::runtime(format), shown(args)...);
    };
    const std::string whole = text(true);
    if (message_chars(whole) <= kMaxMessageChars || folder.empty()) {
        logger.log(level, "{}", whole);
        return;
    }
    write_with_folder(logger, level, text(false), file);
}

}  // namespace zud::log
