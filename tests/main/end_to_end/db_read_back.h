// Reading zud.db back after a test has worked the program: the rows a query answers,
// each as its columns joined by '|', in the query's order.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zud::test {

inline std::vector<std::string> stored_rows(const std::filesystem::path& db_path,
                                            const char* query) {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
    // Read while the database thread may be writing: it waits for the write to end.
    db.setBusyTimeout(5000);
    SQLite::Statement q(db, query);
    std::vector<std::string> rows;
    while (q.executeStep()) {
        std::string row;
        for (int column = 0; column < q.getColumnCount(); ++column) {
            if (column > 0)
                row += '|';
            row += q.getColumn(column).getString();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace zud::test
