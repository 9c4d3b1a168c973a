#pragma once
// SIGTERM, SIGHUP and SIGINT end the window as closing it does. Left to their default, a
// logout, a `kill` or Ctrl+C in the terminal that started it would end the process on the
// spot: its socket, and the private folder made for it in /tmp, would stay behind for good,
// and a save could be cut short.
//
// The handler only writes the signal's number into a socket pair, about the only thing a
// handler may safely do; the event loop reads it there. A save runs on the event loop's
// thread and does not return to the loop until it is done, so it always completes before
// the signal is even read. Then every event loop running is told to end, those of an open
// box or dialog too: each returns as if closed without an answer (never a Yes), a box shown
// after that returns at once, every handler runs to its end, and the program's own loop
// returns last, with 128 + the signal's number, the status a shell gives a process ended by
// that signal. Whatever RunTravenor owns is then destroyed as after a normal close.
//
// A signal that was ignored when the program started (nohup ignores SIGHUP) stays ignored.

#include "CaughtSignals.h"

#include <QObject>

#include <optional>

class QSocketNotifier;

class TQuitOnSignals : public QObject
{
public:
    // Catches the signals for as long as it lives; only one may live at a time.
    TQuitOnSignals();
    ~TQuitOnSignals() override;
    TQuitOnSignals(const TQuitOnSignals &) = delete;
    TQuitOnSignals &operator=(const TQuitOnSignals &) = delete;

    // 128 + the number of the first signal read, or nothing while none has been.
    std::optional<int> exitStatus() const;

    // Runs the application's event loop, unless a signal read in a box shown before it
    // (at start-up) already asked the program to end. Returns what the loop returned, or
    // 128 + the signal's number.
    int Exec();

private:
    void ReadSignals();

    int m_pair[2] = {-1, -1}; // [0] is read by the event loop, [1] written by the handler
    QSocketNotifier *m_notifier = nullptr;
    std::optional<int> m_status;
    std::optional<TCaughtSignals> m_signals; // caught only once the pair is there to wake the loop
};
