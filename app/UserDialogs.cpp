#include "UserDialogs.h"

#include <QAbstractButton>
#include <QFileDialog>

TMessage ConfirmationMessage(const QString &text)
{
    return {QStringLiteral("Confirm"), text, QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
            QMessageBox::Cancel};
}

TMessage InformationMessage(const QString &text)
{
    return {QStringLiteral("Information"), text, QMessageBox::Information, QMessageBox::Ok,
            QMessageBox::Ok, QMessageBox::Ok};
}

TMessage ErrorMessage(const QString &failure)
{
    return {QLatin1String(ApplicationTitle), ErrorBoxText(failure), QMessageBox::Critical,
            QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
}

QString ErrorBoxText(const QString &failure)
{
    if (!failure.isEmpty() && failure.back() > QLatin1Char('.'))
        return failure + QLatin1Char('.');
    return failure;
}

bool TQtDialogRunner::Execute(TFileDialog &settings, QWidget *owner)
{
    QFileDialog dialog(owner);
    // A typed name that does not exist passes the open dialog too; opening it then fails
    // with the system's reason, which says more than a dialog's refusal would.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (settings.kind == TFileDialog::Kind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(settings.DefaultExt);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    if (!settings.Filter.isEmpty())
        dialog.setNameFilter(settings.Filter);
    if (!settings.FileName.isEmpty())
        dialog.selectFile(settings.FileName);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    settings.FileName = chosen.first();
    return true;
}

QMessageBox::StandardButton TQtDialogRunner::Show(const TMessage &message, QWidget *owner)
{
    QMessageBox box(message.icon, message.caption, message.text, message.buttons, owner);
    box.setDefaultButton(message.defaultButton);
    box.setEscapeButton(message.escapeButton);
    const std::pair<QMessageBox::StandardButton, const char *> texts[] = {
        {QMessageBox::Yes, "&Yes"}, {QMessageBox::No, "&No"},
        {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Ok, "OK"}};
    for (const auto &[button, text] : texts) {
        if (QAbstractButton *shown = box.button(button))
            shown->setText(QLatin1String(text));
    }
    const int answer = box.exec();
    return static_cast<QMessageBox::StandardButton>(answer);
}
