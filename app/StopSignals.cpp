#include "StopSignals.h"

namespace {

volatile std::sig_atomic_t g_caught = 0;

void Catch(int signal)
{
    if (g_caught == 0)
        g_caught = signal;
}

} // namespace

TStopSignals::TStopSignals()
{
    g_caught = 0;
    struct sigaction action {};
    action.sa_handler = Catch;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], nullptr, &m_earlier[i]);
        if (m_earlier[i].sa_handler != SIG_IGN)
            ::sigaction(Signals[i], &action, nullptr);
    }
}

TStopSignals::~TStopSignals()
{
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &m_earlier[i], nullptr);
}

int TStopSignals::caught() const
{
    return g_caught;
}
