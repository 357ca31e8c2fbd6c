#include "Unitverify.h"

#include "BenchVerification.h"
#include "CalibMath.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "PrintedProtocol.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QUrl>

#include <cmath>

namespace {

const QString kReferenceKey = QStringLiteral("verification/reference");
const QString kOperatorKey = QStringLiteral("verification/operator");
const QStringList kColumns = {QStringLiteral("Точка"),       QStringLiteral("Эталон"),
                              QStringLiteral("Среднее"),     QStringLiteral("СКО"),
                              QStringLiteral("Погрешность"), QStringLiteral("Погр., %"),
                              QStringLiteral("Гистерезис"),  QStringLiteral("Результат")};
const QColor kFailedRow(255, 205, 205);
// The default points, as shares of the range.
constexpr double kDefaultShares[] = {0.0, 0.25, 0.5, 0.75, 1.0};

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

// "device status 3: text" -> "text", as the window's status box shows it.
QString StatusOf(const QString& reason) {
    const int colon = reason.indexOf(QLatin1String(": "));
    return colon < 0 ? reason : reason.mid(colon + 2);
}

} // namespace

TFrameVerify::TFrameVerify(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    TableWidget_Results->setColumnCount(int(kColumns.size()));
    TableWidget_Results->setHorizontalHeaderLabels(kColumns);
    TableWidget_Results->verticalHeader()->hide();
    TableWidget_Results->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    SetFieldColour(Edit_RefValue, FieldColour::Menu);
    Edit_RefValue->installEventFilter(this);

    const QSettings settings;
    Edit_Reference->setText(settings.value(kReferenceKey).toString());
    Edit_Operator->setText(settings.value(kOperatorKey).toString());

    connect(BitBtn_StartVerify, &QPushButton::clicked, this,
            &TFrameVerify::BitBtn_StartVerifyClick);
    connect(BitBtn_Accept, &QPushButton::clicked, this, &TFrameVerify::BitBtn_AcceptClick);
    connect(Edit_RefValue, &QLineEdit::returnPressed, this, &TFrameVerify::BitBtn_AcceptClick);
    connect(BitBtn_Cancel, &QPushButton::clicked, this, &TFrameVerify::BitBtn_CancelClick);
    connect(BitBtn_Protocol, &QPushButton::clicked, this, &TFrameVerify::BitBtn_ProtocolClick);
    connect(BitBtn_Print, &QPushButton::clicked, this, &TFrameVerify::BitBtn_PrintClick);
    ShowDevice();
}

TFrameVerify::~TFrameVerify() {
    ChainInterrupted(QStringLiteral("window closed"));
}

void TFrameVerify::ShowDevice() {
    if (Running())
        return;
    unit_ = Form1->FPressureUnit;
    for (QLabel* label : {Label_PointsUnit, Label_RefUnit})
        label->setText(unit_);
    const int kind = std::max(0, ComboBox_ToleranceUnit->currentIndex());
    ComboBox_ToleranceUnit->clear();
    ComboBox_ToleranceUnit->addItems({QStringLiteral("% диапазона"), unit_});
    ComboBox_ToleranceUnit->setCurrentIndex(kind);
    QStringList points;
    for (const double share : kDefaultShares)
        points << QString::number(double(RangeLow) + share * (double(RangeHigh) - RangeLow), 'g',
                                  6);
    Edit_Points->setText(points.join(QLatin1String(", ")));
}

bool TFrameVerify::Running() const {
    return bench_ && bench_->Running();
}

void TFrameVerify::BitBtn_StartVerifyClick() {
    if (Running())
        return;
    VerifySettings s;
    s.pointsText = Edit_Points->text().simplified().replace(QLatin1Char(';'), QLatin1Char(','));
    s.toleranceText = Edit_Tolerance->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (ComboBox_ToleranceUnit->currentIndex() == 0)
        s.toleranceText += QLatin1Char('%');
    s.samples = CSpinEdit_Samples->value();
    s.settleSeconds = CSpinEdit_Settle->value();
    s.upDown = CheckBox_UpDown->isChecked();
    s.referenceName = Edit_Reference->text().trimmed();
    s.operatorName = Edit_Operator->text().trimmed();
    s.program = QStringLiteral("vesk");
    QString bad;
    if (!s.Parse(&bad)) {
        Dialogs::ErrorBox(QStringLiteral("Неверные точки или допуск: %1").arg(bad));
        return;
    }
    QSettings settings;
    settings.setValue(kReferenceKey, s.referenceName);
    settings.setValue(kOperatorKey, s.operatorName);

    // The port passes to the engine's link until the run ends.
    Form1->FrameVesk_Param1->FrameCalib1->ChainInterrupted(QStringLiteral("verification started"));
    if (RequestStep >= 1000 || Form1->TimerOpros->isActive())
        Form1->StopMeasClick();
    FormProgress->hide();
    Form1->RS->CloseLink();
    RequestStep = 0;

    TableWidget_Results->setRowCount(0);
    Label_Verdict->clear();
    reportPath_.clear();
    auto* bench = new BenchVerification(
        s, {{Form1->FrameVesk_Param1->ComboBox_Port->currentText(), QString()}}, false, this);
    bench_ = bench;
    Connect(bench);
    SetRunning(true);
    Label_Status->setText(QStringLiteral("Чтение прибора…"));
    bench->Start();
}

void TFrameVerify::Connect(BenchVerification* bench) {
    connect(bench, &BenchVerification::ready, this, [this, bench] {
        decimals_ = bench->Session(0).Run().Decimals();
        reportPath_ = bench->Session(0).ReportPath();
    });
    connect(bench, &BenchVerification::pointStarted, this,
            [this](int k, int m, double nominal, Direction direction) {
                Label_Status->setText(QStringLiteral("Точка %1 из %2: %3 %4%5")
                                          .arg(k)
                                          .arg(m)
                                          .arg(Number(nominal), unit_, Arrow(direction)));
            });
    connect(bench, &BenchVerification::referenceNeeded, this, &TFrameVerify::OnReferenceNeeded);
    connect(bench, &BenchVerification::referenceSettled, this, [this](int k, double) {
        Label_Status->setText(QStringLiteral("Точка %1: выдержка %2 с, затем %3 отсчётов")
                                  .arg(k)
                                  .arg(CSpinEdit_Settle->value())
                                  .arg(CSpinEdit_Samples->value()));
    });
    connect(bench, &BenchVerification::sampleTaken, this, [this](int, int k, const Sample& sample) {
        Label_Status->setText(
            QStringLiteral("Точка %1: отсчёт %2 %3").arg(k).arg(Number(sample.value), unit_));
    });
    connect(bench, &BenchVerification::pointDone, this,
            [this](int, int, const PointResult& result) { OnPointDone(result); });
    connect(bench, &BenchVerification::sessionEnded, this,
            [this](int, SessionEnd end, const QString& reason) { OnSessionEnded(end, reason); });
    connect(bench, &BenchVerification::finished, this, &TFrameVerify::OnFinished);
}

void TFrameVerify::OnReferenceNeeded(int k, int m, double nominal) {
    nominal_ = nominal;
    Edit_RefValue->setText(Number(nominal));
    Edit_RefValue->setEnabled(true);
    SetFieldColour(Edit_RefValue, FieldColour::White);
    BitBtn_Accept->setEnabled(true);
    Label_Status->setText(QStringLiteral("Точка %1 из %2: установите %3 %4 и нажмите «Принять»")
                              .arg(k)
                              .arg(m)
                              .arg(Number(nominal), unit_));
    Edit_RefValue->setFocus();
    Edit_RefValue->selectAll();
}

bool TFrameVerify::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit_RefValue && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return ReferenceKeyPress(Edit_RefValue, key->text());
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameVerify::BitBtn_AcceptClick() {
    if (!Running() || !BitBtn_Accept->isEnabled())
        return;
    double value = 0.0;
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
    const bool typed = Edit_RefValue->text() != Number(nominal_);
    Edit_RefValue->setEnabled(false);
    SetFieldColour(Edit_RefValue, FieldColour::Menu);
    BitBtn_Accept->setEnabled(false);
    bench_->SupplyReference(typed ? value : nominal_, typed);
}

void TFrameVerify::BitBtn_CancelClick() {
    ChainInterrupted(QStringLiteral("Отмена"));
}

void TFrameVerify::ChainInterrupted(const QString& why) {
    if (Running())
        bench_->Abort(why);
}

void TFrameVerify::OnPointDone(const PointResult& result) {
    const bool pass = result.complete && result.pass && result.hysteresisPass;
    const QString verdict = !result.complete ? QStringLiteral("не завершена")
                            : pass           ? QStringLiteral("годен")
                                             : QStringLiteral("не годен");
    const QString deviation = result.deviation ? Number(*result.deviation) : QStringLiteral("—");
    const QString hysteresis = result.hysteresis ? Number(*result.hysteresis) : QStringLiteral("—");
    const QStringList cells = {Number(result.plan.nominal) + Arrow(result.plan.direction),
                               Number(result.reference),
                               Number(result.mean),
                               deviation,
                               Number(result.errorShown),
                               FixedText(result.errorPercent, 3),
                               hysteresis,
                               verdict};
    const int row = TableWidget_Results->rowCount();
    TableWidget_Results->insertRow(row);
    for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setTextAlignment(column == cells.size() - 1 ? Qt::AlignCenter
                                                          : Qt::AlignRight | Qt::AlignVCenter);
        if (!pass)
            item->setBackground(kFailedRow);
        TableWidget_Results->setItem(row, column, item);
    }
    TableWidget_Results->scrollToBottom();
}

void TFrameVerify::OnSessionEnded(SessionEnd end, const QString& reason) {
    switch (end) {
    case SessionEnd::NoReply:
        Dialogs::ErrorBox(QStringLiteral("Прибор не отвечает!"));
        break;
    case SessionEnd::DeviceStatus:
        Dialogs::PlainMessage(StatusOf(reason));
        break;
    case SessionEnd::UnexpectedDevice:
    case SessionEnd::BadPlan:
    case SessionEnd::FileError:
        Dialogs::ErrorBox(QStringLiteral("Поверка невозможна: %1").arg(reason));
        break;
    default:
        // The link has told why a port could not be opened; the rest the verdict line says.
        break;
    }
}

void TFrameVerify::OnFinished() {
    if (!bench_)
        return;
    reportPath_ = bench_->Session(0).ReportCreated() ? bench_->Session(0).ReportPath() : QString();
    SetRunning(false);
    ShowVerdict();
    bench_->deleteLater();
}

void TFrameVerify::ShowVerdict() {
    const VerifyRun& run = bench_->Session(0).Run();
    Label_Status->clear();
    QPalette palette = Label_Verdict->palette();
    if (!run.Complete()) {
        Label_Verdict->setText(QStringLiteral("Поверка не завершена (%1)").arg(run.incomplete));
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Active, QPalette::Text));
        Label_Verdict->setPalette(palette);
        return;
    }
    const double largest = std::abs(run.LargestError());
    const bool pass = run.Failed() == 0;
    Label_Verdict->setText(QStringLiteral("%1: наибольшая погрешность %2 %3 (допуск %4 %3)")
                               .arg(pass ? QStringLiteral("Годен") : QStringLiteral("Не годен"),
                                    Number(largest), unit_, Number(run.ToleranceInUnit())));
    palette.setColor(QPalette::WindowText, pass ? QColor(0, 110, 0) : QColor(180, 0, 0));
    Label_Verdict->setPalette(palette);
}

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

QString TFrameVerify::Number(double value) const {
    return FixedText(value, decimals_);
}

QString TFrameVerify::WriteProtocol() {
    const QFileInfo report(reportPath_);
    const QString pdf =
        report.path() + QLatin1Char('/') + report.completeBaseName() + QStringLiteral(".pdf");
    QString error;
    if (!RenderProtocol(reportPath_, pdf, &error)) {
        Dialogs::ErrorBox(QStringLiteral("Не удалось сохранить протокол: %1").arg(error));
        return {};
    }
    return pdf;
}

void TFrameVerify::BitBtn_ProtocolClick() {
    const QString pdf = WriteProtocol();
    if (!pdf.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(pdf));
}

void TFrameVerify::BitBtn_PrintClick() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        Dialogs::ErrorBox(QStringLiteral("Принтер не установлен."));
        return;
    }
    PrintedProtocol protocol;
    QString error;
    if (!LoadProtocol(reportPath_, &protocol, &error)) {
        Dialogs::ErrorBox(QStringLiteral("Не удалось прочитать отчёт: %1").arg(error));
        return;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(protocol.title);
    if (!PaintProtocol(protocol, printer, &error))
        Dialogs::ShowError(QStringLiteral("Не удалось распечатать протокол на принтере \"%1\": %2")
                               .arg(info.printerName(), error));
}
