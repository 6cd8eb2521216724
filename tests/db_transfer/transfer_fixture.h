// A zud.db in a temporary Documents folder with a few employees, tags,
// terminals and events, and helpers that compare whole databases.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "support/files.h"

namespace zud::db::transfer::testing {

namespace fs = std::filesystem;

// Every row of a table in id order, one line per row, every value spelled out.
std::string table_dump(SQLite::Database& db, const std::string& table);
// The four tables of zud.db.
std::string database_dump(SQLite::Database& db);
std::string database_dump(const fs::path& file);

std::string integrity(const fs::path& file);
using zud::test::read_file;
using zud::test::write_file;
bool has_index(SQLite::Database& db, const std::string& name);
std::vector<std::string> folder_entries(const fs::path& folder);

// A second connection in the middle of a read of the file: a writer that needs the file
// to itself finds it locked until release().
class ReadLock {
public:
    explicit ReadLock(const fs::path& file);
    void release();

private:
    SQLite::Database db_;
    SQLite::Statement read_;
};

// Adds `workers` employees (each with one tag) and `events` events spread over
// them on one K716 terminal, in one transaction.
void seed(SQLite::Database& db, int workers, int events);

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Closes and reopens the live connection (as the program would after a restart).
    void reopen();

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    fs::path app_dir;
    fs::path live_path;
    std::unique_ptr<SQLite::Database> live;
};

}  // namespace zud::db::transfer::testing
