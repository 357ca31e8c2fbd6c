#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace Dialogs {

namespace {

Recorder* g_recorder = nullptr;

// Application-modal, without owner, so enabling the main window behind it never makes it usable.
void Box(QMessageBox::Icon icon, const QString& caption, const QString& text,
         QMessageBox::StandardButton button = QMessageBox::Ok) {
    QMessageBox box(icon, caption, text, button);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool Recorded(Kind kind, const QString& caption, const QString& text) {
    if (!g_recorder)
        return false;
    g_recorder->add({kind, caption, text});
    return true;
}

} // namespace

QString ApplicationTitle() { return QStringLiteral("АРМ Vesk"); }

void ErrorBox(const QString& text, const QString& caption) {
    if (!Recorded(Kind::Error, caption, text))
        Box(QMessageBox::Critical, caption, text);
}

void WarningBox(const QString& text, const QString& caption) {
    if (!Recorded(Kind::Warning, caption, text))
        Box(QMessageBox::Warning, caption, text);
}

void InformationBox(const QString& text, const QString& caption) {
    if (!Recorded(Kind::Information, caption, text))
        Box(QMessageBox::Information, caption, text);
}

void NoIconBox(const QString& text, const QString& caption) {
    if (!Recorded(Kind::NoIcon, caption, text))
        Box(QMessageBox::NoIcon, caption, text);
}

void ConfirmYes(const QString& text) {
    const QString caption = QStringLiteral("Подтверждение");
    if (!Recorded(Kind::Confirmation, caption, text))
        Box(QMessageBox::Question, caption, text, QMessageBox::Yes);
}

void PlainMessage(const QString& text) {
    if (!Recorded(Kind::Plain, ApplicationTitle(), text))
        Box(QMessageBox::NoIcon, ApplicationTitle(), text);
}

void ShowError(const QString& text) {
    if (!Recorded(Kind::DefaultError, ApplicationTitle(), text))
        Box(QMessageBox::Critical, ApplicationTitle(), text);
}

int ModalWindow(QDialog& dialog) {
    if (g_recorder) {
        g_recorder->add({Kind::ModalWindow, dialog.windowTitle(), dialog.objectName()});
        return g_recorder->modalAnswer ? g_recorder->modalAnswer(dialog) : int(QDialog::Rejected);
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec();
}

QString SaveFile(QWidget* parent, const QString& defaultSuffix, const QString& filter) {
    if (g_recorder) {
        g_recorder->add({Kind::SaveFile, QString(), filter});
        return g_recorder->saveFileAnswer;
    }
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

Recorder::Recorder() { g_recorder = this; }

Recorder::~Recorder() {
    if (g_recorder == this)
        g_recorder = nullptr;
}

void Recorder::add(const Record& record) {
    records.append(record);
    if (whileShown)
        whileShown(record);
}

int Recorder::count(Kind kind) const {
    return int(std::count_if(records.begin(), records.end(),
                             [kind](const Record& r) { return r.kind == kind; }));
}

int Recorder::count(const QString& text) const {
    return int(std::count_if(records.begin(), records.end(),
                             [&text](const Record& r) { return r.text == text; }));
}

QStringList Recorder::texts() const {
    QStringList out;
    for (const Record& r : records)
        out << r.text;
    return out;
}

} // namespace Dialogs
