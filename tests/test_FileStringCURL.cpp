#include "FileStringCURL.h"
#include "HttpServer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>

// Every option the fetch sets passes through here on its way to libcurl, so that a
// case can see which were set and have libcurl refuse one of them.
namespace {
std::vector<int> optionsSet;
int refusedOption = -1;
} // namespace

#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs" // libcurl's own signature: an enum before ...
#endif
// And so does the question which features the running libcurl has, so that a case
// can take away its name lookup of its own thread.
namespace {
bool lookupsAside = true;
} // namespace

extern "C" curl_version_info_data* curl_version_info(CURLversion stamp) {
    using version_f = curl_version_info_data* (*)(CURLversion);
    static version_f libcurls = reinterpret_cast<version_f>(dlsym(RTLD_NEXT, "curl_version_info"));
    static curl_version_info_data changed;
    curl_version_info_data* running = libcurls(stamp);
    if (lookupsAside || running == nullptr)
        return running;
    changed = *running;
    changed.features &= ~CURL_VERSION_ASYNCHDNS;
    return &changed;
}

// The parentheses round the name keep a curl_easy_setopt macro of curl.h from expanding here, and
// C linkage gives the function the very symbol the fetch calls.
extern "C" CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    using setopt_f = CURLcode (*)(CURL*, CURLoption, ...);
    // RTLD_NEXT finds the definition that comes after this one in the search order; an ordinary
    // lookup could find this function again and recurse without end.
    static setopt_f libcurls = reinterpret_cast<setopt_f>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
    va_list arguments;
    va_start(arguments, option);
    // Reading a long as a pointer relies on both having the same size and being passed alike. An
    // option with another kind of value would need its own branch.
    void* value = va_arg(arguments, void*); // every option the fetch sets takes a long or a pointer
    va_end(arguments);
    // Noted before the refusal is decided, so a refused option is in the list too.
    optionsSet.push_back(option);
    return option == refusedOption ? CURLE_UNKNOWN_OPTION : libcurls(handle, option, value);
}

namespace {

// No proxy of the caller's environment may stand between the tests and 127.0.0.1.
class fetch : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }
};

void pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

TEST_F(fetch, aBodyInManyPiecesArrivesWhole) {
    std::string expected;
    // The answer has no Content-Length, so its end is the closing of the connection. The short
    // pauses help the pieces arrive apart, which makes libcurl deliver the body in several calls.
    HttpServer server([](int connection, const std::string&) {
        sendBytes(connection, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        for (int piece = 0; piece < 50; ++piece) {
            sendBytes(connection, "piece " + std::to_string(piece) + "\n");
            pause(2);
        }
    });
    for (int piece = 0; piece < 50; ++piece)
        expected += "piece " + std::to_string(piece) + "\n";
    // The old content shows that the result is replaced and not appended to.
    std::string result = "old";
    EXPECT_EQ(curlString(server.address() + "/release.php?tag=x", result), CURLE_OK);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/release.php?tag=x"});
}

// Of an answer longer than its first MiB, the whole lines that lie within it are read.
TEST_F(fetch, anEndlessAnswerIsCutAfterItsFirstMebibyte) {
    std::string line = std::string(999, 'x') + "\n";
    std::string piece;
    // Stops at 66 lines, 66000 bytes, so that every piece sent ends with a whole line.
    while (piece.size() < 65536)
        piece += line;
    // Atomic because the handler adds to it while the fetch runs in the test's own thread. Like
    // `piece`, it is declared before the server that uses it and so is destroyed after it.
    std::atomic<size_t> sent{0};
    HttpServer endless([&](int connection, const std::string&) {
        sendBytes(connection, "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n");
        // MSG_NOSIGNAL turns a connection closed by the fetch into a failed send, which ends the
        // loop; without it SIGPIPE would end the test program.
        while (!endless.stopping() &&
               send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) > 0)
            sent += piece.size();
    });
    std::string result = "old";
    EXPECT_EQ(curlString(endless.address() + "/", result), CURLE_OK);
    std::string wholeLines;
    // 1048576 / 1000 leaves 1048 whole lines; the 576 bytes of the next line that were also read
    // are dropped.
    for (size_t k = 0; k < largestAnswer / line.size(); ++k)
        wholeLines += line;
    EXPECT_EQ(result, wholeLines);
    EXPECT_LT(sent, 16 * largestAnswer); // what the socket buffers held, no more
}

// The first MiB is all that is read: once it is in, the fetch ends, whether the
// site then closes, sends more or waits.
TEST_F(fetch, theFirstMebibyteEndsTheFetchWhateverFollows) {
    std::string firstLine = "korvane release 4.2.0\n";
    // Exactly as long as the limit and ending in a line feed: 22 bytes, the filling and one more.
    // No line is cut, so the whole body must come back.
    std::string body = firstLine + std::string(largestAnswer - firstLine.size() - 1, 'x') + "\n";
    for (bool waits : {false, true}) {
        HttpServer site([&](int connection, const std::string&) {
            if (!waits)
                return sendReply(connection, 200, body);
            // Promises 3000000 bytes but sends only the first MiB, so a fetch that waited for the
            // rest would run into its time limit.
            sendBytes(connection, "HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\n\r\n" + body);
            site.pauseUnlessStopping(3000);
        });
        std::string result;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(curlString(site.address() + "/", result), CURLE_OK) << waits;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  0.6) // waiting for more would take the one second of the limit
            << waits;
        EXPECT_EQ(result, body) << waits;
    }
    // The whole MiB is one unfinished line. Dropping it leaves an empty result, which still counts
    // as a successful fetch.
    std::string noLineFeed(largestAnswer, 'x');
    HttpServer cut(
        [&](int connection, const std::string&) { sendReply(connection, 200, noLineFeed); });
    std::string result = "old";
    EXPECT_EQ(curlString(cut.address() + "/", result), CURLE_OK);
    EXPECT_EQ(result, ""); // no whole line within it
}

TEST_F(fetch, anHttpStatusIsNoFailure) {
    struct {
        int status;
        std::string body, headers;
    } cases[] = {
        {200, "", ""},
        {404, "<html>not here</html>", ""},
        {500, "broken", ""},
        {302, "moved elsewhere", "Location: /elsewhere\r\n"},
    };
    for (const auto& c : cases) {
        // /elsewhere has an answer of its own, so a redirect that was followed would show both in
        // the body and as a second request.
        HttpServer server([&](int connection, const std::string& target) {
            if (target == "/elsewhere")
                sendReply(connection, 200, "followed");
            else
                sendReply(connection, c.status, c.body, c.headers);
        });
        std::string result = "old";
        EXPECT_EQ(curlString(server.address() + "/", result), CURLE_OK) << c.status;
        EXPECT_EQ(result, c.body) << c.status;
        EXPECT_EQ(server.targets().size(), 1u) << c.status;
    }
}

TEST_F(fetch, aSlowOrSilentServerTimesOutWithinASecond) {
    HttpServer slow([&](int connection, const std::string&) {
        // Sends 11 of the 100 bytes it promises, so the transfer has begun but cannot complete.
        sendBytes(connection, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
        slow.pauseUnlessStopping(3000);
    });
    HttpServer silent(nullptr, false);
    for (HttpServer* server : {&slow, &silent}) {
        std::string result = "old";
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(curlString(server->address() + "/", result), CURLE_OPERATION_TIMEDOUT);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result, "");
        // What arrived before the timeout stays in the working string, while the caller's result
        // is emptied: a partial body is never handed out as an answer.
        EXPECT_EQ(stringWorkCURL, server == &slow ? "first bytes" : "");
        // The lower bound shows that the fetch did wait for its limit of one second; the upper one
        // leaves some room for a busy machine.
        EXPECT_GE(seconds, 0.9);
        EXPECT_LT(seconds, 1.3);
    }
}

TEST_F(fetch, aRefusedPortFails) {
    int port;
    {
        // Opened only to learn a port number. It is destroyed at the end of the block, so the
        // fetch then meets a port where it no longer listens.
        HttpServer closed(nullptr, false);
        port = closed.port();
    }
    std::string result = "old";
    EXPECT_EQ(curlString("http://127.0.0.1:" + std::to_string(port) + "/", result),
              CURLE_COULDNT_CONNECT);
    EXPECT_EQ(result, "");
}

TEST_F(fetch, aSecondCallHoldsNothingOfTheFirst) {
    HttpServer server([](int connection, const std::string& target) {
        if (target == "/first")
            sendReply(connection, 200, "the first body");
        else if (target == "/second")
            sendReply(connection, 200, "two");
        else
            sendBytes(connection, "garbage that is no HTTP\r\n\r\n");
    });
    std::string result;
    EXPECT_EQ(curlString(server.address() + "/first", result), CURLE_OK);
    EXPECT_EQ(result, "the first body");
    // The second body is shorter than the first, so bytes left over from the first call would show
    // behind "two".
    EXPECT_EQ(curlString(server.address() + "/second", result), CURLE_OK);
    EXPECT_EQ(result, "two");
    // An answer without a status line could pass as an HTTP/0.9 body if libcurl were allowed to
    // accept one; here it has to be an error.
    EXPECT_NE(curlString(server.address() + "/broken", result), CURLE_OK);
    EXPECT_EQ(result, "");
    EXPECT_NE(curlString("not a valid address", result), CURLE_OK);
    EXPECT_EQ(result, "");
}

TEST_F(fetch, onlyTheWebIsFetched) {
    for (const char* address :
         {"file:///etc/hostname", "ftp://127.0.0.1:9/", "telnet://127.0.0.1:9",
          "dict://127.0.0.1:9/", "gopher://127.0.0.1:9/"}) {
        std::string result = "old";
        // The code matters: a scheme that was let through would give another one, such as
        // CURLE_COULDNT_CONNECT for a port where nothing listens.
        EXPECT_EQ(curlString(address, result), CURLE_UNSUPPORTED_PROTOCOL) << address;
        EXPECT_EQ(result, "") << address;
    }
}

// Whatever the libcurl that runs: only the web, for the first request and for
// redirects, in the form that libcurl knows; and an option refused is no fetch.
TEST_F(fetch, everyOptionTheFetchRestsOnMustBeTaken) {
    HttpServer server([](int connection, const std::string&) { sendReply(connection, 200, "x"); });
    std::string result;
    optionsSet.clear();
    ASSERT_EQ(curlString(server.address() + "/", result), CURLE_OK);
    std::vector<int> set = optionsSet;
    auto wasSet = [&](int option) { return std::count(set.begin(), set.end(), option) == 1; };
    bool protocolsByName = curl_version_info(CURLVERSION_NOW)->version_num >= 0x075500;
    for (int option :
         {CURLOPT_URL, CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA, CURLOPT_HEADERFUNCTION,
          CURLOPT_HEADERDATA, CURLOPT_NOSIGNAL, CURLOPT_HTTP09_ALLOWED})
        EXPECT_TRUE(wasSet(option)) << option;
    // The bound is the check's: a time-out of libcurl's own, met during a name lookup,
    // would have libcurl before 7.87.0 wait for the lookup's thread.
    EXPECT_FALSE(wasSet(CURLOPT_TIMEOUT) || wasSet(CURLOPT_TIMEOUT_MS));
    EXPECT_EQ(wasSet(322), curl_version_info(CURLVERSION_NOW)->version_num >= 0x075700);
    EXPECT_EQ(wasSet(10318) && wasSet(10319), protocolsByName); // CURLOPT_(REDIR_)PROTOCOLS_STR
    EXPECT_EQ(wasSet(181) && wasSet(182), !protocolsByName);    // CURLOPT_(REDIR_)PROTOCOLS
    EXPECT_EQ(server.targets().size(), 1u);
    for (int option : set) {
        refusedOption = option;
        result = "old";
        EXPECT_NE(curlString(server.address() + "/", result), CURLE_OK) << option;
        EXPECT_EQ(result, "") << option;
        EXPECT_EQ(server.targets().size(), 1u) << option; // no further request
    }
    refusedOption = -1;
}

// The headers are bounded as the body is, on every libcurl (before 8.3.0 libcurl
// itself keeps every header it is sent, hundreds of MiB of endless ones).
TEST_F(fetch, theHeadersAreReadToABound) {
    std::string filler = "X-Filler: " + std::string(990, 'h') + "\r\n";
    auto headersOf = [&](size_t bytes) {
        std::string headers;
        while (headers.size() + filler.size() <= bytes)
            headers += filler;
        return headers;
    };
    struct {
        size_t bytes;
        bool answered;
    } cases[] = {{0, true}, {largestHeaders - 2048, true}, {largestHeaders + 4096, false}};
    for (const auto& c : cases) {
        HttpServer site([&](int connection, const std::string&) {
            sendReply(connection, 200, "body", headersOf(c.bytes));
        });
        std::string result = "old";
        EXPECT_EQ(curlString(site.address() + "/", result) == CURLE_OK, c.answered) << c.bytes;
        EXPECT_EQ(result, c.answered ? "body" : "") << c.bytes;
    }
    std::atomic<size_t> sent{0};
    HttpServer endless([&](int connection, const std::string&) {
        sendBytes(connection, "HTTP/1.1 200 OK\r\n");
        std::string piece;
        while (piece.size() < 65536)
            piece += filler;
        while (!endless.stopping() &&
               send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) > 0)
            sent += piece.size();
    });
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    std::string result = "old";
    EXPECT_NE(curlString(endless.address() + "/", result), CURLE_OK);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.6);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(result, "");
    EXPECT_LT(sent, 16 * largestAnswer); // what the socket buffers held, no more
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024) << "KiB more at the peak";
}

// A libcurl that would look the name up inside the call that drives it could hold
// the build for as long as a name server takes: it is not asked at all.
TEST_F(fetch, aLibcurlWithoutALookupOfItsOwnThreadIsNotAsked) {
    HttpServer server([](int connection, const std::string&) { sendReply(connection, 200, "x"); });
    std::string result = "old";
    lookupsAside = false;
    EXPECT_NE(curlString(server.address() + "/", result), CURLE_OK);
    lookupsAside = true;
    EXPECT_EQ(result, "");
    EXPECT_TRUE(server.targets().empty());
    EXPECT_EQ(curlString(server.address() + "/", result), CURLE_OK);
    EXPECT_EQ(result, "x");
}

TEST(curl_string_write, appendsEveryByteAndTakesThemAll) {
    stringWorkCURL = "ab";
    char data[] = {'c', '\0', 'd', 'e'};
    EXPECT_EQ(curl_string_write(data, 1, 4, &stringWorkCURL), 4u);
    // Size times count is what matters: 2 * 2 appends the same four bytes as 1 * 4. The zero byte
    // among them must not end the copy.
    EXPECT_EQ(curl_string_write(data, 2, 2, &stringWorkCURL), 4u);
    EXPECT_EQ(stringWorkCURL, std::string("abc\0dec\0de", 10));
}

TEST(curl_string_write, takesNoMoreThanTheFirstMebibyte) {
    stringWorkCURL = std::string(largestAnswer - 2, 'a');
    char data[] = {'b', 'c', 'd', 'e'};
    // There is room for two bytes, so b and c are taken and d and e are not. A return value other
    // than the number of bytes offered makes libcurl end the transfer, and 0 is used for that.
    EXPECT_EQ(curl_string_write(data, 1, 4, &stringWorkCURL), 0u);
    EXPECT_EQ(stringWorkCURL.size(), largestAnswer);
    EXPECT_EQ(stringWorkCURL.substr(largestAnswer - 3), "abc");
    EXPECT_EQ(curl_string_write(data, 1, 1, &stringWorkCURL), 0u);
    EXPECT_EQ(stringWorkCURL.size(), largestAnswer);
    // The bytes that fill the first MiB are taken, and end the transfer too.
    stringWorkCURL = std::string(largestAnswer - 4, 'a');
    EXPECT_EQ(curl_string_write(data, 2, 2, &stringWorkCURL), 0u);
    EXPECT_EQ(stringWorkCURL.size(), largestAnswer);
    // With room for five bytes, four fit and one place is left, so the full count is returned and
    // the transfer goes on.
    stringWorkCURL = std::string(largestAnswer - 5, 'a');
    EXPECT_EQ(curl_string_write(data, 2, 2, &stringWorkCURL), 4u);
}

TEST(curlEscape, keepsUnreservedBytesAndEncodesTheRest) {
    struct {
        // Letters, digits and - . _ ~ stay; other bytes become % and two upper-case hex digits. A
        // blank gives %20, not a plus sign, and % itself gives %25. The work goes byte by byte, so
        // the three bytes of a bullet give three groups.
        std::string value, expected;
    } cases[] = {
        {"", ""},
        {"MSP-EXP432P401R", "MSP-EXP432P401R"},
        {"4.1.0", "4.1.0"},
        {"a_b~c", "a_b~c"},
        {"a b&c#d=e", "a%20b%26c%23d%3De"},
        {"x/y?z+%", "x%2Fy%3Fz%2B%25"},
        {"\xE2\x80\xA2", "%E2%80%A2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(curlEscape(c.value), c.expected) << c.value;
}
