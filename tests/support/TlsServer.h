// A small HTTPS server on 127.0.0.1 for the tests, with a certificate of its own
// for 127.0.0.1, and a CONNECT proxy that answers late.
#pragma once

#include "HttpServer.h"

#include <atomic>
#include <string>
#include <thread>

class TlsServer {
  public:
    // Answers every request with a 200 and the body, one connection at a time. Its
    // certificate, self-signed, is written to the file bundle (a PEM file).
    TlsServer(std::string body, const std::string& bundle);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string address() const;
    // How many requests were read and answered.
    int answered() const { return answered_; }

  private:
    void serve();
    void answer(int connection);

    std::string body_;
    void* context_ = nullptr; // the server's SSL_CTX
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// A handler for an HttpServer that is a CONNECT proxy: it waits the time given,
// then answers the CONNECT and relays bytes both ways to the target it names (on
// 127.0.0.1) until either side is done or the server stops.
httpHandler_f connectProxy(const HttpServer& proxy, int answerAfterMilliseconds);
