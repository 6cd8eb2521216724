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
#include <sstream>
#include <string>

#include "sim/https_server.h"

namespace fs = std::filesystem;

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
    server.set_handler([root](const zud::sim::SeenRequest& request) {
        zud::sim::RawResponse missing;
        missing.status = 404;
        const fs::path path = fs::weakly_canonical(root / request.path.substr(1));
        const auto relative = path.lexically_relative(root);
        if (request.path.empty() || relative.empty() || *relative.begin() == ".." ||
            !fs::is_regular_file(path)) {
            return missing;
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::printf("%s %s%s\n", request.method.c_str(), request.path.c_str(),
                    request.range ? (" " + *request.range).c_str() : "");
        std::fflush(stdout);
        return zud::sim::serve_bytes(bytes.str(), request);
    });
    std::printf("%s\n", server.base_url().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
