/*
 * The verification frame: it reads a plan (points, tolerance, samples, settle time, up-and-down,
 * reference and operator names) from its fields, takes the serial port from the calibration frame
 * and the main window's polling, and runs a BenchVerification with one session on it. The bench's
 * signals drive the status line, the reference prompt and the results table. On finishing, the run
 * and report path are copied back and the verdict is shown. run_ and reportPath_ are the frame's
 * copies of the session's state; ready, pointDone and finished refresh them. Once a run has ended,
 * its report can be rendered to a PDF protocol or printed, and TableWritten marks its results as
 * taken before a new coefficient table was written.
 */
#include "Unitverify.h"

#include "BenchVerification.h"
#include "CalibMath.h"
#include "DesktopFiles.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "PrintedProtocol.h"
#include "Protocol.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>

#include <algorithm>

// A replaceable function. By default it opens the PDF only when some program is registered for
// application/pdf. It returns false otherwise, so BitBtn_ProtocolClick can tell the operator where
// the file is instead.
std::function<bool(const QString&)> TFrameVerify::OpenPdf = [](const QString& pdf) {
    return DesktopFiles::HasProgramFor(QStringLiteral("application/pdf")) &&
           DesktopFiles::Open(pdf);
};

namespace {

// ~/.config/vesk/vesk.conf: what the operator typed last, nothing else.
const QString kSettingsOrganization = QStringLiteral("vesk");
const QString kSettingsApplication = QStringLiteral("vesk");
const QString kReferenceKey = QStringLiteral("verification/reference");
const QString kOperatorKey = QStringLiteral("verification/operator");
// ShowResults builds exactly eight cells per row in this order, so the two lists must stay in
// step.
const QStringList kColumns = {QStringLiteral("Точка"),       QStringLiteral("Эталон"),
                              QStringLiteral("Среднее"),     QStringLiteral("СКО"),
                              QStringLiteral("Погрешность"), QStringLiteral("Погр., %"),
                              QStringLiteral("Гистерезис"),  QStringLiteral("Результат")};
// The failed-row background marks completed points that fail; the pass and fail colours are for
// the verdict line and the points preview; the mark colour is for the table-written notice.
const QColor kFailedRow(255, 205, 205);
const QColor kPassColour(0, 110, 0);
const QColor kFailColour(180, 0, 0);
const QColor kMarkColour(150, 80, 0);
// The default points, as shares of the range.
constexpr double kDefaultShares[] = {0.0, 0.25, 0.5, 0.75, 1.0};
// A certificate's reference: instrument, number and certificate.
constexpr int kReferenceChars = 40;
// Appended to every refusal of the points field, both in the preview label and in the error box at
// start.
const QString kPointsRule = QStringLiteral("Точки разделяются «;», десятичный знак — «,» или "
                                           "«.», например: «0; 312,5; 625».");

// Suffix showing from which side a point is approached in an up-and-down run; a Given point gets
// none.
QString Arrow(Direction direction) {
    switch (direction) {
    case Direction::Up:
        return QStringLiteral(" ↑");
    case Direction::Down:
        return QStringLiteral(" ↓");
    case Direction::Given:
        break;
    }
    return {};
}

// A nominal with every digit it has, as the run records it.
QString NominalText(double value) {
    // Twelve significant digits, so 312.5 shows as "312.5" and 1/3 as "0.333333333333";
    // BitBtn_AcceptClick parses this same text back to tell an untouched prompt from a typed
    // value.
    return QString::number(value, 'g', 12);
}

// The refused fragment, followed by the rule for writing points.
QString PointsRefused(const QString& bad) {
    return QStringLiteral("Неверные точки: «%1». %2").arg(bad, kPointsRule);
}

// Changes only the text colour; a default QPalette, as in Edit_PointsChange, undoes it.
void SetColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

TFrameVerify::TFrameVerify(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    TableWidget_Results->setColumnCount(int(kColumns.size()));
    TableWidget_Results->setHorizontalHeaderLabels(kColumns);
    TableWidget_Results->verticalHeader()->hide();
    TableWidget_Results->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Wide enough for a reference of kReferenceChars characters plus two, e.g. 7 px per character
    // gives 294 px.
    Edit_Reference->setMinimumWidth(Edit_Reference->fontMetrics().averageCharWidth() *
                                    (kReferenceChars + 2));
    SetFieldColour(Edit_RefValue, FieldColour::Menu);
    // Routes this field's keys through eventFilter, which applies the reference key rule.
    Edit_RefValue->installEventFilter(this);
    SetColour(Label_TableMark, kMarkColour);
    Label_TableMark->hide();
    Label_ProtocolPath->hide();
    // A line kept for the prompt, so that the buttons below it never move.
    Label_Status->setMinimumHeight(Label_Status->fontMetrics().lineSpacing());

    // Only the two names are restored; a missing key gives an empty field.
    const QSettings settings(kSettingsOrganization, kSettingsApplication);
    Edit_Reference->setText(settings.value(kReferenceKey).toString());
    Edit_Operator->setText(settings.value(kOperatorKey).toString());

    connect(BitBtn_StartVerify, &QPushButton::clicked, this,
            &TFrameVerify::BitBtn_StartVerifyClick);
    connect(BitBtn_Accept, &QPushButton::clicked, this, &TFrameVerify::BitBtn_AcceptClick);
    connect(Edit_RefValue, &QLineEdit::returnPressed, this, &TFrameVerify::BitBtn_AcceptClick);
    connect(BitBtn_Cancel, &QPushButton::clicked, this, &TFrameVerify::BitBtn_CancelClick);
    connect(BitBtn_Protocol, &QPushButton::clicked, this, &TFrameVerify::BitBtn_ProtocolClick);
    connect(BitBtn_Print, &QPushButton::clicked, this, &TFrameVerify::BitBtn_PrintClick);
    connect(Edit_Points, &QLineEdit::textChanged, this, &TFrameVerify::Edit_PointsChange);
    ShowDevice();
}

// Aborts a running bench with the reason Closed; with no run this does nothing.
TFrameVerify::~TFrameVerify() {
    ChainInterrupted(RunReason::Of(RunReason::Kind::Closed));
}

void TFrameVerify::ShowDevice() {
    // The unit and points must not change under a run in progress.
    if (Running())
        return;
    unit_ = Form1->FPressureUnit;
    for (QLabel* label : {Label_PointsUnit, Label_RefUnit})
        label->setText(unit_);
    // Keeps the tolerance unit choice while the list is rebuilt with the device's unit; max with 0
    // turns "no selection" (-1) into the percent entry.
    const int kind = std::max(0, ComboBox_ToleranceUnit->currentIndex());
    ComboBox_ToleranceUnit->clear();
    ComboBox_ToleranceUnit->addItems({QStringLiteral("% диапазона"), unit_});
    ComboBox_ToleranceUnit->setCurrentIndex(kind);
    // What the operator typed stays until the points no longer fit the device.
    if (!Edit_Points->text().isEmpty() && unit_ == pointsUnit_ && RangeLow == pointsLow_ &&
        RangeHigh == pointsHigh_)
        return Edit_PointsChange();
    // Remembers which unit and range the points were made for, so a later call can tell whether
    // the typed points still fit.
    pointsUnit_ = unit_;
    pointsLow_ = RangeLow;
    pointsHigh_ = RangeHigh;
    // Default points as shares of the range: for 0..625 they are "0; 156.25; 312.5; 468.75; 625".
    QStringList points;
    for (const double share : kDefaultShares)
        points << QString::number(double(RangeLow) + share * (double(RangeHigh) - RangeLow), 'g',
                                  6);
    Edit_Points->setText(points.join(QLatin1String("; ")));
}

// Only a preview: ReadSettings parses the field again when a run starts.
void TFrameVerify::Edit_PointsChange() {
    QList<TypedPoint> points;
    QString bad;
    if (!ParseWindowPoints(Edit_Points->text(), &points, &bad)) {
        Label_PointsParsed->setText(PointsRefused(bad));
        SetColour(Label_PointsParsed, kFailColour);
        return;
    }
    QStringList shown;
    for (const TypedPoint& p : points)
        shown << NominalText(p.value);
    Label_PointsParsed->setText(QStringLiteral("Будут поверены точки (%1): %2 %3")
                                    .arg(points.size())
                                    .arg(shown.join(QLatin1String("; ")), unit_));
    // The default palette restores the normal text colour after a refusal.
    Label_PointsParsed->setPalette(QPalette());
}

bool TFrameVerify::Running() const {
    return bench_ && bench_->Running();
}

// Fills s from the fields; returns false, after an error box, when the points or the tolerance
// cannot be parsed. The other fields are taken as they are.
bool TFrameVerify::ReadSettings(VerifySettings* s) {
    QString bad;
    if (!ParseWindowPoints(Edit_Points->text(), &s->points, &bad)) {
        Dialogs::ErrorBox(PointsRefused(bad));
        return false;
    }
    s->pointsText = Edit_Points->text().trimmed();
    // Index 0 is "% диапазона"; index 1 is the device's unit.
    const bool percent = ComboBox_ToleranceUnit->currentIndex() == 0;
    const QString typed = Edit_Tolerance->text().trimmed();
    QString number = typed;
    // The unit is the list's; a "%" typed as well is not a second one.
    if (percent && number.endsWith(QLatin1Char('%')))
        number.chop(1);
    // A comma is taken as the decimal point: "0,25%" in percent mode becomes "0.25".
    number = number.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    // A "%" still left is refused: "0,25%%" in percent mode, or any "%" when the unit is the
    // device's.
    if (number.endsWith(QLatin1Char('%')) || !ParseTolerance(number, &s->tolerance)) {
        Dialogs::ErrorBox(QStringLiteral("Неверный допуск: «%1». Допуск — положительное число, "
                                         "например 0,25.")
                              .arg(typed));
        return false;
    }
    s->tolerance.percent = percent;
    // The run records the tolerance with its kind, e.g. "0.25%" or "1.5".
    s->toleranceText = percent ? number + QLatin1Char('%') : number;
    s->samples = CSpinEdit_Samples->value();
    s->settleSeconds = CSpinEdit_Settle->value();
    s->upDown = CheckBox_UpDown->isChecked();
    s->referenceName = Edit_Reference->text().trimmed();
    s->operatorName = Edit_Operator->text().trimmed();
    s->program = QStringLiteral("vesk");
    return true;
}

// The settings are checked and the names saved before anything is stopped, so a refused plan
// leaves the calibration and the polling untouched.
void TFrameVerify::BitBtn_StartVerifyClick() {
    if (Running())
        return;
    VerifySettings s;
    if (!ReadSettings(&s))
        return;
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    settings.setValue(kReferenceKey, s.referenceName);
    settings.setValue(kOperatorKey, s.operatorName);

    // The port passes to the engine's link until the run ends.
    Form1->FrameVesk_Param1->FrameCalib1->ChainInterrupted(QStringLiteral("verification started"));
    // The main window's measuring is stopped when either its request step or its poll timer shows
    // it running.
    if (RequestStep >= 1000 || Form1->TimerOpros->isActive())
        Form1->StopMeasClick();
    FormProgress->hide();
    Form1->RS->CloseLink();
    // With RequestStep at 0 the progress window's timer no longer moves its gauge.
    RequestStep = 0;

    // The previous run, report and protocol are cleared so that no label or button refers to them.
    run_ = VerifyRun();
    reportPath_.clear();
    protocolPath_.clear();
    Label_ProtocolPath->clear();
    Label_ProtocolPath->hide();
    ShowResults();
    ShowTableMark();
    Label_Verdict->clear();
    // One session, on the port selected on the settings page; the bench is a child of this frame.
    auto* bench = new BenchVerification(
        s, {{Form1->FrameVesk_Param1->ComboBox_Port->currentText(), QString()}}, false, this);
    bench_ = bench;
    Connect(bench);
    SetRunning(true);
    Label_Status->setText(QStringLiteral("Чтение прибора…"));
    bench->Start();
}

void TFrameVerify::Connect(BenchVerification* bench) {
    // The run and report path are copied as soon as the session is ready, so that sampleTaken can
    // use the device's decimals.
    connect(bench, &BenchVerification::ready, this, [this, bench] {
        run_ = bench->Session(0).Run();
        reportPath_ = bench->Session(0).ReportPath();
    });
    connect(bench, &BenchVerification::pointStarted, this,
            [this](int k, int m, double nominal, Direction direction) {
                Label_Status->setText(QStringLiteral("Точка %1 из %2: %3 %4%5")
                                          .arg(k)
                                          .arg(m)
                                          .arg(NominalText(nominal), unit_, Arrow(direction)));
            });
    connect(bench, &BenchVerification::referenceNeeded, this, &TFrameVerify::OnReferenceNeeded);
    connect(bench, &BenchVerification::referenceSettled, this, [this](int k, double) {
        Label_Status->setText(QStringLiteral("Точка %1: выдержка %2 с, затем %3 отсчётов")
                                  .arg(k)
                                  .arg(CSpinEdit_Settle->value())
                                  .arg(CSpinEdit_Samples->value()));
    });
    // The sample is shown with the decimals of the device as recorded in run_.
    connect(bench, &BenchVerification::sampleTaken, this, [this](int, int k, const Sample& sample) {
        Label_Status->setText(QStringLiteral("Точка %1: отсчёт %2 %3")
                                  .arg(k)
                                  .arg(FixedText(sample.value, run_.device.decimals), unit_));
    });
    connect(bench, &BenchVerification::pointDone, this, &TFrameVerify::OnPointDone);
    connect(bench, &BenchVerification::sessionEnded, this,
            [this](int, SessionEnd end) { OnSessionEnded(end); });
    connect(bench, &BenchVerification::finished, this, &TFrameVerify::OnFinished);
}

// The nominal is prefilled and selected, so Enter accepts it and typing replaces it.
void TFrameVerify::OnReferenceNeeded(int k, int m, double nominal) {
    nominal_ = nominal;
    Edit_RefValue->setText(NominalText(nominal));
    Edit_RefValue->setEnabled(true);
    SetFieldColour(Edit_RefValue, FieldColour::White);
    BitBtn_Accept->setEnabled(true);
    Label_Status->setText(QStringLiteral("Точка %1 из %2: установите %3 %4 и нажмите «Принять»")
                              .arg(k)
                              .arg(m)
                              .arg(NominalText(nominal), unit_));
    Edit_RefValue->setFocus();
    Edit_RefValue->selectAll();
}

bool TFrameVerify::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit_RefValue && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys with Ctrl or Meta skip the reference rule, so shortcuts still reach the field; a
        // key the rule handles is consumed.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return ReferenceKeyPress(Edit_RefValue, key->text());
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameVerify::BitBtn_AcceptClick() {
    // Enter in the field also calls this, so the disabled state of the button is checked as well.
    if (!Running() || !BitBtn_Accept->isEnabled())
        return;
    double value = 0.0;
    // Text that does not parse is ignored silently; the field stays open.
    if (!ParseTypedReference(Edit_RefValue->text(), &value))
        return;
    switch (CheckReference(float(value), RangeLow, RangeHigh)) {
    case ReferenceBound::BelowMinimum:
        Dialogs::ErrorBox(QStringLiteral("Значение эталона меньше минимально допустимого!"));
        return;
    case ReferenceBound::AboveMaximum:
        Dialogs::ErrorBox(QStringLiteral("Значение эталона больше максимально допустимого!"));
        return;
    case ReferenceBound::Inside:
        break;
    }
    // The prompt showed the nominal with all its digits: anything else was applied instead.
    double shown = nominal_;
    ParseTypedReference(NominalText(nominal_), &shown);
    const bool typed = value != shown;
    Edit_RefValue->setEnabled(false);
    SetFieldColour(Edit_RefValue, FieldColour::Menu);
    BitBtn_Accept->setEnabled(false);
    // A typed value is passed and flagged as typed; otherwise the exact nominal is passed.
    bench_->SupplyReference(typed ? value : nominal_, typed);
}

void TFrameVerify::BitBtn_CancelClick() {
    // The rest of the teardown arrives through the bench's finished signal.
    ChainInterrupted(RunReason::Of(RunReason::Kind::Cancelled));
}

void TFrameVerify::ChainInterrupted(const RunReason& why) {
    if (Running())
        bench_->Abort(why);
}

// True when nothing runs, or when the operator agreed and the run was aborted; false leaves the
// run going.
bool TFrameVerify::AskToEnd(const RunReason& why) {
    if (!Running())
        return true;
    if (!Dialogs::AskYesNo(QStringLiteral("Идёт поверка. Прервать?")))
        return false;
    ChainInterrupted(why);
    return true;
}

void TFrameVerify::OnPointDone() {
    run_ = bench_->Session(0).Run();
    ShowResults();
    TableWidget_Results->scrollToBottom();
}

// Every row is rebuilt each time. A point not yet measured shows only its nominal and reference,
// with dashes elsewhere.
void TFrameVerify::ShowResults() {
    const ResultDigits digits = run_.Digits();
    TableWidget_Results->setRowCount(int(run_.results.size()));
    for (int row = 0; row < run_.results.size(); ++row) {
        const PointResult& r = run_.results[row];
        // A point passes only when measured, within tolerance and within the hysteresis limit.
        const bool pass = r.complete && r.pass && r.hysteresisPass;
        const QString none = QStringLiteral("—");
        const auto result = [&](double value) { return r.complete ? Number(value) : none; };
        const QStringList cells = {NominalText(r.plan.nominal) + Arrow(r.plan.direction),
                                   Number(r.reference),
                                   result(r.mean),
                                   r.complete && r.deviation ? Number(*r.deviation) : none,
                                   result(r.error),
                                   r.complete ? FixedText(r.errorPercent, digits.percent) : none,
                                   r.complete && r.hysteresis ? Number(*r.hysteresis) : none,
                                   !r.complete ? QStringLiteral("не измерена")
                                   : pass      ? QStringLiteral("годен")
                                               : QStringLiteral("не годен")};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(column == cells.size() - 1 ? Qt::AlignCenter
                                                              : Qt::AlignRight | Qt::AlignVCenter);
            // Only measured points that fail are shaded; unmeasured ones are not.
            if (r.complete && !pass)
                item->setBackground(kFailedRow);
            TableWidget_Results->setItem(row, column, item);
        }
    }
}

void TFrameVerify::OnSessionEnded(SessionEnd end) {
    // The device status number and the reason text come from the session's recorded reason.
    const RunReason& reason = bench_->Session(0).Reason();
    switch (end) {
    case SessionEnd::NoReply:
        Dialogs::ErrorBox(QStringLiteral("Прибор не отвечает!"));
        break;
    case SessionEnd::DeviceStatus:
        Dialogs::PlainMessage(QString::fromUtf8(StatusText(reason.number)));
        break;
    case SessionEnd::UnexpectedDevice:
    case SessionEnd::BadPlan:
    case SessionEnd::FileError:
        Dialogs::ErrorBox(QStringLiteral("Поверка невозможна: %1").arg(reason.Russian()));
        break;
    default:
        // The link has told why a port could not be opened; the rest the verdict line says.
        break;
    }
}

void TFrameVerify::OnFinished() {
    // A second finished signal, or one arriving after the bench is gone, does nothing.
    if (!bench_)
        return;
    const VerificationSession& session = bench_->Session(0);
    run_ = session.Run();
    // reportPath_ must be set before SetRunning(false), which enables Protocol and Print only when
    // a report exists.
    reportPath_ = session.ReportCreated() ? session.ReportPath() : QString();
    SetRunning(false);
    Label_Status->clear();
    ShowResults();
    ShowVerdict();
    // Deleted later, since this runs inside the bench's own signal.
    bench_->deleteLater();
}

void TFrameVerify::ShowVerdict() {
    // After TableWritten, the verdict is prefixed to say these are as-found results.
    const QString asFound =
        run_.tableWritten.isValid() ? QStringLiteral("До подстройки. ") : QString();
    if (!run_.Complete()) {
        Label_Verdict->setText(
            QStringLiteral("%1Поверка не завершена (%2): измерено %3 из %4 точек")
                .arg(asFound, run_.incomplete.Russian())
                .arg(run_.Measured())
                .arg(run_.plan.size()));
        Label_Verdict->setPalette(QPalette());
        return;
    }
    const ResultDigits digits = run_.Digits();
    const PointResult* largest = run_.LargestError();
    const bool pass = run_.Failed() == 0;
    // Both the unit and the percent forms are shown: a tolerance of 1.5 over a span of 600 gives
    // "(0.25 %)"; a zero span shows 0.
    const double tolerance = run_.ToleranceInUnit();
    const double span = run_.Span();
    Label_Verdict->setText(
        QStringLiteral("%1%2: наибольшая погрешность %3 %4 (%5 %), допуск ±%6 %4 (%7 %)")
            .arg(asFound, pass ? QStringLiteral("Годен") : QStringLiteral("Не годен"),
                 Number(largest ? largest->error : 0.0), unit_,
                 FixedText(largest ? largest->errorPercent : 0.0, digits.percent),
                 Number(tolerance),
                 FixedText(span != 0.0 ? 100.0 * tolerance / span : 0.0, digits.percent)));
    SetColour(Label_Verdict, pass ? kPassColour : kFailColour);
}

void TFrameVerify::TableWritten() {
    // Ignored while a run goes on or when there are no results to mark.
    if (Running() || run_.results.isEmpty())
        return;
    run_.tableWritten = QDateTime::currentDateTimeUtc();
    QString error;
    // A failure to save the mark to the report is only reported; the mark is still shown in the
    // frame.
    if (!reportPath_.isEmpty() && !SaveReport(run_, reportPath_, &error))
        Dialogs::ErrorBox(QStringLiteral("Не удалось отметить в отчёте %1, что результаты "
                                         "получены до подстройки.")
                              .arg(QDir::toNativeSeparators(reportPath_)));
    ShowTableMark();
    ShowVerdict();
}

// Shows the local time of the table write when the run carries one; otherwise the notice is
// hidden.
void TFrameVerify::ShowTableMark() {
    Label_TableMark->setVisible(run_.tableWritten.isValid());
    if (run_.tableWritten.isValid())
        Label_TableMark->setText(
            QStringLiteral("Результаты до подстройки: коэффициенты прибора записаны в %1, после "
                           "этой поверки.")
                .arg(run_.tableWritten.toLocalTime().toString(QStringLiteral("HH:mm:ss"))));
}

// Protocol and Print need a finished run with a report; the reference prompt is closed whenever no
// run goes on.
void TFrameVerify::SetRunning(bool running) {
    for (QWidget* control :
         {static_cast<QWidget*>(GroupBox_Settings), static_cast<QWidget*>(BitBtn_StartVerify)})
        control->setEnabled(!running);
    BitBtn_Cancel->setEnabled(running);
    BitBtn_Protocol->setEnabled(!running && !reportPath_.isEmpty());
    BitBtn_Print->setEnabled(!running && !reportPath_.isEmpty());
    if (!running) {
        Edit_RefValue->setEnabled(false);
        SetFieldColour(Edit_RefValue, FieldColour::Menu);
        BitBtn_Accept->setEnabled(false);
    }
}

// Uses the unit decimals of the current run.
QString TFrameVerify::Number(double value) const {
    return FixedText(value, run_.Digits().unit);
}

// The PDF goes next to the report with its base name: for run.json that is run.pdf, then
// run-2.pdf, run-3.pdf if those exist. Returns empty after an error box.
QString TFrameVerify::WriteProtocol() {
    const QFileInfo report(reportPath_);
    const QString stem = report.path() + QLatin1Char('/') + report.completeBaseName();
    // An earlier protocol stays as it was: each one gets a name of its own.
    QString pdf = stem + QStringLiteral(".pdf");
    for (int n = 2; QFileInfo::exists(pdf); ++n)
        pdf = stem + QStringLiteral("-%1.pdf").arg(n);
    ProtocolError error;
    if (!RenderProtocol(reportPath_, pdf, &error)) {
        Dialogs::ErrorBox(QStringLiteral("Не удалось сохранить протокол: %1").arg(error.Russian()));
        return {};
    }
    protocolPath_ = pdf;
    Label_ProtocolPath->setText(QStringLiteral("Протокол: %1").arg(QDir::toNativeSeparators(pdf)));
    Label_ProtocolPath->show();
    return pdf;
}

void TFrameVerify::BitBtn_ProtocolClick() {
    const QString pdf = WriteProtocol();
    // The protocol is written first; only if no viewer opens it is its path shown.
    if (!pdf.isEmpty() && !OpenPdf(pdf))
        Dialogs::InformationBox(QStringLiteral("Протокол сохранён в файле %1. Программы для "
                                               "просмотра PDF не нашлось: откройте файл сами.")
                                    .arg(QDir::toNativeSeparators(pdf)));
}

void TFrameVerify::BitBtn_PrintClick() {
    // Prints on the default printer with no dialog; without one, nothing is printed.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        Dialogs::ErrorBox(QStringLiteral("Принтер не установлен."));
        return;
    }
    PrintedProtocol protocol;
    ProtocolError error;
    // The printout is built from the report file, not from run_.
    if (!LoadProtocol(reportPath_, &protocol, &error)) {
        Dialogs::ErrorBox(QStringLiteral("Не удалось прочитать отчёт: %1").arg(error.Russian()));
        return;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    // A queue of several protocols tells them apart.
    printer.setDocName(QStringLiteral("%1 %2 %3")
                           .arg(protocol.title, run_.device.SerialText(),
                                run_.started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))));
    if (PaintProtocol(protocol, printer, &error))
        return;
    // Only a page that is too small gets its reason added to the message.
    const QString why = error.kind == ProtocolError::Kind::PageTooSmall
                            ? QStringLiteral(": ") + error.Russian()
                            : QString();
    Dialogs::ShowError(QStringLiteral("Не удалось распечатать протокол на принтере \"%1\"%2")
                           .arg(info.printerName(), why));
}
