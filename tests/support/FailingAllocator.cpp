// An allocator that fails one allocation of a program's run: the n-th, where n is
// KORVANE_FAILING_ALLOCATION. Each time it fails one, it appends a line to the file
// KORVANE_FAILED_ALLOCATIONS, so that a test can tell a run that reached the n-th
// allocation from one that ended before it.
//
// Built two ways, from this one file:
// - with KORVANE_FAIL_MALLOC, as a library to preload: malloc, calloc and realloc,
//   which C++'s operator new calls too, fail for the program and the libraries it
//   uses (libcurl, the C and C++ libraries), but for the TLS library's own: an
//   allocation called from OpenSSL or GnuTLS (and their crypto libraries) is made
//   as usual and not counted. Those libraries do not all survive a failure of their
//   own (OpenSSL 3.0's loading of its configuration uses a lock it failed to make),
//   and which of their allocations a run reaches depends on the machine's builds of
//   them and its openssl.cnf: failing them would test the machine, not the tools.
//   It takes itself out of the environment at once, so that the programs the run
//   starts allocate as usual.
// - else, linked into a test build of a program: its operator new fails. That is
//   what can be reached where a sanitizer's runtime owns malloc.
#include <fcntl.h>
#include <unistd.h>

#ifdef KORVANE_FAIL_MALLOC
#include <dlfcn.h>
#include <link.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

long failingAllocation = -2; // not read yet
long allocationsSoFar = 0;

long readFailingAllocation() {
    const char* text = getenv("KORVANE_FAILING_ALLOCATION");
    return text != nullptr ? strtol(text, nullptr, 10) : -1;
}

void recordTheFailure() {
    const char* record = getenv("KORVANE_FAILED_ALLOCATIONS");
    if (record == nullptr)
        return;
    int file = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    ssize_t written = write(file, "failed\n", 7);
    (void)written;
    close(file);
}

// True when this allocation is the one to fail. Threads of the run (a name
// lookup's) count too, each allocation once.
bool failsNow() {
    if (__atomic_load_n(&failingAllocation, __ATOMIC_RELAXED) == -2)
        __atomic_store_n(&failingAllocation, readFailingAllocation(), __ATOMIC_RELAXED);
    long number = __atomic_add_fetch(&allocationsSoFar, 1, __ATOMIC_RELAXED);
    if (number != __atomic_load_n(&failingAllocation, __ATOMIC_RELAXED))
        return false;
    recordTheFailure();
    errno = ENOMEM;
    return true;
}

} // namespace

#ifdef KORVANE_FAIL_MALLOC

namespace {

// The libraries whose own allocations are left alone, by the start of their file names.
const char* const tlsLibraries[] = {"libssl.", "libcrypto.", "libgnutls.", "libnettle.",
                                    "libhogweed."};

bool isMadeByTheTlsLibrary(void* caller) {
    dl_find_object found;
    if (_dl_find_object(caller, &found) != 0 || found.dlfo_link_map == nullptr)
        return false;
    const char* path = found.dlfo_link_map->l_name;
    const char* name = strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    for (const char* library : tlsLibraries)
        if (strncmp(name, library, strlen(library)) == 0)
            return true;
    return false;
}

bool failsNowFor(void* caller) { return !isMadeByTheTlsLibrary(caller) && failsNow(); }

} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) {
    return failsNowFor(__builtin_return_address(0)) ? nullptr : __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    return failsNowFor(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    return failsNowFor(__builtin_return_address(0)) ? nullptr : __libc_realloc(block, size);
}
}

__attribute__((constructor)) static void leaveTheProgramsItStartsAlone() { unsetenv("LD_PRELOAD"); }

#else

namespace {

void* allocate(size_t size) {
    for (;;) {
        void* block = failsNow() ? nullptr : malloc(size != 0 ? size : 1);
        if (block != nullptr)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }

#endif
