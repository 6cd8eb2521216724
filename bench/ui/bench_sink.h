// The database thread's results on the UI globals, as the UI benchmarks take them: the
// message boxes left out, an error or a notice written to stderr after the benchmark's
// name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/db_sink.h"

namespace zud::bench {

class BenchSink : public zud::ui::GlobalsDbSink {
public:
    BenchSink(zud::ui::SharedGlobals& globals, zud::ui::RootState& root, const char* name)
        : GlobalsDbSink(globals, root), name_(name) {}
    void apply_events_registered(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void apply_events_register_failed(const std::string&) override {}
    void apply_identity_merge_failure(const std::string&, const std::string&) override {}
    void file_format_error() override {}
    void show_error(const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", name_, text.c_str());
    }
    void show_notice(const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", name_, text.c_str());
    }

private:
    const char* name_;
};

}  // namespace zud::bench
