// A local update server for the tests: HTTPS on 127.0.0.1 with a generated CA, files
// published by path (the manifest signed with a key made for the run), per-path
// answers that can be scripted, and an update thread wired to it.
#pragma once

#include <map>
#include <mutex>

#include "sim/https_server.h"
#include "update/http.h"
#include "update/recording_sink.h"
#include "update/signing_key.h"
#include "update/temp_dir.h"
#include "update/update_worker.h"

namespace zud::update::testing {

class UpdateServer {
public:
    using Answer = std::function<sim::RawResponse(const sim::SeenRequest&, int count)>;

    UpdateServer() : server_(certificates()) {
        ca_file_ = dir_.path() / "ca.pem";
        sim::write_text_file(ca_file_, certificates().ca_pem);
        server_.set_handler([this](const sim::SeenRequest& request) { return answer(request); });
    }

    static const sim::TestCertificates& certificates() {
        static const sim::TestCertificates certs = sim::generate_test_certificates();
        return certs;
    }

    std::string url(const std::string& path) const { return server_.base_url() + path; }
    UpdateSource source() const {
        UpdateSource s;
        s.base_url = server_.base_url();
        s.ca_file = ca_file_.string();
        s.public_key_pem = key_.public_pem();
        return s;
    }
    HttpSettings http() const {
        HttpSettings settings;
        settings.ca_file = ca_file_.string();
        return settings;
    }

    // Serves `body` at `path`, with ranges.
    void publish(const std::string& path, std::string body) {
        on(path, [body = std::move(body)](const sim::SeenRequest& r, int) {
            return sim::serve_bytes(body, r);
        });
    }
    // The manifest and its signature.
    void publish_manifest(const std::string& json) {
        publish("/manifest.json", json);
        publish("/manifest.json.sig", key_.sign(json));
    }
    // A scripted answer; `count` is the number of earlier requests for the path.
    void on(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // The requests for one path, as "path" or "path Range".
    std::vector<std::string> requests(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) {
            if (r.path == path) {
                out.push_back(r.range ? r.path + " " + *r.range : r.path);
            }
        }
        return out;
    }
    std::size_t request_count() const { return server_.requests().size(); }
    const SigningKey& key() const { return key_; }

private:
    sim::RawResponse answer(const sim::SeenRequest& request) {
        Answer answer;
        int count = 0;
        {
            std::lock_guard lock(mutex_);
            auto it = answers_.find(request.path);
            if (it == answers_.end()) {
                sim::RawResponse missing;
                missing.status = 404;
                missing.body = "<html>not found</html>";
                return missing;
            }
            answer = it->second;
            count = counts_[request.path]++;
        }
        return answer(request, count);
    }

    TempDir dir_;
    std::filesystem::path ca_file_;
    SigningKey key_;
    sim::HttpsTestServer server_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> counts_;
};

// A manifest text with one program build and optional extra members.
inline std::string manifest_json(const std::string& version, const std::string& url,
                                 const std::string& body, const std::string& extra = "") {
    return R"({"app":{"version":")" + version + R"(","download_url":")" + url +
           R"(","checksum_sha256":")" + sha256_hex(body) + R"(","file_size_bytes":)" +
           std::to_string(body.size()) + R"(,"release_notes":"Poprawki"})" + extra + "}";
}

inline std::string firmware_json(int version, const std::string& url, const std::string& body) {
    return R"({"version":)" + std::to_string(version) + R"(,"download_url":")" + url +
           R"(","checksum_sha256":")" + sha256_hex(body) + R"(","file_size_bytes":)" +
           std::to_string(body.size()) + R"(,"release_notes":"fw"})";
}

// `n` bytes of a repeating pattern that differs between ranges.
inline std::string pattern_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    }
    return bytes;
}

}  // namespace zud::update::testing
