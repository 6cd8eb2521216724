// The restart after an installation: the program is replaced by its new version in
// the same process (execv), with the same arguments. Before that the caller's quiet
// step runs (the database thread is stopped with a bounded wait) and the log is
// flushed. Every descriptor of the program is close-on-exec, so the new program starts
// with what a fresh start has.
#pragma once

#include <functional>

#include "update/update_worker.h"

namespace zud::update {

class ExecRestarter final : public Restarter {
public:
    explicit ExecRestarter(std::function<void()> quiesce) : quiesce_(std::move(quiesce)) {}
    zud::Status restart(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments) override;

private:
    std::function<void()> quiesce_;
};

}  // namespace zud::update
