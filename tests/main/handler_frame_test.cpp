// The handlers' send to the database thread: queued while the thread lives; once it
// has ended, one Error line per failed send and the handler carries on.
#include "main/handler_frame.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"

namespace zud::app {
namespace {

class LineSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
        levels_.push_back(msg.level);
        names_.emplace_back(msg.logger_name.data(), msg.logger_name.size());
    }
    void flush_() override {}

public:
    std::vector<spdlog::level::level_enum> levels_;
    std::vector<std::string> names_;

private:
    std::vector<std::string> lines_;
};

class HandlerFrame : public ::testing::Test {
protected:
    void SetUp() override { log::add_sink(sink); }
    void TearDown() override { log::remove_sink(sink); }
    std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
};

TEST_F(HandlerFrame, ACommandReachesTheLivingDatabaseThreadWithoutALogLine) {
    auto [db, inbox] = make_channel<db::DbCommand>();
    EXPECT_TRUE(send_db_command(db, db::AddWorker{}));
    auto received = inbox.try_recv();
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(std::holds_alternative<db::AddWorker>(*received));
    EXPECT_TRUE(sink->lines().empty());
}

TEST_F(HandlerFrame, EachFailedSendIsLoggedOnceAndTheHandlerCarriesOn) {
    auto channel = make_channel<db::DbCommand>();
    Sender<db::DbCommand> db = std::move(channel.first);
    { auto gone = std::move(channel.second); }
    // A handler that sends two commands and then does its own last step.
    bool last_step = false;
    auto handler = [&] {
        (void)send_db_command(db, db::AddWorker{});
        (void)send_db_command(db, db::GenerateEventTable{});
        last_step = true;
    };
    handler();
    EXPECT_TRUE(last_step);
    EXPECT_EQ(sink->lines(),
              (std::vector<std::string>{
                  "Błąd wysyłania AddWorker: sending on a closed channel",
                  "Błąd wysyłania GenerateEventTable: sending on a closed channel"}));
    ASSERT_EQ(sink->levels_.size(), 2u);
    EXPECT_EQ(sink->levels_[0], spdlog::level::err);
    EXPECT_EQ(sink->names_[0], "velmorandi_quintarok");
}

}  // namespace
}  // namespace zud::app
