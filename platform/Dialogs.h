// Every message box and dialog of the program goes through here, so tests can install a
// Recorder in place of the real windows. The messages themselves need no widgets: the windowed
// program shows them as boxes (Application installs that), a console program on stderr.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace Dialogs {

// The application title, caption of plain messages and of the default error display.
QString ApplicationTitle();

enum class Kind {
    Error,        // error icon, OK
    Warning,      // warning icon, OK
    Information,  // information icon, OK
    NoIcon,       // no icon, OK
    Confirmation, // question icon, a single Yes button
    Plain,        // the application title as caption, no icon, OK
    DefaultError, // the default display of an error that reached an event boundary
    ModalWindow,  // one of the program's own dialogs, shown modally
    SaveFile,     // the save-file dialog
    Question,     // question icon, Yes and No, No the default
};

struct Record {
    Kind kind;
    QString caption;
    QString text;
};

// How a message reaches the user when no Recorder is installed.
using Presenter = void (*)(Kind kind, const QString& caption, const QString& text);
// The default writes "caption: text" on stderr.
void SetPresenter(Presenter presenter);
// Message boxes; ModalWindow and SaveFile below come with them, from the widget library.
void UseMessageBoxes();

void ErrorBox(const QString& text, const QString& caption = QStringLiteral("Ошибка"));
void WarningBox(const QString& text, const QString& caption);
void InformationBox(const QString& text, const QString& caption = QString());
void NoIconBox(const QString& text, const QString& caption);
void ConfirmYes(const QString& text);
void PlainMessage(const QString& text);
void ShowError(const QString& text);
// Shows the dialog application-modally; returns its result (QDialog::Accepted or Rejected).
int ModalWindow(QDialog& dialog);
// The chosen path, or an empty text when the user cancelled.
QString SaveFile(QWidget* parent, const QString& defaultSuffix, const QString& filter);
// True when the user answered "Да".
bool AskYesNo(const QString& text, const QString& caption = QStringLiteral("Подтверждение"));

// Captures what would have been shown and answers as the test says. Installed while it lives.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    QList<Record> records;
    // Answer of ModalWindow; the dialog is passed so a test can look at it first.
    std::function<int(QDialog&)> modalAnswer;
    // Answer of SaveFile; empty means the user cancelled.
    QString saveFileAnswer;
    // Answer of AskYesNo.
    bool questionAnswer = false;
    // Runs while a box is "open", e.g. to let replies arrive behind it.
    std::function<void(const Record&)> whileShown;

    int count(Kind kind) const;
    int count(const QString& text) const;
    QStringList texts() const;
    void clear() { records.clear(); }

    void add(const Record& record);
};

// The Recorder installed now, or none.
Recorder* ActiveRecorder();

} // namespace Dialogs
