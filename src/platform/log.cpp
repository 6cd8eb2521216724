#include "platform/log.h"

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <cstdio>

#include <mutex>

namespace zud::log {
namespace {

// "[ERROR]", "[WARN]", "[INFO]" in place of spdlog's own level names.
class LevelFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view text;
        switch (msg.level) {
            case spdlog::level::trace:
                text = "TRACE";
                break;
            case spdlog::level::debug:
                text = "DEBUG";
                break;
            case spdlog::level::info:
                text = "INFO";
                break;
            case spdlog::level::warn:
                text = "WARN";
                break;
            case spdlog::level::err:
                text = "ERROR";
                break;
            case spdlog::level::critical:
                text = "CRITICAL";
                break;
            default:
                text = "OFF";
                break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

std::shared_ptr<spdlog::sinks::dist_sink_mt>& shared_sinks() {
    static auto sinks = [] {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        dist->set_level(spdlog::level::info);
        return dist;
    }();
    return sinks;
}

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('*').set_pattern("%H:%M:%S [%*] %v");
    return formatter;
}

std::shared_ptr<spdlog::logger> get(std::string_view module_path) {
    std::lock_guard lock(registry_mutex());
    std::string name(module_path);
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto logger = std::make_shared<spdlog::logger>(name, shared_sinks());
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    spdlog::register_logger(logger);
    return logger;
}

std::shared_ptr<spdlog::logger> module(std::string_view sub) {
    if (sub.empty()) {
        return get(kMainModule);
    }
    return get(std::string(kMainModule) + "::" + std::string(sub));
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    sink->set_formatter(make_formatter());
    sink->set_level(spdlog::level::info);
    shared_sinks()->add_sink(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    shared_sinks()->remove_sink(sink);
}

void install(const std::filesystem::path& path) {
    // The file is closed when an update replaces the program (execv), like every
    // other descriptor of the program; the library opens it inheritable.
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
        const int fd = ::fileno(file);
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    };
    auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), true, handlers);
    add_sink(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    add_sink(std::move(file));
}

}  // namespace zud::log
