#include "BrowseDialog.h"

#include "FileName.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// A file dialog that, when files are shown, accepts whatever existing folder or file is
// chosen, where Qt's own modes take either a file or a folder but never both.
class TPickDialog : public QFileDialog
{
public:
    TPickDialog(QWidget *parent, bool includeFiles) : QFileDialog(parent), m_includeFiles(includeFiles)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setWindowFlags(Qt::Widget);
        setDirectory(QDir::homePath());
        if (includeFiles) {
            setFileMode(QFileDialog::AnyFile);
            setLabelText(QFileDialog::Accept, tr("&Choose"));
        } else {
            setFileMode(QFileDialog::Directory);
            setOption(QFileDialog::ShowDirsOnly, true);
        }
    }

    QString picked() const { return m_picked; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        // The name on the disk, not the one Qt read as UTF-8 (see NameOnDisk).
        const QString first = files.isEmpty() ? QString() : QDir::cleanPath(NameOnDisk(files.first()));
        struct stat info {};
        const bool exists = !first.isEmpty() && ::stat(NativeName(first).constData(), &info) == 0;
        if (m_includeFiles && exists) {
            m_picked = first;
            QDialog::accept();
            return;
        }
        if (!m_includeFiles && exists && S_ISDIR(info.st_mode))
            m_picked = first;
        QFileDialog::accept();
    }

private:
    bool m_includeFiles;
    QString m_picked;
};

} // namespace

bool RunBrowseDialog(const TBrowseRequest &request, QString &picked)
{
    QDialog frame(QApplication::activeWindow());
    frame.setObjectName(QStringLiteral("BrowseForFolder"));
    frame.setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(&frame);
    auto *prompt = new QLabel(request.prompt, &frame);
    prompt->setObjectName(QStringLiteral("BrowsePrompt"));
    layout->addWidget(prompt);
    auto *files = new TPickDialog(&frame, request.flags == BrowseIncludeFiles);
    layout->addWidget(files);
    QObject::connect(files, &QDialog::finished, &frame, &QDialog::done);

    if (frame.exec() != QDialog::Accepted || files->picked().isEmpty())
        return false;
    picked = files->picked();
    return true;
}
