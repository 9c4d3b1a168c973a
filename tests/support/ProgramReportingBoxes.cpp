// The program as main() runs it, which also prints a line on standard output each time one
// of its boxes or dialogs is open and waiting for an answer: the caption of that window.
// A test that must act while a box of the real program is open waits for the line; the
// program itself prints nothing of the kind.

#include "Program.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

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
            std::printf("%s\n", qPrintable(box->windowTitle()));
            std::fflush(stdout);
        });
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    return RunTravenor(argc, argv, [](QWidget &) { qApp->installEventFilter(new TReportBoxes(qApp)); });
}
