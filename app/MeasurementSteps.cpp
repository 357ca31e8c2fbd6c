// The dispatcher's measurement row.
#include "DispatcherSteps.h"

#include "Frame_graph.h"
#include "NumberFormat.h"
#include "SharedState.h"
#include "Unit1.h"

int MeasurementRow(int, const char* payload) {
    if (ScanFloatC(payload, MeasuredValue) == 1) {
        // The device's own text, with its number of decimals.
        Form1->Label_Meas->setText(QString::fromLatin1(payload) + QLatin1Char(' ') +
                                   Form1->FPressureUnit);
        Form1->FrameGraph1->AddPoint(0, MeasuredValue);
        Form1->JournalReading(payload);
    }
    RequestStep = 1001;
    return 0;
}
