#pragma once
// SIGINT, SIGTERM and SIGHUP caught by one handler for as long as a TCaughtSignals lives,
// then handled as they were before. The window and the command line each end on them in
// their own way (CommandLine's stop between images, QuitOnSignals' end of the event loop);
// which signals those are, and how they are caught, is said here once.
//
// A signal ignored when the program started (nohup ignores SIGHUP) stays ignored. A system
// call the signal interrupts resumes, so that a save under way goes on undisturbed.

#include <csignal>
#include <iterator>

class TCaughtSignals
{
public:
    explicit TCaughtSignals(void (*handler)(int));
    ~TCaughtSignals();
    TCaughtSignals(const TCaughtSignals &) = delete;
    TCaughtSignals &operator=(const TCaughtSignals &) = delete;

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_earlier[std::size(Signals)] {};
    bool m_caught[std::size(Signals)] {};
};
