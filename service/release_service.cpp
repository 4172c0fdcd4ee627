// A local stand-in for the kit's release service, for the example run and the
// benchmarks: it listens on 127.0.0.1, prints its address on the first line of its
// output and answers every request with the content of the answer file, until it
// is ended. With --silent it takes connections but never answers.
//
// Usage: korvane_release_service ANSWER_FILE | --silent
#include "HttpServer.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        fprintf(stderr, "usage: korvane_release_service ANSWER_FILE | --silent\n");
        return 2;
    }
    bool silent = std::string(argv[1]) == "--silent";
    std::stringstream answer;
    if (!silent) {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file) {
            fprintf(stderr, "korvane_release_service: cannot read %s\n", argv[1]);
            return 1;
        }
        answer << file.rdbuf();
    }
    std::string body = answer.str();
    HttpServer server([&](int connection, const std::string&) { sendReply(connection, 200, body); },
                      !silent);
    printf("%s\n", server.address().c_str());
    fflush(stdout);
    for (;;)
        pause();
}
