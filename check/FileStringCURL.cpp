#include "FileStringCURL.h"

#include <curl/curl.h>

#include <algorithm>

std::string stringWorkCURL;

size_t curl_string_write(char* data, size_t size, size_t count, void*) {
    size_t bytes = size * count;
    size_t room = largestAnswer - std::min(stringWorkCURL.size(), largestAnswer);
    try {
        if (stringWorkCURL.capacity() < largestAnswer)
            stringWorkCURL.reserve(largestAnswer); // room that is never filled costs nothing
        stringWorkCURL.append(data, std::min(bytes, room));
    } catch (...) {
        return 0; // libcurl ends the transfer with a write error
    }
    // Taking fewer bytes than given ends the transfer: the rest is never fetched, and
    // once the first MiB is in, nothing that follows is waited for.
    return bytes < room ? bytes : 0;
}

namespace {

// The web site is http or https, and so is any address it might send us on to.
void allowOnlyTheWeb(CURL* handle) {
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

// A name lookup that outlives the time-out is not waited for when the handle is
// cleaned up: the program ends soon after the fetch, and the lookup with it.
void leaveALateLookupBehind(CURL* handle) {
#if LIBCURL_VERSION_NUM >= 0x075700
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
#else
    (void)handle;
#endif
}

} // namespace

int curlString(std::string url, std::string& result) {
    CURL* handle = curl_easy_init();
    stringWorkCURL.clear();
    result.clear();
    if (handle == nullptr)
        return CURLE_FAILED_INIT;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, curl_string_write);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 1L);
    allowOnlyTheWeb(handle);
    leaveALateLookupBehind(handle);
    CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_WRITE_ERROR && stringWorkCURL.size() == largestAnswer) {
        // The answer's first bytes are all that is read of it, and of those its
        // whole lines: a line cut by the limit would read as another line.
        code = CURLE_OK;
        size_t lastLineFeed = stringWorkCURL.rfind('\n');
        stringWorkCURL.resize(lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
    }
    if (code == CURLE_OK)
        result.swap(stringWorkCURL);
    curl_easy_cleanup(handle);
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
