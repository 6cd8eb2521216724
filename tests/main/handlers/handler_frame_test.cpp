// The handlers' send to the database thread: queued while the thread lives; once it
// has ended, one Error line per failed send and the handler carries on.
#include "main/handlers/handler_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/fake/fakes.h"
#include "platform/log.h"

namespace zud::app {
namespace {

class HandlerFrame : public ::testing::Test {
protected:
    // The level of each record and the name of its logger, in order.
    std::vector<spdlog::level::level_enum> levels() const {
        std::vector<spdlog::level::level_enum> out;
        for (const auto& entry : logged.entries())
            out.push_back(entry.level);
        return out;
    }
    std::vector<std::string> loggers() const {
        std::vector<std::string> out;
        for (const auto& entry : logged.entries())
            out.push_back(entry.logger);
        return out;
    }
    fake::LogCapture logged;
};

TEST_F(HandlerFrame, ACommandReachesTheLivingDatabaseThreadWithoutALogLine) {
    auto [db, inbox] = make_channel<db::DbCommand>();
    EXPECT_TRUE(send_db_command(db, db::AddWorker{}));
    auto received = inbox.try_recv();
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(std::holds_alternative<db::AddWorker>(*received));
    EXPECT_TRUE(logged.messages().empty());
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
    EXPECT_EQ(logged.messages(),
              (std::vector<std::string>{
                  "Błąd wysyłania AddWorker: sending on a closed channel",
                  "Błąd wysyłania GenerateEventTable: sending on a closed channel"}));
    ASSERT_EQ(levels().size(), 2u);
    EXPECT_EQ(levels()[0], spdlog::level::err);
    EXPECT_EQ(loggers()[0], "velmorandi_quintarok");
}

// Any worker's inbox: the command is queued while the receiver lives; once it is gone
// the line names what the caller said it sent and goes to the caller's logger.
TEST_F(HandlerFrame, ASendToAnyInboxIsLoggedUnderItsOwnLabelAndLogger) {
    using Command = std::variant<int, std::string>;
    auto [inbox, receiver] = make_channel<Command>();
    auto own = log::module("usb");
    EXPECT_TRUE(send_logged(inbox, std::string("x"), *own, "ReadEvents (CDC)"));
    auto received = receiver.try_recv();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(std::get<std::string>(*received), "x");
    EXPECT_TRUE(logged.messages().empty());

    { auto gone = std::move(receiver); }
    EXPECT_FALSE(send_logged(inbox, 7, *own, "ReadEvents (CDC)"));
    EXPECT_FALSE(send_logged(inbox, 8, *log::module(""), "UpdateAlias (potwierdzony)"));
    EXPECT_EQ(logged.messages(),
              (std::vector<std::string>{
                  "Błąd wysyłania ReadEvents (CDC): sending on a closed channel",
                  "Błąd wysyłania UpdateAlias (potwierdzony): sending on a closed channel"}));
    ASSERT_EQ(loggers().size(), 2u);
    EXPECT_EQ(levels()[0], spdlog::level::err);
    EXPECT_NE(loggers()[0], loggers()[1]);
    EXPECT_EQ(loggers()[1], "velmorandi_quintarok");
}

}  // namespace
}  // namespace zud::app
