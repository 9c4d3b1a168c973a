#pragma once
// A system call cut short by a signal before it did anything fails with EINTR; it is made
// again, as often as that happens. The program handles signals of its own (Ctrl+C in a
// batch, SIGTERM in the window), so any call may meet one.

#include <cerrno>

// Makes `call` (a lambda around one system call returning -1 on failure) until it does not
// fail with EINTR, and returns what it returned last; errno is left as that call set it.
template <typename TCall>
auto RetryOnSignal(TCall call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}
