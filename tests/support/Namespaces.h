// Namespaces of a run's own: a network, a name server and a root of the file
// system that the case makes up, without touching the machine's.
#pragma once

#include <functional>
#include <string>

// These are called in a run's child (runOptions_t::prepareChild), where only calls
// that are safe after fork may be made.

// A mount and a network namespace of the child's own, its mounts private to it. An
// ordinary user gets them inside a user namespace of its own, keeping its user and
// group ids.
bool enterNamespacesOfItsOwn();
// A mount namespace alone, the network left the machine's.
bool enterAMountNamespaceOfItsOwn();
// A PID namespace of the run's own, whose first process, with id 1, goes on to be
// the program; the caller waits for it and ends as it ends. An ordinary user gets
// it inside a user namespace of its own, keeping its user and group ids.
bool becomeTheFirstProcessOfAPidNamespace();
// The loopback interface of the new network, up.
bool bringUpLoopback();
// A socket on 127.0.0.1:53 that takes every question and answers none. It is left
// open into the program, so it lives exactly as long as the run.
bool startASilentNameServer();
// The file or folder is seen at the target's place, in this mount namespace only.
bool bindOver(const char* source, const char* target);
// The folder becomes the root of the file system, with the system's folders that
// makeRootFolder made in it bound to the machine's own.
bool changeRootTo(const char* folder);

// Called by the case beforehand: makes in the folder the places of the system's
// folders (usr, etc, dev, proc and the links beside them) that changeRootTo fills.
void makeRootFolder(const std::string& folder);

// True when the child can be prepared so on this machine: it needs root or
// unprivileged user namespaces.
bool childCanBePrepared(const std::function<bool()>& prepare);

// A case that needs such a child skips where none can be made, and fails on a Linux
// build server (elsewhere there are no such namespaces to have).
#ifdef __linux__
constexpr bool namespacesMayBeHad = true;
#else
constexpr bool namespacesMayBeHad = false;
#endif
#define SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(prepare)                                             \
    do {                                                                                           \
        if (!childCanBePrepared(prepare)) {                                                        \
            const char* reason = "no namespaces of a run's own can be made here "                  \
                                 "(they need root or unprivileged user namespaces)";               \
            if (onABuildServer() && namespacesMayBeHad)                                            \
                GTEST_FAIL() << reason;                                                            \
            GTEST_SKIP() << reason;                                                                \
        }                                                                                          \
    } while (false)
