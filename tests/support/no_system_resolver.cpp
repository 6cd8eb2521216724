// The system's resolver kept out of a test binary: no name a test looks up goes out to
// DNS or mDNS. getaddrinfo, defined here, stands in for the C library's in the whole
// process (the binary exports it, so that libcurl, loaded later, binds to it as well):
// a numeric address, or none (a server's own socket), is passed on to the C library,
// which answers it without asking anyone; a name is answered as unknown (EAI_NONAME)
// and remembered, and the binary fails once its tests are done, naming each one. A
// test reaches its simulators through its own map (libcurl's connect-to entries), so
// a name that comes here is one that escaped it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Asked {
    std::mutex mutex;
    std::vector<std::string> names;
};

Asked& asked() {
    static Asked* names = new Asked;  // lives on past every thread that may still ask
    return *names;
}

bool numeric(const char* node) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, node, address) == 1 || ::inet_pton(AF_INET6, node, address) == 1;
}

class NoNameAsked : public ::testing::Environment {
public:
    void TearDown() override {
        std::lock_guard lock(asked().mutex);
        for (const auto& name : asked().names)
            ADD_FAILURE() << "the system's resolver was asked for '" << name
                          << "': a name the test looks up must go through its own map";
    }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new NoNameAsked);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** found) {
    if (node == nullptr || numeric(node)) {
        using Function =
            int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
        static const auto real = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "getaddrinfo"));
        return real != nullptr ? real(node, service, hints, found) : EAI_FAIL;
    }
    {
        std::lock_guard lock(asked().mutex);
        asked().names.emplace_back(node);
    }
    std::fprintf(stderr, "no_system_resolver: '%s' asked of the system's resolver\n", node);
    return EAI_NONAME;
}
