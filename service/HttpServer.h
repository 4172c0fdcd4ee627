// A small HTTP server on 127.0.0.1 for the tests and the example: it listens on an
// ephemeral port and answers every request through a handler, one connection at a time.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes an answer on the connection; gets the request target ("/release.php?tag=...").
using httpHandler_f = std::function<void(int connection, const std::string& target)>;

class HttpServer {
  public:
    // With listening false the server takes connections into the backlog but never
    // accepts them: a client connects and then waits for ever.
    explicit HttpServer(httpHandler_f handler, bool listening = true);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string address() const;
    // The request targets received so far, in order.
    std::vector<std::string> targets();
    // True while the server is stopping: a slow handler should give up.
    bool stopping() const { return stopping_; }
    // Waits the time given, or less when the server begins to stop.
    void pauseUnlessStopping(int milliseconds) const;

  private:
    void serve();
    void answer(int connection);

    httpHandler_f handler_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::thread thread_;
};

// Writes all bytes, ignoring a peer that has gone.
void sendBytes(int connection, const std::string& bytes);

// A complete answer with a Content-Length header.
void sendReply(int connection, int status, const std::string& body,
               const std::string& extraHeaders = "");
