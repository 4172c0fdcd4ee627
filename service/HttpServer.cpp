/*
 * Serves HTTP on a loopback socket from one background thread. The constructor opens the socket,
 * learns its port and starts serve(), which accepts a connection, hands it to answer() and closes
 * it before taking the next. answer() records the request target under the mutex and calls the
 * handler, which writes its reply with sendReply() or sendBytes(). The atomic stop flag is how the
 * destructor reaches both the accept loop and a handler that pauses.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// No child started by a test may inherit the server's sockets, and a client gone
// away must not end the test with SIGPIPE.
#ifdef __linux__
const int noSignal = MSG_NOSIGNAL;
int openSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
int acceptConnection(int listening) { return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }
#else
const int noSignal = 0;
int keepFromChildren(int descriptor) {
    if (descriptor >= 0) {
        fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        int on = 1;
        setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    }
    return descriptor;
}
int openSocket() { return keepFromChildren(socket(AF_INET, SOCK_STREAM, 0)); }
int acceptConnection(int listening) {
    return keepFromChildren(accept(listening, nullptr, nullptr));
}
#endif

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The request head, read up to its blank line (or until the client stops sending).
std::string readRequestHead(int connection) {
    std::string head;
    char buffer[4096];
    // The size is checked before each read, so the head may pass 65536 by up to one buffer. Body
    // bytes that arrive with the head stay in the result.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd wait = {connection, POLLIN, 0};
        // The two seconds bound each wait, not the whole head; a silent client would otherwise
        // hold up the only serving thread.
        if (poll(&wait, 1, 2000) <= 0)
            break;
        ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        head.append(buffer, count);
    }
    return head;
}

// The text between the first two spaces: "GET /a HTTP/1.1" has them at 3 and 6, so two characters
// from 4 give "/a". Empty without a space.
std::string targetOf(const std::string& head) {
    size_t start = head.find(' ');
    if (start == std::string::npos)
        return "";
    size_t end = head.find(' ', start + 1);
    return head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

} // namespace

HttpServer::HttpServer(httpHandler_f handler, bool listening) : handler_(std::move(handler)) {
    socket_ = openSocket();
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(socket_, 16);
    socklen_t length = sizeof local;
    // The port was bound as zero, so the system chose one; it is read back here, before the thread
    // starts.
    getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    if (listening)
        thread_ = std::thread(&HttpServer::serve, this);
}

HttpServer::~HttpServer() {
    stopping_ = true;
    // Joined before the socket is closed, since serve() still polls it.
    if (thread_.joinable())
        thread_.join();
    close(socket_);
}

std::string HttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::pauseUnlessStopping(int milliseconds) const {
    // Sleeps in steps of 10 ms, so 25 is rounded up to 30.
    for (int waited = 0; waited < milliseconds && !stopping_; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<std::string> HttpServer::targets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
}

void HttpServer::serve() {
    while (!stopping_) {
        pollfd wait = {socket_, POLLIN, 0};
        // The short timeout lets the loop see stopping_ without a client.
        if (poll(&wait, 1, 20) <= 0)
            continue;
        int connection = acceptConnection(socket_);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

void HttpServer::answer(int connection) {
    std::string target = targetOf(readRequestHead(connection));
    {
        // Released before the handler runs, so targets() need not wait for a slow one.
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(target);
    }
    handler_(connection, target);
}

void sendBytes(int connection, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = send(connection, bytes.data() + sent, bytes.size() - sent, noSignal);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        sent += count;
    }
}

// Each extra header must bring its own "\r\n"; the one after them ends the head.
void sendReply(int connection, int status, const std::string& body,
               const std::string& extraHeaders) {
    sendBytes(connection,
              "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
}
