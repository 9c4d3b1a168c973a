// The program as main() runs it, which also prints a line on standard output each time one
// of its boxes or dialogs is open and waiting for an answer: the caption of that window;
// and the line "(started)" once its window is shown and the file it was started with has
// been opened (or the box that opening showed is open). A test that must act while a box of
// the real program is open, or once it has started, waits for the line; the program itself
// prints nothing of the kind.

#include "Program.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void Report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class TReportBoxes : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!window->isWindow() || !window->isModal())
            return false;
        // Posted: it runs in the box's own event loop, once the box waits for its answer.
        QTimer::singleShot(0, window, [box = QPointer<QWidget>(window)] {
            if (!box)
                return;
            Report(box->windowTitle());
        });
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    return RunTravenor(argc, argv, [](QWidget &) {
        qApp->installEventFilter(new TReportBoxes(qApp));
        // Posted before the window posts the opening of its file, as it does once it is shown;
        // what this posts in turn runs after that opening, or in the event loop of the box it
        // left open. The same zero-time single shot as the window's keeps the two in order.
        QTimer::singleShot(0, qApp, [] { QTimer::singleShot(0, qApp, [] { Report(QStringLiteral("(started)")); }); });
    });
}
