/*
 * Serves one fixed body over HTTPS on loopback, and makes a proxy handler that tunnels to local
 * ports. The constructor makes a key and certificate, writes the certificate out for clients to
 * trust, opens the socket and starts a thread; that thread runs serve, which hands connections one
 * at a time to answer until the destructor sets stopping_. The proxy side is separate: it copies
 * bytes both ways without decrypting them. Waiting loops poll for 20 ms at a time, so that they
 * notice a stop soon.
 */
#include "TlsServer.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

int listenOnLoopback(int& port) {
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listening, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(listening, 16);
    // The address was bound with port 0, so the system chose a free port, and getsockname tells
    // which. As the socket already listens, a client may connect before the thread first accepts.
    socklen_t length = sizeof local;
    getsockname(listening, reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
    return listening;
}

bool addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    // The certificate stands as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether it was added or not;
    // freeing null does nothing.
    X509_EXTENSION_free(extension);
    return added;
}

// A self-signed certificate for 127.0.0.1, valid from an hour ago for a day.
X509* makeCertificate(EVP_PKEY* key) {
    X509* certificate = X509_new();
    // Versions count from zero: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    // A client that connects by address matches it against the IP entry; the DNS entry serves
    // those that use the name localhost.
    addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Signed last, because the signature covers every field set above. The caller owns the result.
    X509_sign(certificate, key, EVP_sha256());
    return certificate;
}

void writeBundle(X509* certificate, const std::string& bundle) {
    FILE* file = fopen(bundle.c_str(), "w");
    if (file == nullptr)
        return;
    PEM_write_X509(file, certificate);
    fclose(file);
}

std::string readRequestHead(SSL* tls) {
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, as the blank line may be split between two reads. The
    // limit is checked before a read, so a head can reach 65535 + 4096 bytes. When the client
    // stops early, what came so far is returned, perhaps nothing.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        int count = SSL_read(tls, buffer, sizeof buffer);
        if (count <= 0)
            break;
        head.append(buffer, count);
    }
    return head;
}

int connectTo(const std::string& target) {
    size_t colon = target.rfind(':');
    if (colon == std::string::npos)
        return -1;
    sockaddr_in remote = {};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
    int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(connection, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

// Copies what either side sends to the other until one of them closes.
void relay(int one, int other, const HttpServer& proxy) {
    char buffer[16384];
    while (!proxy.stopping()) {
        pollfd waits[2] = {{one, POLLIN, 0}, {other, POLLIN, 0}};
        if (poll(waits, 2, 20) <= 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            // A hang-up or error shows here too, though only POLLIN was asked for; recv then gives
            // 0 or less and ends the relay for both directions.
            if (waits[side].revents == 0)
                continue;
            ssize_t count = recv(waits[side].fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            sendBytes(waits[1 - side].fd, std::string(buffer, count));
        }
    }
}

} // namespace

TlsServer::TlsServer(std::string body, const std::string& bundle) : body_(std::move(body)) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = makeCertificate(key);
    writeBundle(certificate, bundle);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds references of its own to both, so these can go.
    X509_free(certificate);
    EVP_PKEY_free(key);
    context_ = context;
    socket_ = listenOnLoopback(port_);
    // Started last, since serve uses the socket and the context at once.
    thread_ = std::thread(&TlsServer::serve, this);
}

TlsServer::~TlsServer() {
    stopping_ = true;
    // The thread must have ended before the socket is closed and the context freed, as it uses
    // both. A connection in hand is finished first.
    thread_.join();
    close(socket_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string TlsServer::address() const { return "https://127.0.0.1:" + std::to_string(port_); }

void TlsServer::serve() {
    while (!stopping_) {
        pollfd wait = {socket_, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0)
            continue;
        int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

void TlsServer::answer(int connection) {
    timeval patience = {2, 0}; // a client that stops sending never holds the server
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // Freed on every way out. SSL_set_fd does not hand over the descriptor, so serve still closes
    // it.
    std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(static_cast<SSL_CTX*>(context_)),
                                                  SSL_free);
    SSL_set_fd(tls.get(), connection);
    // Any request gets the same reply: its method and path are not looked at.
    if (SSL_accept(tls.get()) != 1 || readRequestHead(tls.get()).empty())
        return;
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                        "\r\nConnection: close\r\n\r\n" + body_;
    // Counts replies written, not connections: a failed handshake or an empty request leaves the
    // number as it was.
    if (SSL_write(tls.get(), reply.data(), static_cast<int>(reply.size())) > 0)
        ++answered_;
    SSL_shutdown(tls.get());
}

// The handler keeps a reference to the proxy, which must outlive it.
httpHandler_f connectProxy(const HttpServer& proxy, int answerAfterMilliseconds) {
    return [&proxy, answerAfterMilliseconds](int connection, const std::string& target) {
        proxy.pauseUnlessStopping(answerAfterMilliseconds);
        int onward = connectTo(target);
        // Reached for a target without a colon or a port nobody listens on; the length of 0 tells
        // the client that no body follows.
        if (onward < 0)
            return sendBytes(connection, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        sendBytes(connection, "HTTP/1.1 200 Connection established\r\n\r\n");
        relay(connection, onward, proxy);
        close(onward);
    };
}
