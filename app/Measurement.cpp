// The measurement run: "Старт", "Стоп", the poll timer and the chart buttons.
#include "Unit1.h"

#include "DecimatedGraph.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Frame_graph.h"
#include "SharedState.h"
#include "Unitcalib.h"
#include "Unitprogress.h"

#include <QTimer>
#include <qcustomplot.h>

namespace {

constexpr int kBaudRate = 1200;
constexpr int kMeasTimeoutMs = 1500;
constexpr int kMeasRepeats = 2;
const char* const kValueBody = "1;0";

// Shown once the current handler has returned: a box must not hold up the run.
void ReportJournalFailure(const RecordError& error) {
    const QString text = QStringLiteral("Журнал измерений не ведётся: %1. Измерение продолжается.")
                             .arg(error.text());
    QMetaObject::invokeMethod(
        Form1, [text] { Dialogs::ShowError(text); }, Qt::QueuedConnection);
}

} // namespace

void TForm1::StartMeasClick() {
    if (!FrameVesk_Param1->OtherChainStarted(OtherChain::Measurement))
        return;
    FormProgress->hide();
    const QString port = FrameVesk_Param1->ComboBox_Port->currentText();
    if (RS->SetPortByName(port, kBaudRate, kMeasTimeoutMs, kMeasRepeats) != 0) {
        Dialogs::ErrorBox(QStringLiteral("Невозможно открыть порт!"));
        PageControl1->setCurrentIndex(0);
        return;
    }
    if (RS->SendCommand(kDeviceAddress, kValueBody) != 0)
        return;
    RequestStep = 1000;
    TimerOpros->start();
    const QString serial = FrameVesk_Param1->eb_ZavNo->text();
    if (!Journal.Open(serial))
        ReportJournalFailure(Journal.Error());
    StartMeas->setVisible(false);
    StopMeas->setVisible(StartMeas->isHidden());
    TabSheet1->setEnabled(false);
    BtnAdd2protokl->setEnabled(true);
}

void TForm1::StopMeasClick() {
    StartMeas->setVisible(true);
    StopMeas->setVisible(StartMeas->isHidden());
    Label_Meas->setText(QStringLiteral("- - - - -"));
    BtnAdd2protokl->setEnabled(false);
    TabSheet1->setEnabled(true);
    RequestStep = 0;
    TimerOpros->stop();
    Journal.Close();
    RS->CloseLink();
    FormProgress->hide();
}

void TForm1::TimerOprosTimer() {
    if (RequestStep != 1001)
        return;
    // Marked outstanding before the send: a send that fails shows its one message, and the
    // ticks that fall due behind that box must not send again.
    RequestStep = 1000;
    if (RS->SendCommand(kDeviceAddress, kValueBody) != 0)
        StopMeasClick();
}

void TForm1::JournalReading(const char* payload) {
    if (!Journal.Append(QByteArray(payload), FPressureUnit))
        ReportJournalFailure(Journal.Error());
}

void TForm1::Button1Click() {
    FrameGraph1->ClearGraph();
}

void TForm1::ButtonClearGrTuneClick() {
    static_cast<DecimatedGraph*>(ChartTuneMeas->graph(0))->Clear();
    ChartTuneMeas->replot(QCustomPlot::rpQueuedReplot);
}
