#include "QuitOnSignals.h"

#include "RetryOnSignal.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A shell reports a process ended by signal N with the status 128 + N.
constexpr int SignalStatusBase = 128;

// The socket pair's end the handler writes to; -1 while no TQuitOnSignals lives.
volatile std::sig_atomic_t g_wakeFd = -1;

void WakeEventLoop(int number)
{
    // Only calls that are safe in a handler. The write end does not block: when the pair
    // is full, signals are waiting to be read already, and this one may go.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFd, &byte, 1);
    errno = savedErrno;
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

    m_signals.emplace(WakeEventLoop);
}

TQuitOnSignals::~TQuitOnSignals()
{
    m_signals.reset();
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
