#include "FileStringCURL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

std::string stringWorkCURL;

size_t curl_string_write(char* data, size_t size, size_t count, void* user) {
    std::string& body = *static_cast<std::string*>(user);
    size_t bytes = size * count;
    size_t room = largestAnswer - std::min(body.size(), largestAnswer);
    try {
        if (body.capacity() < largestAnswer)
            body.reserve(largestAnswer); // room that is never filled costs nothing
        body.append(data, std::min(bytes, room));
    } catch (...) {
        return 0; // libcurl ends the transfer with a write error
    }
    // Taking fewer bytes than given ends the transfer: the rest is never fetched, and
    // once the first MiB is in, nothing that follows is waited for.
    return bytes < room ? bytes : 0;
}

namespace {

using steadyClock = std::chrono::steady_clock;

// The bound of the whole fetch. libcurl is given a little less, so that wherever it
// can keep its own time-out it ends the transfer itself.
constexpr auto fetchBound = std::chrono::milliseconds(1000);
constexpr long transferMilliseconds = 900;

// Options newer than some libcurl a build meets, by libcurl's own numbers, so that
// the headers the build saw decide nothing: which ones are set is asked of the
// libcurl that runs. (The protocols as bits are deprecated since 7.85.0.)
constexpr CURLoption protocolsAsBits = CURLoption(181);           // CURLOPT_PROTOCOLS
constexpr CURLoption redirectProtocolsAsBits = CURLoption(182);   // CURLOPT_REDIR_PROTOCOLS
constexpr CURLoption protocolsByName = CURLoption(10318);         // CURLOPT_PROTOCOLS_STR
constexpr CURLoption redirectProtocolsByName = CURLoption(10319); // CURLOPT_REDIR_PROTOCOLS_STR
constexpr CURLoption quickExit = CURLoption(322);                 // CURLOPT_QUICK_EXIT
constexpr unsigned int protocolsByNameSince = 0x075500;           // 7.85.0
constexpr unsigned int quickExitSince = 0x075700;                 // 7.87.0

bool libcurlIsAtLeast(unsigned int version) {
    const curl_version_info_data* running = curl_version_info(CURLVERSION_NOW);
    return running != nullptr && running->version_num >= version;
}

bool isSet(CURLcode code) { return code == CURLE_OK; }

// The web site is http or https, and so is any address it might send us on to.
bool allowOnlyTheWeb(CURL* handle) {
    if (libcurlIsAtLeast(protocolsByNameSince))
        return isSet(curl_easy_setopt(handle, protocolsByName, "http,https")) &&
               isSet(curl_easy_setopt(handle, redirectProtocolsByName, "http,https"));
    long web = CURLPROTO_HTTP | CURLPROTO_HTTPS;
    return isSet(curl_easy_setopt(handle, protocolsAsBits, web)) &&
           isSet(curl_easy_setopt(handle, redirectProtocolsAsBits, web));
}

// Where libcurl can, a name lookup that outlives the time-out is not waited for.
bool leaveALateLookupBehind(CURL* handle) {
    return !libcurlIsAtLeast(quickExitSince) || isSet(curl_easy_setopt(handle, quickExit, 1L));
}

// Every option that the fetch's safety and bound rest on: one refused, no fetch.
bool setOptions(CURL* handle, const std::string& url, std::string& body) {
    return isSet(curl_easy_setopt(handle, CURLOPT_URL, url.c_str())) &&
           isSet(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, curl_string_write)) &&
           isSet(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body)) &&
           isSet(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, transferMilliseconds)) &&
           // The transfer has a thread of its own: no alarm may cut its name lookup.
           isSet(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L)) &&
           // What is no HTTP answer is no answer, as libcurl has it since 7.66.0.
           isSet(curl_easy_setopt(handle, CURLOPT_HTTP09_ALLOWED, 0L)) && allowOnlyTheWeb(handle) &&
           leaveALateLookupBehind(handle);
}

// One transfer on a thread of its own, which closes the writing end of `ended`
// when libcurl is done with it.
struct transfer_t {
    CURL* handle = nullptr;
    std::string body;
    CURLcode code = CURLE_FAILED_INIT;
    int ended[2] = {-1, -1};
    pthread_t thread{};
};

// A transfer that libcurl did not end within the bound (it waits for a name lookup
// that it cannot stop) is never touched again: it may still be inside libcurl when
// the program ends, and so it is never cleaned up; it is held here, not lost.
transfer_t* transferLeftBehind = nullptr;

void* performTransfer(void* given) {
    transfer_t& transfer = *static_cast<transfer_t*>(given);
    transfer.code = curl_easy_perform(transfer.handle);
    close(transfer.ended[1]);
    return nullptr;
}

bool openEndedPipe(int (&ended)[2]) {
    if (pipe(ended) != 0)
        return false;
    fcntl(ended[0], F_SETFD, FD_CLOEXEC);
    fcntl(ended[1], F_SETFD, FD_CLOEXEC);
    return true;
}

// The transfer's thread takes no signal: every signal stays the main thread's.
bool startTransfer(transfer_t& transfer) {
    if (!openEndedPipe(transfer.ended))
        return false;
    sigset_t all, kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    bool started = pthread_create(&transfer.thread, nullptr, performTransfer, &transfer) == 0;
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (!started) {
        close(transfer.ended[0]);
        close(transfer.ended[1]);
    }
    return started;
}

// True when the transfer's thread was done by the deadline.
bool endedBy(const transfer_t& transfer, steadyClock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steadyClock::now());
        pollfd ended = {transfer.ended[0], POLLIN, 0};
        int ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0)
            return true;
        if ((ready == 0 && left.count() <= 0) || (ready < 0 && errno != EINTR))
            return false;
    }
}

void finish(transfer_t* transfer) {
    curl_easy_cleanup(transfer->handle);
    delete transfer;
}

// The answer's first bytes are all that is read of it, and of those its whole
// lines: a line cut by the limit would read as another line.
CURLcode keepTheWholeLinesOfACutAnswer(CURLcode code, std::string& body) {
    if (code != CURLE_WRITE_ERROR || body.size() != largestAnswer)
        return code;
    size_t lastLineFeed = body.rfind('\n');
    body.resize(lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
    return CURLE_OK;
}

} // namespace

int curlString(std::string url, std::string& result) {
    steadyClock::time_point deadline = steadyClock::now() + fetchBound;
    CURL* handle = curl_easy_init();
    stringWorkCURL.clear();
    result.clear();
    if (handle == nullptr)
        return CURLE_FAILED_INIT;
    transfer_t* transfer = nullptr;
    try {
        transfer = new transfer_t;
    } catch (...) {
        curl_easy_cleanup(handle);
        return CURLE_OUT_OF_MEMORY;
    }
    transfer->handle = handle;
    if (!setOptions(handle, url, transfer->body) || !startTransfer(*transfer)) {
        finish(transfer);
        return CURLE_FAILED_INIT;
    }
    bool ended = endedBy(*transfer, deadline);
    close(transfer->ended[0]);
    if (!ended) {
        pthread_detach(transfer->thread);
        transferLeftBehind = transfer;
        return CURLE_OPERATION_TIMEDOUT;
    }
    pthread_join(transfer->thread, nullptr);
    CURLcode code = keepTheWholeLinesOfACutAnswer(transfer->code, transfer->body);
    stringWorkCURL.swap(transfer->body);
    finish(transfer);
    if (code == CURLE_OK)
        result.swap(stringWorkCURL);
    return code;
}

std::string curlEscape(const std::string& value) {
    // libcurl has not used the handle for escaping for a long time; none is needed.
    char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    if (escaped == nullptr)
        return "";
    std::string result = escaped;
    curl_free(escaped);
    return result;
}
