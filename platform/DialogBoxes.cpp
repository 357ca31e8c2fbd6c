// The windowed side of the dialog module: message boxes, the program's modal windows and the
// save-file dialog.
#include "Dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace Dialogs {

namespace {

// Error and DefaultError share the critical icon; Plain, NoIcon and the dialog kinds fall to the
// default branch and get no icon.
QMessageBox::Icon IconOf(Kind kind) {
    switch (kind) {
    case Kind::Error:
    case Kind::DefaultError:
        return QMessageBox::Critical;
    case Kind::Warning:
        return QMessageBox::Warning;
    case Kind::Information:
        return QMessageBox::Information;
    case Kind::Confirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// Application-modal, without owner, so enabling the main window behind it never makes it usable.
void ShowBox(Kind kind, const QString& caption, const QString& text) {
    // Confirmation offers Yes alone and every other kind OK alone, so each box has a single answer
    // and exec's result is not used.
    const auto button = kind == Kind::Confirmation ? QMessageBox::Yes : QMessageBox::Ok;
    QMessageBox box(IconOf(kind), caption, text, button);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

// From here on Present in Dialogs.cpp shows messages through ShowBox instead of stderr whenever no
// Recorder is installed.
void UseMessageBoxes() {
    SetPresenter(ShowBox);
}

int ModalWindow(QDialog& dialog) {
    // With a Recorder installed the dialog is never shown: it is recorded by title and object name
    // and answered by modalAnswer, or Rejected when that is unset.
    if (Recorder* recorder = ActiveRecorder()) {
        recorder->add({Kind::ModalWindow, dialog.windowTitle(), dialog.objectName()});
        return recorder->modalAnswer ? recorder->modalAnswer(dialog) : int(QDialog::Rejected);
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec();
}

bool AskYesNo(const QString& text, const QString& caption) {
    if (Recorder* recorder = ActiveRecorder()) {
        recorder->add({Kind::Question, caption, text});
        return recorder->questionAnswer;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    // No is the default button, so pressing Enter declines; closing the box also gives something
    // other than Yes and therefore false.
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

QString SaveFile(QWidget* parent, const QString& defaultSuffix, const QString& filter) {
    if (Recorder* recorder = ActiveRecorder()) {
        // A recorded save has no caption; the filter is stored as the text so a test can check
        // which file type was asked for.
        recorder->add({Kind::SaveFile, QString(), filter});
        return recorder->saveFileAnswer;
    }
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setNameFilter(filter);
    // Cancelling, or accepting with no file selected, gives the empty text that callers take as
    // cancellation.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace Dialogs
