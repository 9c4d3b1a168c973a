#pragma once
// A TDialogRunner that answers from a script and records what it was asked.

#include "UserDialogs.h"

#include <QList>

#include <deque>
#include <functional>
#include <optional>

class TScriptedDialogs final : public TDialogRunner
{
public:
    // Each file dialog takes the next answer: a path confirms, nullopt cancels. With none
    // left the dialog is cancelled and `unscripted` is set.
    std::deque<std::optional<QString>> fileAnswers;
    // Each message box takes the next answer; with none left it answers as Escape would.
    std::deque<QMessageBox::StandardButton> messageAnswers;

    // Run while a dialog or box is "open", before it is answered: what happens meanwhile in
    // a real dialog's event loop (another start handing over a file, a drop, a timer).
    std::function<void(const TFileDialog &)> whileFileDialogOpen;
    std::function<void(const TMessage &)> whileMessageOpen;

    QList<TFileDialog> fileDialogs; // as each dialog was when it was run
    QList<TMessage> messages;
    bool unscripted = false;

    bool Execute(TFileDialog &dialog, QWidget *) override
    {
        fileDialogs.append(dialog);
        if (whileFileDialogOpen)
            whileFileDialogOpen(dialog);
        if (fileAnswers.empty()) {
            unscripted = true;
            return false;
        }
        const std::optional<QString> answer = fileAnswers.front();
        fileAnswers.pop_front();
        if (!answer)
            return false;
        dialog.FileName = *answer;
        return true;
    }

    QMessageBox::StandardButton Show(const TMessage &message, QWidget *) override
    {
        messages.append(message);
        if (whileMessageOpen)
            whileMessageOpen(message);
        if (messageAnswers.empty())
            return message.escapeButton;
        const QMessageBox::StandardButton answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const TMessage &message : messages)
            texts.append(message.text);
        return texts;
    }
};
