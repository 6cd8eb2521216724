// Runnable by hand: <build>/bin/update_server --root DIR --ca-out FILE serves the files
// under DIR over https on 127.0.0.1 (ranges honoured), writes the CA that signed its
// certificate to FILE, prints its base URL, then serves until stopped. Start the program
// with ZUD_UPDATE_URL=<url> ZUD_UPDATE_CA_FILE=FILE ZUD_UPDATE_PUBLIC_KEY=<public key>.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "sim/https_server.h"

namespace fs = std::filesystem;

namespace {

// A served file's bytes, read once per version of the file: a download of a large
// file asks for it range by range, and reading the whole file for each range made a
// sanitizer build's download of its own program outlast the test's patience.
class FileCache {
public:
    std::shared_ptr<const std::string> bytes_of(const fs::path& path) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        const auto changed = fs::last_write_time(path, ec);
        const std::lock_guard lock(mutex_);
        auto& entry = files_[path];
        if (!entry.read || entry.size != size || entry.changed != changed) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            entry = {true, size, changed, std::make_shared<const std::string>(bytes.str())};
        }
        return entry.bytes;
    }

private:
    struct Entry {
        bool read = false;
        std::uintmax_t size = 0;
        fs::file_time_type changed;
        std::shared_ptr<const std::string> bytes;
    };
    std::mutex mutex_;
    std::map<fs::path, Entry> files_;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path root;
    fs::path ca_out;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--root") == 0) {
            root = argv[i + 1];
        } else if (std::strcmp(argv[i], "--ca-out") == 0) {
            ca_out = argv[i + 1];
        }
    }
    if (root.empty() || ca_out.empty()) {
        std::fprintf(stderr, "usage: update_server --root DIR --ca-out FILE\n");
        return 2;
    }
    root = fs::weakly_canonical(root);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const auto certificates = zud::sim::generate_test_certificates();
    zud::sim::write_text_file(ca_out, certificates.ca_pem);
    zud::sim::HttpsTestServer server(certificates);
    auto files = std::make_shared<FileCache>();
    server.set_handler([root, files](const zud::sim::SeenRequest& request) {
        zud::sim::RawResponse missing;
        missing.status = 404;
        const fs::path path = fs::weakly_canonical(root / request.path.substr(1));
        const auto relative = path.lexically_relative(root);
        if (request.path.empty() || relative.empty() || *relative.begin() == ".." ||
            !fs::is_regular_file(path)) {
            return missing;
        }
        const auto bytes = files->bytes_of(path);
        std::printf("%s %s%s\n", request.method.c_str(), request.path.c_str(),
                    request.range ? (" " + *request.range).c_str() : "");
        std::fflush(stdout);
        return zud::sim::serve_bytes(*bytes, request);
    });
    std::printf("%s\n", server.base_url().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
