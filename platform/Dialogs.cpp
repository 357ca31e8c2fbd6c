/*
 * Routes every message through one Present function: a live Recorder captures it, otherwise the
 * installed Presenter shows it, stderr by default. A Recorder installs itself as a process-wide
 * global when constructed and removes itself when destroyed, and the windowed functions in
 * DialogBoxes.cpp consult the same global through ActiveRecorder. The Kind-specific functions only
 * fix the kind and the caption.
 */
#include "Dialogs.h"

#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace Dialogs {

namespace {

// Only one Recorder is active at a time; constructing a second one replaces the first.
Recorder* g_recorder = nullptr;

void ToStderr(Kind, const QString& caption, const QString& text) {
    QTextStream err(stderr);
    // An empty caption leaves just the text: ("", "x") writes "x", ("Ошибка", "x") writes "Ошибка:
    // x".
    if (!caption.isEmpty())
        err << caption << ": ";
    err << text << Qt::endl;
}

Presenter g_presenter = ToStderr;

void Present(Kind kind, const QString& caption, const QString& text) {
    if (g_recorder)
        g_recorder->add({kind, caption, text});
    else
        g_presenter(kind, caption, text);
}

} // namespace

Recorder* ActiveRecorder() {
    return g_recorder;
}

QString ApplicationTitle() {
    return QStringLiteral("АРМ Vesk");
}

void SetPresenter(Presenter presenter) {
    // A null presenter restores the stderr default, so g_presenter is never null when Present
    // calls it.
    g_presenter = presenter ? presenter : ToStderr;
}

void ErrorBox(const QString& text, const QString& caption) {
    Present(Kind::Error, caption, text);
}

void WarningBox(const QString& text, const QString& caption) {
    Present(Kind::Warning, caption, text);
}

void InformationBox(const QString& text, const QString& caption) {
    Present(Kind::Information, caption, text);
}

void NoIconBox(const QString& text, const QString& caption) {
    Present(Kind::NoIcon, caption, text);
}

void ConfirmYes(const QString& text) {
    Present(Kind::Confirmation, QStringLiteral("Подтверждение"), text);
}

void PlainMessage(const QString& text) {
    Present(Kind::Plain, ApplicationTitle(), text);
}

void ShowError(const QString& text) {
    Present(Kind::DefaultError, ApplicationTitle(), text);
}

Recorder::Recorder() {
    g_recorder = this;
}

Recorder::~Recorder() {
    // Checks identity, so destroying an older Recorder after a newer one took over leaves the
    // newer one installed.
    if (g_recorder == this)
        g_recorder = nullptr;
}

void Recorder::add(const Record& record) {
    records.append(record);
    // The record is appended before whileShown runs, so the callback already finds it in records.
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
