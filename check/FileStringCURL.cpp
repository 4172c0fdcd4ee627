#include "FileStringCURL.h"

#include <curl/curl.h>

std::string stringWorkCURL;

size_t curl_string_write(char* data, size_t size, size_t count, void*) {
    size_t bytes = size * count;
    try {
        stringWorkCURL.append(data, bytes);
    } catch (...) {
        return 0; // libcurl ends the transfer with a write error
    }
    return bytes;
}

int curlString(std::string url, std::string& result) {
    CURL* handle = curl_easy_init();
    stringWorkCURL.clear();
    result.clear();
    if (handle == nullptr)
        return CURLE_FAILED_INIT;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, curl_string_write);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 1L);
    CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK)
        result = stringWorkCURL;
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
