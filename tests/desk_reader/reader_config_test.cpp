// The desk reader's format check and rewrite on a fake configuration interface,
// and the consent of the user, on an injected clock.
#include "desk_reader/reader_config.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fake/fakes.h"

namespace zud::desk_reader {
namespace {

using namespace std::chrono;

// The reader's configuration interface: a status with flags and format, which a
// configuration write sets right unless told otherwise.
struct FakeReader {
    // These defaults are the state the check accepts; the cases below make it wrong by changing
    // either the flags or the format.
    std::uint8_t flags = 0x07;
    std::uint8_t format = 0x00;
    bool write_takes = true;
    bool get_fails = false;
    // How many searches still miss the configuration interface: with 2, the third one finds it.
    int searches_until_found = 0;
    std::vector<std::vector<std::uint8_t>> sent;
};

// Backend and devices refer to the same FakeReader, so a test sees what a device changed and can
// alter the reader after the backend is built. The FakeReader must outlive both.
class FakeReaderBackend : public HidBackend {
public:
    explicit FakeReaderBackend(FakeReader& reader) : reader_(reader) {}
    Result<std::vector<HidDeviceInfo>> enumerate(std::uint16_t vendor,
                                                 std::uint16_t product) override {
        if (vendor != kReaderVendor || product != kReaderProduct) {
            return std::vector<HidDeviceInfo>{};
        }
        // The old value is compared and then lowered: 2 and 1 miss, 0 finds. The count then stays
        // below zero, so later searches find the interface too.
        if (reader_.searches_until_found-- > 0) {
            return std::vector<HidDeviceInfo>{{"/dev/hidraw4", vendor, product, 0}};
        }
        return std::vector<HidDeviceInfo>{{"/dev/hidraw4", vendor, product, 0},
                                          {"/dev/hidraw5", vendor, product, 1}};
    }
    // Defined further down, because it creates a FakeReaderDevice, which is not yet declared here.
    Result<std::unique_ptr<HidDevice>> open(const std::string& path) override;

private:
    FakeReader& reader_;
};

class FakeReaderDevice : public HidDevice {
public:
    explicit FakeReaderDevice(FakeReader& reader) : reader_(reader) {}
    // Plain writes and reads fail, so a check can succeed only through feature reports.
    Result<std::size_t> write(std::span<const std::uint8_t>) override { return fail("no"); }
    Result<std::size_t> read(std::span<std::uint8_t>, milliseconds) override { return fail("no"); }
    Result<std::size_t> send_feature_report(std::span<const std::uint8_t> report) override {
        reader_.sent.emplace_back(report.begin(), report.end());
        const Report write = configuration_write();
        // Only the exact configuration frame repairs the state; a status query is just recorded.
        // When write_takes is false the call still reports success, so the failure shows only when
        // the status is read again.
        if (reader_.write_takes && std::equal(write.begin(), write.end(), report.begin())) {
            reader_.flags = 0x07;
            reader_.format = 0x00;
        }
        return report.size();
    }
    Result<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        if (reader_.get_fails) {
            return fail("Broken pipe");
        }
        // The caller puts the report number in the first byte before the call. For 0x01 just the
        // two status bytes are filled in and the rest of the buffer stays as it was.
        if (buffer[0] == 0x01) {
            buffer[13] = reader_.flags;
            buffer[17] = reader_.format;
        }
        return buffer.size();
    }

private:
    FakeReader& reader_;
};

Result<std::unique_ptr<HidDevice>> FakeReaderBackend::open(const std::string& path) {
    // Opening the other listed path fails, so the code under test has to pick the right interface
    // from the list.
    if (path != "/dev/hidraw5") {
        return fail("not the configuration interface");
    }
    return std::unique_ptr<HidDevice>(std::make_unique<FakeReaderDevice>(reader_));
}

TEST(ReaderReports, TheFramesAsSent) {
    const Report query = status_query();
    // The byte before the closing bb is the XOR of those after aa: 00 ^ 01 ^ 83 = 82.
    EXPECT_EQ(hex_dump(std::span(query).first(14)), "01 00 00 00 00 00 06 00 aa 00 01 83 82 bb");
    const Report write = configuration_write();
    EXPECT_EQ(hex_dump(std::span(write).first(21)),
              "01 00 00 00 00 00 0e 00 aa 00 09 82 07 00 00 00 00 01 00 8d bb");
    // The XOR runs from the byte after aa to the one before the check byte: 09 ^ 82 = 8b, ^ 07 =
    // 8c, ^ 01 = 8d; the zeros change nothing.
    std::uint8_t x = 0;
    for (int i = 9; i <= 18; ++i) {
        x ^= write[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(x, write[19]) << "the check byte of the frame";
}

TEST(ReaderReports, ConnectionIdTexts) {
    EXPECT_EQ(parse_connection_id("-5"), -5);
    EXPECT_EQ(parse_connection_id("+12"), 12);
    EXPECT_EQ(parse_connection_id("9223372036854775807"), INT64_MAX);
    // The whole text must be one number with at most one sign. One above INT64_MAX gives nullopt
    // instead of wrapping round.
    for (const char* bad : {"", "-", "+", "1 2", "12a", "9223372036854775808", "--1"}) {
        EXPECT_EQ(parse_connection_id(bad), std::nullopt) << bad;
    }
}

// Holds a reader 7 still being checked, with no interface path known, and replaces the clock, the
// consent question, the mode switch and the tile post with recorders.
class ReaderCheckTest : public ::testing::Test {
protected:
    ReaderCheckTest() {
        deps_.backend = &backend_;
        // Sleeping moves the clock that now() reads, so a search limited by time reaches its end
        // without a real wait.
        deps_.sleep = [this](milliseconds d) { now_ += d; };
        deps_.now = [this] { return now_; };
        deps_.ask_consent = [this] {
            ++asked_;
            return consent_;
        };
        deps_.set_full_mode = [this](bool full) { modes_.push_back(full); };
        deps_.post_tiles = [this] { tiles_.push_back(reader_tiles(shared_)); };
        shared_.reader = AttachedReader{7, std::nullopt, true, ReaderStatus::Checking};
    }
    FakeReader reader_;
    // Bound to reader_, which is declared before it and so is constructed first.
    FakeReaderBackend backend_{reader_};
    ReaderShared shared_;
    ReaderConfigDeps deps_;
    steady_clock::time_point now_{};
    bool consent_ = true;
    int asked_ = 0;
    std::vector<bool> modes_;
    std::vector<std::vector<ReaderTile>> tiles_;
};

TEST_F(ReaderCheckTest, OutcomesOfTheCheckOfANewReader) {
    struct Case {
        const char* name;
        std::function<void(FakeReader&)> setup;
        bool consent;
        ReaderStatus status;
        bool accept_reads;
        bool full_mode;
        int asked;
    };
    // Consent is asked only when the status was read and is wrong. Reads are refused only for a
    // format that stays wrong; an unreachable reader keeps its reads but ends in light mode.
    const Case cases[] = {
        {"the right format", [](FakeReader&) {}, true, ReaderStatus::FormatOk, true, true, 0},
        {"wrong, rewritten with consent", [](FakeReader& r) { r.format = 0x01; }, true,
         ReaderStatus::FormatOk, true, true, 1},
        {"wrong, consent refused", [](FakeReader& r) { r.flags = 0x03; }, false,
         ReaderStatus::FormatWrong, false, false, 1},
        {"wrong, the rewrite does not take",
         [](FakeReader& r) {
             r.format = 0x01;
             r.write_takes = false;
         },
         true, ReaderStatus::FormatWrong, false, false, 1},
        {"status unreadable", [](FakeReader& r) { r.get_fails = true; }, true,
         ReaderStatus::Unreachable, true, false, 0},
        {"interface found on the third search", [](FakeReader& r) { r.searches_until_found = 2; },
         true, ReaderStatus::FormatOk, true, true, 0},
        {"interface never found", [](FakeReader& r) { r.searches_until_found = 100; }, true,
         ReaderStatus::Unreachable, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the backend's reference still points at the reader of this case.
        reader_ = FakeReader{};
        c.setup(reader_);
        consent_ = c.consent;
        asked_ = 0;
        modes_.clear();
        shared_.reader = AttachedReader{7, std::nullopt, true, ReaderStatus::Checking};
        // The clock runs on from case to case, so the time spent is measured from here.
        const auto started = now_;
        keyboard_reader_connected(shared_, 7, deps_);
        ASSERT_TRUE(shared_.reader);
        EXPECT_EQ(shared_.reader->status, c.status);
        EXPECT_EQ(shared_.reader->accept_reads, c.accept_reads);
        EXPECT_EQ(asked_, c.asked);
        ASSERT_FALSE(modes_.empty());
        // Only the last mode counts; the check may switch modes on its way.
        EXPECT_EQ(modes_.back(), c.full_mode);
        EXPECT_LE(now_ - started, seconds(5) + seconds(3)) << "bounded by the 5 s search";
    }
}

TEST_F(ReaderCheckTest, ARemovedReaderIsLeftAloneAndTheButtonRewrites) {
    shared_.reader.reset();
    keyboard_reader_connected(shared_, 7, deps_);
    EXPECT_TRUE(reader_.sent.empty());

    // The button: only for the attached reader whose interface is known.
    shared_.reader =
        AttachedReader{7, std::string("/dev/hidraw5"), false, ReaderStatus::FormatWrong};
    std::atomic<bool> running{false};
    // "8" is a valid number but not the attached reader; the other texts are not numbers at all.
    for (const char* text : {"", "-", "8", "7x"}) {
        reconfigure_keyboard_reader(shared_, running, text, deps_);
    }
    EXPECT_EQ(asked_, 0);
    running = true;  // a rewrite already runs: this press is ignored
    reconfigure_keyboard_reader(shared_, running, "7", deps_);
    EXPECT_EQ(asked_, 0);
    running = false;
    reader_.format = 0x01;
    // "+7" parses to 7, so it names the attached reader.
    reconfigure_keyboard_reader(shared_, running, "+7", deps_);
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(shared_.reader->status, ReaderStatus::FormatOk);
    EXPECT_TRUE(shared_.reader->accept_reads);
    // The flag is released at the end; left set, it would make every later press be ignored.
    EXPECT_FALSE(running);
    ASSERT_FALSE(tiles_.empty());
    EXPECT_TRUE(tiles_.back()[0].format_ok);
}

TEST(ConsentGate, AnswersTimeOutsAndNewerQuestions) {
    {
        ConsentGate gate;
        // The answer comes from inside the callback that shows the question, before ask() can
        // start waiting, so the gate has to keep it until then.
        EXPECT_TRUE(gate.ask([&] {
            gate.answer(true);
            gate.answer(false);  // only the first answer counts
            return true;
        }));
        // The same gate is asked again: the true given to the first question must not answer this
        // one.
        EXPECT_FALSE(gate.ask([&] {
            gate.answer(false);
            return true;
        }));
    }
    {
        fake::LogCapture log;
        ConsentGate gate;
        EXPECT_FALSE(gate.ask([] { return false; })) << "the question could not be shown";
        EXPECT_TRUE(log.contains(
            "[ERROR] [keyboard_rfid] Nie udało się pokazać popupu konfiguracji czytnika"));
    }
    {
        ConsentGate gate(milliseconds(1));
        EXPECT_FALSE(gate.ask([] { return true; })) << "nobody answers: refused after the time-out";
    }
    {
        // A newer question answers the waiting one false; the answer goes to the newer.
        ConsentGate gate;
        std::promise<void> shown;
        // Starts as true, so the false expected below can come only from the gate.
        bool first = true;
        std::thread older([&] {
            first = gate.ask([&] {
                shown.set_value();
                return true;
            });
        });
        // Waits until the older question is being shown. Without this the two could start in the
        // other order, and the question meant as newer would be the one refused.
        shown.get_future().wait();
        const bool second = gate.ask([&] {
            gate.answer(true);
            return true;
        });
        // The join comes before first is read, since the other thread writes it; it returns only
        // because the newer question released the older one.
        older.join();
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
    }
}

}  // namespace
}  // namespace zud::desk_reader
