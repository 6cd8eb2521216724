/*
 * Runs a loopback TLS server whose answers a test scripts, with the certificates it needs.
 * generate_test_certificates() makes PEM texts; the constructor loads the server's pair, binds a
 * port and starts serve() on its own thread. serve() starts one connection() thread for each
 * accepted socket, and that thread calls answer() until it returns false. The test's thread and
 * the connection threads share handler_, requests_ and open_fds_ under mutex_. On destruction the
 * accepting thread ends first, then the open sockets are shut down and their threads joined.
 */
#include "sim/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace zud::sim {
namespace {

// OpenSSL objects have their own release functions, so these deleters let Key and Cert free them
// on every path, including when a later step throws.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Key make_key() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        throw std::runtime_error("EC key generation failed");
    }
    return key;
}

// Builds one extension from OpenSSL's textual syntax and appends it to cert. The context names
// both certificates because some values are computed from them: "hash" reads the subject's public
// key and "keyid:always" reads the issuer's key identifier.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
        throw std::runtime_error("certificate extension failed");
    }
    // X509_add_ext stores a copy, so the local extension still has to be freed; -1 appends it at
    // the end.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With a null issuer and issuer_key the certificate is self-signed. The order matters: the public
// key and subject go in before the extensions and the issuer name that are derived from them, and
// signing comes last because the signature covers everything set before it.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
               long serial, bool is_ca) {
    Cert cert(X509_new());
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity starts an hour in the past, so a clock slightly behind still accepts the
    // certificate, and ends 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    // This pointer belongs to the certificate, so adding the entry changes the subject in place
    // and nothing is freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (is_ca) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The server certificate's authority key identifier is taken from this one, so the CA must
        // carry it before it signs anything.
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host they connect to against these names; base_url() uses the IP
        // address, which needs the IP entry.
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
        throw std::runtime_error("certificate signing failed");
    }
    return cert;
}

std::string cert_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the text must be copied out before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
}

std::string key_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase are given, so the key is written unencrypted and can be read
    // back without a prompt.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
}

// The BIO reads straight from text without copying it, so text must stay alive during the call.
// The result is null when parsing fails; otherwise the caller owns it.
template <class T, class F>
T* read_pem(const std::string& text, F reader) {
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    T* value = reader(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return value;
}

// Sends everything or returns false at the first failed write. Empty input returns true without
// calling SSL_write, whose behaviour for zero bytes is undefined.
bool write_all(SSL* ssl, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // SSL_write takes an int length, so each call is limited to 1 MiB: a body of 2.5 MiB goes
        // out as 1, 1 and 0.5 MiB.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        const int n = SSL_write(ssl, bytes.data() + done, chunk);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

// The CA's private key is dropped on return, so no further certificate can be signed by this CA.
// The two serial numbers differ because an issuer must not use one twice.
TestCertificates generate_test_certificates() {
    Key ca_key = make_key();
    Cert ca = make_cert(ca_key.get(), "Velmorandi test CA", nullptr, nullptr, 1, true);
    Key server_key = make_key();
    Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2, false);
    return TestCertificates{cert_pem(ca.get()), cert_pem(server.get()), key_pem(server_key.get())};
}

RawResponse serve_bytes(const std::string& body, const SeenRequest& request, bool honour_ranges) {
    RawResponse response;
    if (honour_ranges && request.range && request.range->starts_with("bytes=")) {
        const std::string spec = request.range->substr(6);
        const auto dash = spec.find('-');
        const std::uint64_t first = std::stoull(spec.substr(0, dash));
        std::uint64_t last = std::stoull(spec.substr(dash + 1));
        // An empty body always ends here for a range request, which also keeps body.size() - 1
        // below from wrapping around.
        if (first >= body.size()) {
            response.status = 416;
            return response;
        }
        // The end is inclusive and cut to the body: for 10 bytes, "bytes=4-99" gives last = 9,
        // "bytes 4-9/10" and 9 - 4 + 1 = 6 bytes.
        last = std::min<std::uint64_t>(last, body.size() - 1);
        response.status = 206;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                           std::to_string(last) + "/" +
                                                           std::to_string(body.size()));
        response.body = body.substr(first, last - first + 1);
        return response;
    }
    response.body = body;
    return response;
}

// The thread starts as the last step because serve() uses listen_fd_ and the connections it starts
// use context_.
HttpsTestServer::HttpsTestServer(const TestCertificates& certificates) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that stops reading must not end the test
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    context_ = ctx;
    X509* cert = read_pem<X509>(certificates.cert_pem, PEM_read_bio_X509);
    EVP_PKEY* key = read_pem<EVP_PKEY>(certificates.key_pem, PEM_read_bio_PrivateKey);
    if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key) != 1) {
        throw std::runtime_error("test server certificate refused");
    }
    // The context holds its own references to both objects, so the local ones are released here.
    X509_free(cert);
    EVP_PKEY_free(key);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so parallel test runs don't collide; getsockname
    // below reads the choice back.
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        throw std::runtime_error("test server cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// Once the accepting thread is joined, connections_ and open_fds_ can gain no entries. Shutting
// down the sockets then wakes threads blocked in SSL_read. They are joined without mutex_ held,
// since connection() needs it to finish.
HttpsTestServer::~HttpsTestServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) {
        thread_.join();
    }
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto& t : connections_) {
        t.join();
    }
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string HttpsTestServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void HttpsTestServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Returns a copy, so the caller can inspect it while connection threads go on appending.
std::vector<SeenRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpsTestServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void HttpsTestServer::serve() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 200 ms limit makes the loop look at stopping_ regularly even when no client
        // connects.
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // The descriptor is registered before its thread starts, so that thread's erase always
        // finds it.
        open_fds_.insert(fd);
        connections_.emplace_back([this, fd] { connection(fd); });
    }
}

// Owns fd from the handshake to the close. pending lives across calls to answer(), because one
// read may bring the start of the next request too.
void HttpsTestServer::connection(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    // A client that sends nothing for 10 seconds makes the read fail, which ends the connection
    // and its thread.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int on = 1;  // an answer's head and body go out at once on a kept connection
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (SSL_accept(ssl) == 1) {
        std::string pending;
        while (!stopping_ && answer(ssl, pending)) {
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    // Erasing and closing under one lock keeps the destructor from shutting down a descriptor
    // number that has been closed and reused.
    std::lock_guard lock(mutex_);
    open_fds_.erase(fd);
    ::close(fd);
}

bool HttpsTestServer::answer(void* ssl_handle, std::string& pending) {
    SSL* ssl = static_cast<SSL*>(ssl_handle);
    char buffer[4096];
    while (pending.find("\r\n\r\n") == std::string::npos) {
        // Bounds the memory that a request head without an end can take.
        if (pending.size() > 65536) {
            return false;
        }
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    const auto head_end = pending.find("\r\n\r\n");
    // The head keeps its last line break, so each header line ends in one and the search below
    // always succeeds. For "GET /a HTTP/1.1" and "Range: bytes=0-3", head has 35 characters; pos
    // goes from 17 to 35 and the loop ends.
    const std::string head = pending.substr(0, head_end + 2);
    pending.erase(0, head_end + 4);

    SeenRequest request;
    bool close_asked = false;
    const auto line_end = head.find("\r\n");
    const std::string first_line = head.substr(0, line_end);
    const auto space1 = first_line.find(' ');
    const auto space2 = first_line.find(' ', space1 + 1);
    if (space1 != std::string::npos && space2 != std::string::npos) {
        request.method = first_line.substr(0, space1);
        request.path = first_line.substr(space1 + 1, space2 - space1 - 1);
    }
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
        const auto next = head.find("\r\n", pos);
        const std::string line = head.substr(pos, next - pos);
        pos = next + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // If the value is empty or only spaces, the search gives npos and the erase leaves an
        // empty string.
        value.erase(0, value.find_first_not_of(' '));
        if (strcasecmp(name.c_str(), "Range") == 0) {
            request.range = value;
        } else if (strcasecmp(name.c_str(), "Connection") == 0 &&
                   strcasecmp(value.c_str(), "close") == 0) {
            close_asked = true;
        }
    }
    // The handler is copied under the lock but called outside it, so it may itself call
    // set_handler() or requests(), and a slow one doesn't hold up other connections. The request
    // is recorded first, so a client that has its answer can rely on finding it in requests().
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    RawResponse response;
    if (handler) {
        response = handler(request);
    } else {
        response.status = 404;
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " +
           std::to_string(response.content_length.value_or(response.body.size())) + "\r\n";
    out += close_asked ? "Connection: close\r\n\r\n" : "\r\n";
    if (!write_all(ssl, out)) {
        return false;
    }
    if (response.pause_before_body.count() > 0) {
        std::this_thread::sleep_for(response.pause_before_body);
    }
    // Returning false after "Connection: close" ends the loop in connection(), which then shuts
    // TLS down.
    return write_all(ssl, response.body) && !close_asked;
}

// An existing file is emptied first, so nothing of a longer earlier text remains.
void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace zud::sim
