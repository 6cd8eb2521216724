// The globals' side of the database thread's results, for tests of the lists: the
// results that belong to the main module (registered downloads, merges, errors)
// show nothing here.
#pragma once

#include <cstdint>
#include <string>

#include "ui/db_sink.h"

namespace zud::test {

class ListsSink : public ui::GlobalsDbSink {
public:
    using ui::GlobalsDbSink::GlobalsDbSink;
    void apply_events_registered(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void apply_events_register_failed(const std::string&) override {}
    void apply_identity_merge_failure(const std::string&, const std::string&) override {}
    void file_format_error() override {}
    void show_error(const std::string&) override {}
    void show_notice(const std::string&) override {}
};

}  // namespace zud::test
