#include "platform/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zud {
namespace {

TEST(Channel, DeliversInOrderFromManySendersAndClosesWhenAllAreGone) {
    auto [sender, receiver] = make_channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([s = sender, t] {
            for (int i = 0; i < 1000; ++i) {
                ASSERT_TRUE(s.send(t * 1000 + i));
            }
        });
    }
    sender = Sender<int>();  // drop the original; only the thread copies remain
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto value = receiver.recv()) {
        int t = *value / 1000;
        EXPECT_GT(*value % 1000, last[t]) << "per-sender order lost";
        last[t] = *value % 1000;
        ++count;
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(count, 4000);
}

TEST(Channel, TimeoutIsToldApartFromClosed) {
    auto [sender, receiver] = make_channel<std::string>();
    RecvStatus status{};
    EXPECT_FALSE(receiver.recv_timeout(std::chrono::milliseconds(1), &status));
    EXPECT_EQ(status, RecvStatus::Timeout);

    sender.send("x");
    auto value = receiver.recv_timeout(std::chrono::milliseconds(1), &status);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "x");
    EXPECT_EQ(status, RecvStatus::Value);

    sender.send("queued before close");
    sender = Sender<std::string>();
    // Values queued before the last sender left are still delivered.
    EXPECT_EQ(receiver.recv().value_or(""), "queued before close");
    EXPECT_FALSE(receiver.recv_timeout(std::chrono::milliseconds(1), &status));
    EXPECT_EQ(status, RecvStatus::Closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_TRUE(sender.send(1));
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(2));
    EXPECT_FALSE(Sender<int>().send(3));
}

// A sender learns its value's number and how many values were taken: what is left
// before its value, whichever way the receiver takes them.
TEST(Channel, NumbersTheValuesSentAndCountsThoseTaken) {
    auto [sender, receiver] = make_channel<int>();
    Sender<int> other = sender;
    std::uint64_t number = 0;
    ASSERT_TRUE(other.send(10, &number));
    EXPECT_EQ(number, 1u);
    ASSERT_TRUE(sender.send(11));
    ASSERT_TRUE(sender.send(12, &number));
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(sender.taken(), 0u);
    EXPECT_EQ(receiver.recv().value_or(0), 10);
    EXPECT_EQ(receiver.try_recv().value_or(0), 11);
    EXPECT_EQ(other.taken(), 2u);
    EXPECT_EQ(receiver.recv_timeout(std::chrono::milliseconds(0)).value_or(0), 12);
    EXPECT_EQ(sender.taken(), 3u);
    EXPECT_FALSE(receiver.try_recv());  // nothing to take counts nothing
    EXPECT_EQ(sender.taken(), 3u);
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(13, &number));
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(Sender<int>().taken(), 0u);
}

TEST(Channel, DroppingQueuedSendersOfTheSameChannelDoesNotDeadlock) {
    auto [sender, receiver] = make_channel<Sender<int>>();
    auto [inner, inner_rx] = make_channel<int>();
    sender.send(inner);
    // The queued value holds a sender; the receiver must release it without holding its lock.
    { auto gone = std::move(receiver); }
    inner = Sender<int>();
    RecvStatus status{};
    inner_rx.try_recv(&status);
    EXPECT_EQ(status, RecvStatus::Closed);
}

}  // namespace
}  // namespace zud
