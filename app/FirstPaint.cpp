/*
 * An event filter on the window waits for its first paint event, then on the next turn of the
 * event loop prints the monotonic clock in nanoseconds and ends the program with status 0.
 */
#include "FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

class TFirstPaint : public QObject
{
public:
    explicit TFirstPaint(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // The whole tree is painted in this pass; report once it is done.
            QTimer::singleShot(0, [] {
                timespec now {};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                // Seconds times a billion plus nanoseconds: 2 s and 500 ns print 2000000500.
                std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        // Returns false, so every event, the first paint included, still reaches the window.
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

void ReportFirstPaintIfAsked(QWidget &window)
{
    // Only presence is tested; the filter has the window as its QObject parent and is deleted with
    // it.
    if (qEnvironmentVariableIsSet("TRAVENOR_REPORT_FIRST_PAINT"))
        new TFirstPaint(&window);
}
