// The windows the program's start-up is measured against, each a program of its own so
// that it is timed from exec as the real one is: an empty window of the main window's size
// ("empty"), or the same with one captioned button ("text"), which also pays for loading
// the fonts.

#include "FirstPaint.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <cstring>

int main(int argc, char **argv)
{
    const bool text = argc >= 2 && std::strcmp(argv[1], "text") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(309, 351);
    if (text) {
        auto *button = new QPushButton(QStringLiteral("File"), &window);
        button->setGeometry(8, 8, 289, 25);
    }
    ReportFirstPaintIfAsked(window);
    window.show();
    return QApplication::exec();
}
