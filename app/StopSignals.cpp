#include "StopSignals.h"

namespace {

volatile std::sig_atomic_t g_caught = 0;

void Catch(int signal)
{
    if (g_caught == 0)
        g_caught = signal;
}

// Cleared before the handler is put in place: a signal of an earlier run is not this one's.
void (*ClearedCatch())(int)
{
    g_caught = 0;
    return Catch;
}

} // namespace

TStopSignals::TStopSignals() : m_signals(ClearedCatch())
{
}

int TStopSignals::caught() const
{
    return g_caught;
}
