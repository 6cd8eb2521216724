/*
 * Replaces the running process with the new program, and records at capture time the path and
 * arguments needed for that.
 */
#include "update/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errno_text.h"
#include "platform/log.h"

namespace zud::update {

zud::Status ExecRestarter::restart(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments) {
    if (quiesce_) {
        quiesce_();
    }
    // Logging follows the quiet step, and both logs are flushed before execv, which discards
    // whatever this process still holds in memory.
    log::module("update")->info("Uruchamianie nowej wersji programu: {}", program.string());
    log::module("update")->flush();
    log::get(log::kMainModule)->flush();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    std::string first = program.string();
    // The arguments already begin with the program name; the path stands in when the list is
    // empty. `first` is declared outside this block so that its buffer lives until execv.
    if (arguments.empty()) {
        argv.push_back(first.data());
    }
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached when execv failed, since success does not return. The quiet step has already run by
    // then.
    return zud::fail("nie można uruchomić nowej wersji " + program.string() + ": " +
                     errno_text(errno));
}

zud::Result<RunningProgram> capture_running_program(std::vector<std::string> arguments) {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return zud::fail("Nie można ustalić ścieżki programu: " + ec.message());
    }
    return RunningProgram{std::move(program), std::move(arguments)};
}

}  // namespace zud::update
