/*
 * Records each signal's earlier action, installs the handler only where that action was not to
 * ignore, and on destruction puts back only the actions it replaced.
 */
#include "CaughtSignals.h"

namespace {

bool WasIgnored(const struct sigaction &earlier)
{
    // With SA_SIGINFO the union holds sa_sigaction instead, so only a plain handler field can be
    // compared with SIG_IGN.
    return !(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler == SIG_IGN;
}

} // namespace

TCaughtSignals::TCaughtSignals(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        m_caught[i] = ::sigaction(Signals[i], nullptr, &m_earlier[i]) == 0 && !WasIgnored(m_earlier[i])
            && ::sigaction(Signals[i], &action, nullptr) == 0;
    }
}

TCaughtSignals::~TCaughtSignals()
{
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        if (m_caught[i])
            ::sigaction(Signals[i], &m_earlier[i], nullptr);
    }
}
