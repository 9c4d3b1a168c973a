#include "UserDialogs.h"

#include "FileName.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>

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

namespace {

// Copying from a label gives back exactly the characters selected. Qt's own copy turns a
// no-break space into a plain one, so a path copied out of a box could name another file;
// this copies the selection as it stands, by the keyboard and by the label's menu.
class TExactCopy final : public QObject
{
public:
    explicit TExactCopy(QLabel *label) : QObject(label), m_label(label)
    {
        label->installEventFilter(this);
        label->setContextMenuPolicy(Qt::DefaultContextMenu);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const auto isCopy = [event] { return static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy); };
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (!isCopy())
                return false;
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (!isCopy())
                return false;
            copy();
            return true;
        case QEvent::ContextMenu: {
            QMenu menu;
            QAction *copyAction = menu.addAction(QStringLiteral("&Copy"), this, &TExactCopy::copy);
            copyAction->setEnabled(m_label->hasSelectedText());
            menu.addAction(QStringLiteral("Select All"), this,
                           [this] { m_label->setSelection(0, int(m_label->text().size())); });
            menu.exec(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        default:
            return false;
        }
    }

private:
    void copy()
    {
        if (!m_label->hasSelectedText())
            return;
        // A selection's line ends come back as paragraph separators.
        QString text = m_label->selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        QApplication::clipboard()->setText(text);
    }

    QLabel *m_label;
};

// Qt's file dialogs read a folder's names as UTF-8, so a file whose name is not comes back
// with U+FFFD in place of its odd bytes, and the question before replacing a file looks for
// that name, finds nothing and is never asked. Here the name picked becomes the one on the
// disk, and a save onto a file found that way asks first, as Qt asks for any other.
class TFileDialogOnDisk final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    QString picked() const { return m_picked; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        const QString first = files.isEmpty() ? QString() : files.first();
        m_picked = NameOnDisk(first);
        if (acceptMode() == AcceptSave && m_picked != first && SomethingAt(m_picked)) {
            const TMessage replace{windowTitle(),
                                   QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                       .arg(ShownName(QFileInfo(m_picked).fileName())),
                                   {}, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No, QMessageBox::No};
            if (TQtDialogRunner().Show(replace, this) != QMessageBox::Yes)
                return;
        }
        QFileDialog::accept();
    }

private:
    QString m_picked;
};

} // namespace

bool TQtDialogRunner::Execute(TFileDialog &settings, QWidget *owner)
{
    TFileDialogOnDisk dialog(owner);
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
    if (dialog.picked().isEmpty())
        return false;
    settings.FileName = dialog.picked();
    return true;
}

QMessageBox::StandardButton TQtDialogRunner::Show(const TMessage &message, QWidget *owner)
{
    // The words are shown exactly as given, character for character: a system's reason or a
    // path copied out of a box must be the one the system gave, so no space is swapped for a
    // no-break one; a long line wraps where the label wraps it.
    QMessageBox box(message.icon, message.caption, message.text, message.buttons, owner);
    box.setInformativeText(message.informativeText);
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
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto *label = box.findChild<QLabel *>(QLatin1String(name)))
            new TExactCopy(label);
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
