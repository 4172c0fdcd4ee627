// One web address fetched into a string through libcurl, within one second.
#pragma once

#include <cstddef>
#include <string>

// The receive buffer of every fetch: after it, what the transfer delivered.
extern std::string stringWorkCURL;

// The most of an answer that is read: its first MiB.
constexpr size_t largestAnswer = 1024 * 1024;

// libcurl's write callback: appends the bytes to the string that `user` points to
// and takes them all, until it holds largestAnswer bytes: then it takes what fits
// and ends the transfer.
size_t curl_string_write(char* data, size_t size, size_t count, void* user);

// Fetches the address with a plain GET, one second at most for the whole fetch,
// name lookup included, whatever the libcurl that runs: a transfer that libcurl
// cannot end in time is left behind unread. Only http and https addresses are
// fetched, set with the options that the running libcurl knows; an option the fetch
// rests on that libcurl refuses means no fetch. The first largestAnswer bytes of
// the body are all that is read of it: of a longer body, the whole lines (each with
// its line feed) that lie within them.
// Gives libcurl's result code; the result holds the body after a success (whatever
// the HTTP status) and is empty after any failure.
int curlString(std::string url, std::string& result);

// The value percent-encoded for a query: letters, digits and "-._~" stay.
std::string curlEscape(const std::string& value);
