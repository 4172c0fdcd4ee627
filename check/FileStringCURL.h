// One web address fetched into a string through libcurl, within one second.
#pragma once

#include <cstddef>
#include <string>

// The receive buffer of every fetch: after it, what the transfer delivered.
extern std::string stringWorkCURL;

// The HTTP status of the last fetch's answer; 0 when it had none.
extern long httpStatusCURL;

// The most of an answer that is read: its first MiB.
constexpr size_t largestAnswer = 1024 * 1024;

// The most of an answer's headers that is read, all of them together: a release
// answer's are a few hundred bytes.
constexpr size_t largestHeaders = 64 * 1024;

// libcurl's write callback: appends the bytes to the string that `user` points to
// and takes them all, until it holds largestAnswer bytes: then it takes what fits
// and ends the transfer.
size_t curl_string_write(char* data, size_t size, size_t count, void* user);

// libcurl's header callback: adds the bytes to the count that `user` points to, and
// ends the transfer once it passes largestHeaders. (libcurl before 8.3.0 keeps every
// header it is sent, however many.)
size_t curl_header_count(char* data, size_t size, size_t count, void* user);

// Fetches the address with a plain GET, one second at most for the whole fetch,
// name lookup included, whatever the libcurl that runs: the check drives the
// transfer itself, and one that has not ended by then is left behind, never read
// nor cleaned up again. A libcurl that would look names up inside the call (none
// of its own thread for it) is not asked at all. Only http and https addresses are
// fetched, set with the options that the running libcurl knows; an option the fetch
// rests on that libcurl refuses means no fetch. The first largestAnswer bytes of
// the body are all that is read of it: of a longer body, the whole lines (each with
// its line feed) that lie within them; and no more than largestHeaders of headers.
// Gives libcurl's result code; the result holds the body after a success (whatever
// the HTTP status) and is empty after any failure.
int curlString(std::string url, std::string& result);

// True once a fetch has left a transfer behind: the libraries' clean-up at exit must
// then not run, as libcurl may still hold what it would free.
bool isTransferLeftBehind();

// What a fetch's result code means, in a few words, for the user who asks why.
std::string describeFetchResult(int code);

// The environment variable that libcurl takes the proxy for the address from
// ("https_proxy", "ALL_PROXY", ...: lower case first, http_proxy only so), or ""
// where none is set and not empty. (no_proxy may still exempt the address.)
std::string proxyVariableFor(const std::string& url);

// The value percent-encoded for a query: letters, digits and "-._~" stay.
std::string curlEscape(const std::string& value);
