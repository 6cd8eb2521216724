// Copying the SD-card file: frames, failures, and never a replaced or partial file.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/durable_file.h"
#include "support/files.h"
#include "usb/frame.h"
#include "usb/sd_csv.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using sim::FaultAction;
using test::fault;

// Copies the terminal's CSV file with save_device_csv and checks both ends: the requests the model
// received and the files left in the folder. A copy opens the file (C0), reads it in pieces of at
// most 62 bytes (C1) and closes it (C2), while the data goes to a temporary name that is renamed
// at the end without replacing anything. A file layer that creates the destination just before
// that rename plays the part of a competing writer. The request log lives in the model, so the
// table test clears it before each run.
class SdCsvTest : public test::PtyFixture {
protected:
    // "C1@offset+n" for every read, "C0" and "C2" as they were sent.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& q : model_.requests()) {
            if (q[0] == 0xC1) {
                // The offset is a little-endian 32-bit number in bytes 5 to 8 and the length is
                // byte 9: 3E 00 00 00 3E reads as "C1@62+62".
                out.push_back("C1@" + std::to_string(le32(std::span(q).subspan(5, 4))) + "+" +
                              std::to_string(q[9]));
            } else if (q[0] == 0xC0 || q[0] == 0xC2) {
                out.push_back(q[0] == 0xC0 ? "C0" : "C2");
            }
        }
        return out;
    }
    std::filesystem::path dest() { return dir() / "zdarzenia.csv"; }
    // Looks for both names, since an interrupted copy could leave either the finished file or the
    // temporary one.
    bool no_files() {
        return !std::filesystem::exists(dest()) && !std::filesystem::exists(csv_temp_path(dest()));
    }
};

TEST_F(SdCsvTest, CopiesInFramesOf62Bytes) {
    std::string csv(130, 'x');
    // The 26-letter cycle does not divide 62, so the three reads start at different letters (a, k
    // and u). A piece repeated or written out of order would change the file.
    for (std::size_t i = 0; i < csv.size(); ++i) {
        csv[i] = static_cast<char>('a' + i % 26);
    }
    model_.set_csv(csv);
    auto n = save_device_csv(link(), dest());
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 130u);
    // 130 = 62 + 62 + 6: the last read asks only for what remains.
    EXPECT_EQ(sent(), (std::vector<std::string>{"C0", "C1@0+62", "C1@62+62", "C1@124+6", "C2"}));
    EXPECT_EQ(test::read_file(dest()), csv);
    EXPECT_FALSE(std::filesystem::exists(csv_temp_path(dest())));
    EXPECT_FALSE(model_.csv_open());
}

TEST_F(SdCsvTest, AnEmptyFileIsOpenedAndClosedOnly) {
    // An empty file is a success: no read is sent, yet an empty destination is still created.
    model_.set_csv(std::string());
    auto n = save_device_csv(link(), dest());
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 0u);
    EXPECT_EQ(sent(), (std::vector<std::string>{"C0", "C2"}));
    EXPECT_TRUE(std::filesystem::exists(dest()));
}

TEST_F(SdCsvTest, Failures) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        std::uint32_t handle;
        std::string error;
        std::vector<std::string> sent;
    };
    // A C2 is expected only where the open gave a usable handle: handle 0 and a refused open end
    // after C0, while the oversized file is still closed. Setting byte 4 of the open reply to 0x80
    // raises the size to 2^31 or more. A refused close fails the copy although all 100 bytes (62 +
    // 38) arrived, and no file may stay behind.
    std::vector<Case> cases = {
        {"short read",
         {fault("C1", FaultAction::WrongEcho, 0, 1)},
         7,
         "Błąd lub niepełny odczyt CSV przy bajcie 0",
         {"C0", "C1@0+62", "C2"}},
        {"handle 0", {}, 0, "Nieprawidłowy opis pliku CSV", {"C0"}},
        {"open refused",
         {fault("C0", FaultAction::Status, 0xF1)},
         7,
         "Rejestrator nie udostępnił pliku CSV",
         {"C0"}},
        {"size of 2^31",
         {fault("C0", FaultAction::Patch, 4, -1, 0x80)},
         7,
         "Nieprawidłowy opis pliku CSV",
         {"C0", "C2"}},
        {"close refused",
         {fault("C2", FaultAction::Status, 0xF1)},
         7,
         "Rejestrator nie zamknął odczytu CSV",
         {"C0", "C1@0+62", "C1@62+38", "C2"}},
        {"no reply to a read",
         {fault("C1", FaultAction::NoReply)},
         7,
         "Brak odpowiedzi urządzenia (timeout)",
         {"C0", "C1@0+62", "C2"}},
    };
    for (const auto& c : cases) {
        // The model is shared by all cases, so faults and requests of the previous one must go
        // before the next starts.
        model_.clear_faults();
        for (const auto& f : c.faults) {
            model_.add_fault(f);
        }
        model_.set_csv(std::string(100, 'z'), c.handle);
        model_.clear_requests();
        auto n = save_device_csv(link(), dest());
        ASSERT_FALSE(n) << c.name;
        EXPECT_EQ(n.error(), c.error) << c.name;
        EXPECT_EQ(sent(), c.sent) << c.name;
        EXPECT_TRUE(no_files()) << c.name;
    }
}

// The Linux calls, but the destination appears just before the rename; where
// `can_refuse` is false the file system cannot rename without replacing.
class AppearingTarget : public FileLayer {
public:
    AppearingTarget(std::filesystem::path target, bool can_refuse)
        : target_(std::move(target)), can_refuse_(can_refuse) {}
    int create_new(const fs::path& p, int& fd) override { return real().create_new(p, fd); }
    int open_existing(const fs::path& p, int& fd) override { return real().open_existing(p, fd); }
    int write(int fd, std::string_view b, std::size_t& n) override {
        return real().write(fd, b, n);
    }
    int sync(int fd) override { return real().sync(fd); }
    int close(int fd) override { return real().close(fd); }
    int rename(const fs::path& a, const fs::path& b) override { return real().rename(a, b); }
    // The file is written here, at the last moment, so that a check for an existing destination
    // made earlier in the copy has already passed. EINVAL is what Linux reports when a file system
    // does not support renaming without replacing.
    int rename_no_replace(const fs::path& a, const fs::path& b) override {
        test::write_file(target_, "ktos byl pierwszy");
        return can_refuse_ ? real().rename_no_replace(a, b) : EINVAL;
    }
    int link(const fs::path& a, const fs::path& b) override { return real().link(a, b); }
    int unlink(const fs::path& p) override { return real().unlink(p); }
    int sync_folder(const fs::path& f) override { return real().sync_folder(f); }

private:
    static FileLayer& real() { return linux_file_layer(); }
    std::filesystem::path target_;
    bool can_refuse_;
};

TEST_F(SdCsvTest, AnExistingFileIsNeverReplaced) {
    // Both names are taken, but the destination alone decides: the copy is refused before anything
    // is sent to the terminal.
    test::write_file(dest(), "stare");
    test::write_file(csv_temp_path(dest()), "po poprzedniej probie");
    model_.set_csv(std::string(10, 'n'));
    auto n = save_device_csv(link(), dest());
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "Plik docelowy już istnieje");
    EXPECT_TRUE(model_.requests().empty()) << "nothing is sent";
    EXPECT_EQ(test::read_file(dest()), "stare");

    // A destination that appears while the copy runs is refused at the rename,
    // with or without a file system that can rename without replacing.
    for (bool can_refuse : {true, false}) {
        // Removes the file left by the previous step; otherwise the early check would refuse the
        // copy and the rename would not be reached.
        std::filesystem::remove(dest());
        AppearingTarget layer(dest(), can_refuse);
        // Declared after the layer, so it is destroyed first and the layer outlives its use.
        ScopedFileLayer scope(layer);
        auto raced = save_device_csv(link(), dest());
        ASSERT_FALSE(raced) << can_refuse;
        EXPECT_EQ(raced.error(), "Plik docelowy już istnieje") << can_refuse;
        // The other writer's text must survive, and the copy must still clean up its own temporary
        // file.
        EXPECT_EQ(test::read_file(dest()), "ktos byl pierwszy") << can_refuse;
        EXPECT_FALSE(std::filesystem::exists(csv_temp_path(dest()))) << can_refuse;
    }

    // The replaced file layer is out of scope by now. A leftover temporary file alone does not
    // block a copy, unlike an existing destination.
    std::filesystem::remove(dest());
    test::write_file(csv_temp_path(dest()), "po poprzedniej probie");
    auto ok = save_device_csv(link(), dest());
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(test::read_file(dest()), std::string(10, 'n'))
        << "an old temporary file is overwritten";
}

TEST(SdCsvNames, TemporaryName) {
    EXPECT_EQ(csv_temp_path("/a/b/zdarzenia.csv"), "/a/b/zdarzenia.csv.part");
    // The extension is swapped for .csv.part, or added if there is none, so names that differ only
    // in extension share one temporary file.
    EXPECT_EQ(csv_temp_path("/a/b/zdarzenia.txt"), "/a/b/zdarzenia.csv.part");
    EXPECT_EQ(csv_temp_path("/a/b/zdarzenia"), "/a/b/zdarzenia.csv.part");
}

}  // namespace
}  // namespace zud::usb
