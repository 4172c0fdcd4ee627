// A local stand-in for the kit's release service, for the example run and the
// benchmarks: it listens on 127.0.0.1, prints its address on the first line of its
// output and answers every request with the content of the answer file (but
// /download, a page that says what it stands in for), until it is ended. The other modes misbehave
// as real networks do:
//   --silent               takes connections but never answers;
//   --trickle ANSWER_FILE  answers one byte every 100 ms;
//   --silent-name-server   takes name questions on 127.0.0.1:53 (UDP) and answers none.
//
// Usage: korvane_release_service ANSWER_FILE | --silent | --trickle ANSWER_FILE |
//                                --silent-name-server
#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

const char usage[] = "usage: korvane_release_service ANSWER_FILE | --silent | "
                     "--trickle ANSWER_FILE | --silent-name-server\n";

// What the browser shows when the example's dialog sends it to the download page.
const char downloadPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>korvane: the example's "
    "download page</title></head>\n<body><h1>The example's stand-in for the kit's download "
    "page</h1>\n<p>A real build's dialog opens the kit's own download page here; this page is "
    "served by scripts/run-example.sh for a minute after the check.</p></body></html>\n";

bool readAnswer(const char* path, std::string& body) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "korvane_release_service: cannot read %s\n", path);
        return false;
    }
    std::stringstream answer;
    answer << file.rdbuf();
    body = answer.str();
    return true;
}

// One byte every 100 ms, until the answer is out or the client has gone.
void trickle(int connection, const std::string& body) {
    std::string bytes =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (char byte : bytes) {
        if (send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

[[noreturn]] void waitToBeEnded(const std::string& address) {
    printf("%s\n", address.c_str());
    fflush(stdout);
    for (;;)
        pause();
}

int serveNoNames() {
    int server = socket(AF_INET, SOCK_DGRAM, 0);
    if (server >= 0)
        fcntl(server, F_SETFD, FD_CLOEXEC);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        perror("korvane_release_service: 127.0.0.1:53");
        return 1;
    }
    waitToBeEnded("127.0.0.1:53");
}

} // namespace

int main(int argc, char* argv[]) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::string body;
    if (argc == 2 && mode == "--silent-name-server")
        return serveNoNames();
    if (argc == 2 && mode == "--silent") {
        HttpServer server(nullptr, false);
        waitToBeEnded(server.address());
    }
    if (argc == 3 && mode == "--trickle") {
        if (!readAnswer(argv[2], body))
            return 1;
        HttpServer server([&](int connection, const std::string&) { trickle(connection, body); });
        waitToBeEnded(server.address());
    }
    if (argc != 2 || mode.compare(0, 2, "--") == 0) {
        fputs(usage, stderr);
        return 2;
    }
    if (!readAnswer(argv[1], body))
        return 1;
    HttpServer server([&](int connection, const std::string& target) {
        if (target == "/download")
            return sendReply(connection, 200, downloadPage, "Content-Type: text/html\r\n");
        sendReply(connection, 200, body);
    });
    waitToBeEnded(server.address());
}
