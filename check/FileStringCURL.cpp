#include "FileStringCURL.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <poll.h>

std::string stringWorkCURL;
long httpStatusCURL = 0;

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

size_t curl_header_count(char* data, size_t size, size_t count, void* user) {
    (void)data;
    size_t& seen = *static_cast<size_t*>(user);
    size_t bytes = size * count;
    seen += std::min(bytes, largestHeaders + 1);
    return seen <= largestHeaders ? bytes : 0;
}

namespace {

using steadyClock = std::chrono::steady_clock;

// The bound of the whole fetch, kept by the check itself: libcurl is driven through
// its multi interface, a short wait at a time, and never told a time-out of its own,
// since before 7.87.0 ending a transfer during a name lookup joins the lookup's
// thread, which may take half a minute.
constexpr auto fetchBound = std::chrono::milliseconds(1000);
// libcurl is asked again at least this often, whatever it said it waits for: some
// releases wait for a name lookup with no wake-up armed (8.20 for the IPv6 answer).
constexpr auto longestWait = std::chrono::milliseconds(10);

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

const curl_version_info_data* runningLibcurl() { return curl_version_info(CURLVERSION_NOW); }

bool libcurlIsAtLeast(unsigned int version) {
    const curl_version_info_data* running = runningLibcurl();
    return running != nullptr && running->version_num >= version;
}

// Without a resolver of its own thread, libcurl looks a name up inside the call that
// drives it, for as long as the name server takes: no bound could hold.
bool libcurlLooksNamesUpAside() {
    const curl_version_info_data* running = runningLibcurl();
    return running != nullptr && (running->features & CURL_VERSION_ASYNCHDNS) != 0;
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

// Where libcurl can, a name lookup still running when a transfer ends is not waited for.
bool leaveALateLookupBehind(CURL* handle) {
    return !libcurlIsAtLeast(quickExitSince) || isSet(curl_easy_setopt(handle, quickExit, 1L));
}

// One transfer, its handles and what it counts. One that has not ended at the bound
// is never touched again, nor cleaned up: it is held, not lost.
struct transfer_t {
    CURLM* multi = nullptr;
    CURL* handle = nullptr;
    size_t headerBytes = 0;
    transfer_t* earlier = nullptr; // the transfer left behind before this one
};

transfer_t* transfersLeftBehind = nullptr;

// Every option that the fetch's safety and bound rest on: one refused, no fetch.
bool setOptions(transfer_t& transfer, const std::string& url) {
    CURL* handle = transfer.handle;
    return isSet(curl_easy_setopt(handle, CURLOPT_URL, url.c_str())) &&
           isSet(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, curl_string_write)) &&
           isSet(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &stringWorkCURL)) &&
           isSet(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, curl_header_count)) &&
           isSet(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer.headerBytes)) &&
           // libcurl sends itself no signal (an alarm to cut a name lookup short):
           // the program's signals stay the program's.
           isSet(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L)) &&
           // What is no HTTP answer is no answer, as libcurl has it since 7.66.0.
           isSet(curl_easy_setopt(handle, CURLOPT_HTTP09_ALLOWED, 0L)) && allowOnlyTheWeb(handle) &&
           leaveALateLookupBehind(handle);
}

void finish(transfer_t* transfer) {
    if (transfer->multi != nullptr && transfer->handle != nullptr)
        curl_multi_remove_handle(transfer->multi, transfer->handle);
    if (transfer->handle != nullptr)
        curl_easy_cleanup(transfer->handle);
    if (transfer->multi != nullptr)
        curl_multi_cleanup(transfer->multi);
    delete transfer;
}

long millisecondsUntil(steadyClock::time_point moment) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - steadyClock::now());
    return std::max<long>(static_cast<long>(left.count()), 0);
}

// Waits until a socket of the transfer has news, or what libcurl asks for, but never
// past the deadline nor longer than longestWait. Where libcurl has no socket to wait
// on (it returns at once before 7.66.0), or cannot wait, the wait is slept.
void waitForTheTransfer(CURLM* multi, steadyClock::time_point deadline) {
    long wait = millisecondsUntil(std::min(deadline, steadyClock::now() + longestWait));
    long asked = -1;
    if (curl_multi_timeout(multi, &asked) == CURLM_OK && asked >= 0)
        wait = std::min(wait, asked);
    steadyClock::time_point until = steadyClock::now() + std::chrono::milliseconds(wait);
    int news = 0;
    if (curl_multi_wait(multi, nullptr, 0, static_cast<int>(wait), &news) != CURLM_OK || news == 0)
        poll(nullptr, 0, static_cast<int>(millisecondsUntil(until)));
}

// Drives the transfer until it ends or the deadline passes. True when it ended,
// with libcurl's result code; false when it is still under way, or libcurl could
// not drive it (then it may be anywhere, and is left as it is).
bool driveUntil(CURLM* multi, steadyClock::time_point deadline, CURLcode& code) {
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            return false;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                return true;
            }
        }
        if (steadyClock::now() >= deadline)
            return false;
        waitForTheTransfer(multi, deadline);
    }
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
    httpStatusCURL = 0;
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
    transfer->multi = libcurlLooksNamesUpAside() ? curl_multi_init() : nullptr;
    if (transfer->multi == nullptr || !setOptions(*transfer, url) ||
        curl_multi_add_handle(transfer->multi, handle) != CURLM_OK) {
        finish(transfer);
        return CURLE_FAILED_INIT;
    }
    CURLcode code = CURLE_OPERATION_TIMEDOUT;
    if (!driveUntil(transfer->multi, deadline, code)) {
        transfer->earlier = transfersLeftBehind;
        transfersLeftBehind = transfer;
        return code;
    }
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &httpStatusCURL) != CURLE_OK)
        httpStatusCURL = 0;
    finish(transfer);
    code = keepTheWholeLinesOfACutAnswer(code, stringWorkCURL);
    if (code == CURLE_OK)
        result.swap(stringWorkCURL);
    return code;
}

bool isTransferLeftBehind() { return transfersLeftBehind != nullptr; }

std::string describeFetchResult(int code) {
    switch (code) {
    case CURLE_OK: return "an answer";
    case CURLE_OPERATION_TIMEDOUT: return "no answer within the second, the fetch's bound";
    case CURLE_UNSUPPORTED_PROTOCOL: return "no fetch: only http and https addresses are asked";
    case CURLE_FAILED_INIT:
        return "no fetch: libcurl refused an option the fetch rests on, or looks names up "
               "without a thread of its own";
    case CURLE_WRITE_ERROR: return "no answer: its headers passed their bound, or memory ran out";
    default:
        return std::string("no answer: ") + curl_easy_strerror(static_cast<CURLcode>(code)) +
               " (libcurl's code " + std::to_string(code) + ")";
    }
}

namespace {

bool isSetAndNotEmpty(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

std::string proxyVariableFor(const std::string& url) {
    std::vector<const char*> names;
    if (url.compare(0, 8, "https://") == 0)
        names = {"https_proxy", "HTTPS_PROXY"};
    else if (url.compare(0, 7, "http://") == 0)
        names = {"http_proxy"};
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    for (const char* name : names)
        if (isSetAndNotEmpty(name))
            return name;
    return "";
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
