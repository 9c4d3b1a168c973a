#pragma once
// Every dialog and message box the window shows goes through a TDialogRunner, so that tests
// can answer them in place of a user. TQtDialogRunner is the real one.

#include "ReskinError.h"

#include <QMessageBox>
#include <QString>

class QWidget;

inline constexpr const char *ApplicationTitle = "Travenor_GUI";

// A file dialog's settings, and the full path it keeps from one run to the next (the next
// run opens in that file's folder).
struct TFileDialog
{
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString Filter;     // Qt form, "Label (*.ext)"; empty for none
    QString DefaultExt; // added to a typed name without an extension
    QString FileName;
};

struct TMessage
{
    QString caption;
    QString text;
    QString informativeText; // the details under the text; empty for none
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    QMessageBox::StandardButton escapeButton = QMessageBox::Ok;
};

// "Confirm", a question mark, Yes / No / Cancel; Yes is the default, Escape answers Cancel.
TMessage ConfirmationMessage(const QString &text, const QString &details = {});
// "Information", an information icon, a single OK.
TMessage InformationMessage(const QString &text, const QString &details = {});
// The error box: the program's title, a stop icon, a single OK, the failure's words, and
// below them its details when there are any (which file, the system's reason).
TMessage ErrorMessage(const QString &failure, const QString &details = {});


class TDialogRunner
{
public:
    virtual ~TDialogRunner() = default;
    // Runs the dialog; on confirmation stores the chosen path in dialog.FileName and returns true.
    virtual bool Execute(TFileDialog &dialog, QWidget *owner) = 0;
    // Shows the message box and returns the button that answered it.
    virtual QMessageBox::StandardButton Show(const TMessage &message, QWidget *owner) = 0;
};

// The width a message box needs for the window manager to show `caption` in full in its
// title bar, beside the title bar's buttons.
int MessageBoxWidthForCaption(const QString &caption);

class TQtDialogRunner final : public TDialogRunner
{
public:
    bool Execute(TFileDialog &dialog, QWidget *owner) override;
    QMessageBox::StandardButton Show(const TMessage &message, QWidget *owner) override;
};
