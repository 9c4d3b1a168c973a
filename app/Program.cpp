#include "Program.h"

#include "SingleCopy.h"
#include "Unit1.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QIcon>

int RunTravenor(int &argc, char **argv, const std::function<void(QWidget &)> &beforeShow)
{
    QApplication application(argc, argv);
    // The title names the program's task-bar entry; the error box shows it as its caption.
    QApplication::setApplicationName(QLatin1String(ApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("travenor-gui"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

    TQtDialogRunner dialogs;
    // Before the window: its creation deletes the staging file, which a running copy uses.
    std::unique_ptr<TSingleCopy> copy;
    if (const std::optional<int> status = StartAsOnlyCopy(copy, dialogs))
        return *status;

    TForm1 Form1(dialogs);
    QObject::connect(copy.get(), &TSingleCopy::activationRequested, &Form1, [&Form1] {
        Form1.showNormal();
        Form1.raise();
        Form1.activateWindow();
    });
    if (beforeShow)
        beforeShow(Form1);
    Form1.show();
    return QApplication::exec();
}
