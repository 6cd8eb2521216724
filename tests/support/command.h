// Output of outside tools (unzip, pdftotext...) the tests use to look into written files.
#pragma once

#include <cstdio>
#include <string>

namespace zud::test {

// What the command line writes to its standard output; build it only from test-controlled paths.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

}  // namespace zud::test
