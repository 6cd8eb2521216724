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
        // As a database browser does, the shell waits for a lock a moment held by the
        // program (a read of the database thread while the shell commits) instead of
        // failing at once: on a loaded machine such a read may take a while.
        send(".timeout 30000");
    }
    ~SqliteShell() { finish(); }
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    pid_t pid() const { return pid_; }
    void send(const std::string& statements) {
        const std::string line = statements + "\n";
        ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Waits until the shell has run every statement sent so far: it runs its input in
    // turn, so once the query sent after them has written its answer to a file of its
    // own (".once", closed when the query is done), they are done too. A shell that has
    // taken a lock may still be writing its journal or its -wal under it; a loaded
    // machine may keep it at that for seconds. Up to `limit`.
    bool ran_everything(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const fs::path answer = errors_.parent_path() / ("sqlite3-ran-" + std::to_string(pid_) +
                                                         "-" + std::to_string(++asked_) + ".txt");
        fs::remove(answer);
        send(".once '" + answer.string() + "'\nSELECT 'ran';");
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::ifstream in(answer);
            std::string line;
            if (std::getline(in, line) && line == "ran") {
                in.close();
                fs::remove(answer);
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // Waits until the shell has run every statement sent so far and the table of locks
    // shows it holding `db` as `kind`.
    bool holds(const fs::path& db, db::OtherHolder::Kind kind) {
        if (!ran_everything()) {
            return false;
        }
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
    int asked_ = 0;
};

}  // namespace zud::test
