#include "Unit1.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The title names the program's task-bar entry; the error box shows it as its caption.
    QApplication::setApplicationName(QLatin1String(ApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("travenor-gui"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

    TQtDialogRunner dialogs;
    TForm1 Form1(dialogs);
    Form1.show();
    return QApplication::exec();
}
