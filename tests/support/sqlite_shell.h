// The sqlite3 shell as another program holding a database file (an administrator's
// database browser), a real second process: the tests of another program's hold on zud.db.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "db/other_program.h"

namespace zud::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sqlite3 shell on a database file, fed statements on its standard input; what it
// writes to its standard error is kept in a file.
class SqliteShell {
public:
    SqliteShell(const fs::path& db, const fs::path& errors) : errors_(errors) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(in[0], 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ::execlp("sqlite3", "sqlite3", db.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        in_ = in[1];
    }
    ~SqliteShell() { finish(); }
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    pid_t pid() const { return pid_; }
    void send(const std::string& statements) {
        const std::string line = statements + "\n";
        ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Waits until the table of locks shows the shell holding `db` as `kind`.
    bool holds(const fs::path& db, db::OtherHolder::Kind kind) const {
        for (int i = 0; i < 250; ++i) {
            auto holder = db::other_holder(db);
            if (holder && holder->pid == pid_ && holder->kind == kind) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Ends its input and waits for it: what it wrote to its standard error.
    std::string finish() {
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            exit_status_ = status;
        }
        std::ifstream in(errors_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    int exit_status() const { return exit_status_; }

private:
    fs::path errors_;
    pid_t pid_ = -1;
    int in_ = -1;
    int exit_status_ = -1;
};

}  // namespace zud::test
