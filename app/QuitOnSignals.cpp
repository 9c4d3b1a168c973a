#include "QuitOnSignals.h"

#include "RetryOnSignal.h"

#include <QApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::array Signals = {SIGTERM, SIGHUP, SIGINT};
// A shell reports a process ended by signal N with the status 128 + N.
constexpr int SignalStatusBase = 128;

// The socket pair's end the handler writes to; -1 while no TQuitOnSignals lives.
volatile std::sig_atomic_t g_wakeFd = -1;
// How each signal was handled before, given back at the end, and whether it is caught.
struct sigaction g_earlier[Signals.size()] {};
bool g_caught[Signals.size()] {};

void WakeEventLoop(int number)
{
    // Only calls that are safe in a handler. The write end does not block: when the pair
    // is full, signals are waiting to be read already, and this one may go.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFd, &byte, 1);
    errno = savedErrno;
}

bool WasIgnored(const struct sigaction &earlier)
{
    return !(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler == SIG_IGN;
}

} // namespace

TQuitOnSignals::TQuitOnSignals()
{
    Q_ASSERT(g_wakeFd == -1);
    // Without the pair the signals keep their default action: the program works as before.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_pair) != 0) {
        m_pair[0] = m_pair[1] = -1;
        return;
    }
    g_wakeFd = m_pair[1];
    m_notifier = new QSocketNotifier(qintptr(m_pair[0]), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TQuitOnSignals::ReadSignals);

    struct sigaction action {};
    action.sa_handler = WakeEventLoop;
    // A system call the signal interrupts resumes: the save under way goes on undisturbed.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        g_caught[i] = ::sigaction(Signals[i], nullptr, &g_earlier[i]) == 0 && !WasIgnored(g_earlier[i])
            && ::sigaction(Signals[i], &action, nullptr) == 0;
    }
}

TQuitOnSignals::~TQuitOnSignals()
{
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        if (std::exchange(g_caught[i], false))
            ::sigaction(Signals[i], &g_earlier[i], nullptr);
    }
    g_wakeFd = -1;
    delete m_notifier;
    for (const int fd : m_pair) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::optional<int> TQuitOnSignals::exitStatus() const
{
    return m_status;
}

int TQuitOnSignals::Exec()
{
    if (m_status)
        return *m_status;
    const int status = QApplication::exec();
    return m_status.value_or(status);
}

void TQuitOnSignals::ReadSignals()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = RetryOnSignal([&] { return ::read(m_pair[0], numbers, sizeof numbers); });
        if (got <= 0)
            break;
        if (!m_status)
            m_status = SignalStatusBase + numbers[0];
    }
    // Every running loop ends, a box's or a dialog's included, and any box opened after
    // this returns at once; the program's own loop returns once the handlers have.
    if (m_status)
        QCoreApplication::exit(*m_status);
}
