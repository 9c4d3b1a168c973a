#include "UserDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QFileDialog>

TMessage ConfirmationMessage(const QString &text, const QString &details)
{
    return {QStringLiteral("Confirm"), text, details, QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
            QMessageBox::Cancel};
}

TMessage InformationMessage(const QString &text, const QString &details)
{
    return {QStringLiteral("Information"), text, details, QMessageBox::Information, QMessageBox::Ok,
            QMessageBox::Ok, QMessageBox::Ok};
}

TMessage ErrorMessage(const QString &failure, const QString &details)
{
    return {QLatin1String(ApplicationTitle), ErrorBoxText(failure), ErrorBoxText(details), QMessageBox::Critical,
            QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
}

int MessageBoxWidthForCaption(const QString &caption)
{
    // Title bars use a bold face, often larger than the box's own; the buttons beside the
    // title (close, and on some desktops more) take about 120 pixels.
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.25);
    return QFontMetrics(title).horizontalAdvance(caption) + 120;
}

QString BoxTypography(const QString &text, bool endsTheBox)
{
    static const QRegularExpression numberAndUnit(QStringLiteral("(\\d) (bytes?\\b)"));
    QString set = text;
    set.replace(numberAndUnit, QStringLiteral("\\1\u00A0\\2"));
    const qsizetype end = endsTheBox ? set.lastIndexOf(QLatin1Char(' ')) : -1;
    if (end > 0 && !set.mid(end).contains(QLatin1Char('\n')) && !set.left(end).endsWith(QLatin1Char('\n')))
        set[end] = QChar(0x00A0);
    return set;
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
    QMessageBox box(message.icon, message.caption, BoxTypography(message.text, message.informativeText.isEmpty()),
                    message.buttons, owner);
    box.setInformativeText(BoxTypography(message.informativeText));
    // The words are text, whatever they hold: a file named "<b>x.bin" is shown as named,
    // never read as markup that would hide or change part of the box.
    box.setTextFormat(Qt::PlainText);
    // What a box says can be selected and copied: a path, a reason to look up, the
    // SHA-256 to compare after copying the file.
    const Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    box.setTextInteractionFlags(selectable);
    if (auto *details = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        details->setTextFormat(Qt::PlainText);
        details->setTextInteractionFlags(selectable);
    }
    // A box narrower than its caption gets the caption cut by the window manager ("I…n").
    // QMessageBox sizes itself from its layout, so a spacer in the layout widens it.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(MessageBoxWidthForCaption(message.caption), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.setDefaultButton(message.defaultButton);
    box.setEscapeButton(message.escapeButton);
    // The buttons keep the fixed English words of the boxes users know, whatever the
    // language Qt's own translations bring in; tests and notes refer to them by these words.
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
