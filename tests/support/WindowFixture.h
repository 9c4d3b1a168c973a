#pragma once
// A main window driven by scripted dialogs, with the steps the window tests repeat.

#include "Fixtures.h"
#include "ScriptedDialogs.h"
#include "StagingFile.h"
#include "TImage.h"
#include "Unit1.h"

#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <memory>

struct TWindowFixture
{
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(dialogs);

    TWindowFixture()
    {
        if (!folder.isValid())
            qFatal("cannot make the test folder: %s", qPrintable(folder.errorString()));
    }

    QString path(const QString &name) const { return folder.filePath(name); }

    // Writes `content` as `name` and opens it with the File button.
    QString open(const QString &name, const QByteArray &content)
    {
        const QString file = path(name);
        WriteFileOrFail(file, content);
        openPath(file);
        return file;
    }

    void openPath(const QString &file)
    {
        dialogs.fileAnswers.push_back(file);
        form->BitBtn5->click();
    }

    // Clicks Save, answers the confirmation with `answer` and, after Yes, names `output`.
    void save(const QString &output, QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        dialogs.messageAnswers.push_back(answer);
        dialogs.fileAnswers.push_back(output);
        form->SpeedButton1->click();
    }

    bool imageAccepted() const { return form->Panel1->isEnabled() && form->SpeedButton1->isEnabled(); }
    bool imageRejected() const { return !form->Panel1->isEnabled() && !form->SpeedButton1->isEnabled(); }

    // The name of the one preview that is visible, or a list when that is not exactly one.
    QString visiblePreview() const
    {
        QStringList visible;
        for (const TImage *image : {form->Image1, form->Image2, form->Image3, form->Image4}) {
            if (image->isVisibleTo(form.get()))
                visible.append(image->objectName());
        }
        return visible.join(QLatin1Char(','));
    }
};

inline std::optional<QByteArray> StagedBytes()
{
    return ReadFileBytes(StagingFilePath());
}
