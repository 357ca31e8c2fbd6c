/*
 * Turns a write step number into one link request. Step 0 prepares through fixedAddress, step 1
 * sends the access code, steps 2..11 send one table row each, and step 12 commits. Every other
 * step writes the buzzer threshold. CalibWriteRowOf maps steps to rows for both the sender and the
 * name function, so both follow the same step order.
 */
#include "CalibWrite.h"

#include "Frame_RS232.h"
#include "LittleEndian.h"
#include "Protocol.h"

#include <cstdint>

namespace {

constexpr int kPrepareValue = 0x0E;

} // namespace

int CalibWriteRowOf(int step) {
    const int row = step - kCalibWriteFirstRow;
    // Step 2 gives row 0 and step 11 gives row 9. Steps 0, 1 and 12 upward give -1.
    return row >= 0 && row < 10 ? row : -1;
}

int SendCalibWriteStep(TFrame__RS232& link, int step, int address, int fixedAddress,
                       const CalibTable& table, int buzzer) {
    const int row = CalibWriteRowOf(step);
    if (step == 0)
        return link.WriteParamValue(fixedAddress, PAR_CALIB_PREP, kPrepareValue, 1);
    if (step == 1)
        return link.WriteParam(address, PAR_ACCESS, kAccessCode);
    if (row >= 0) {
        // The six coefficients fill 24 bytes, four little-endian bytes each, at offsets 0, 4, ...,
        // 20.
        std::uint8_t bytes[kCalibRowBytes];
        for (int j = 0; j < 6; ++j)
            FloatToLittleEndian(table[row][j], bytes + 4 * j);
        return link.WriteParamBytes(address, PAR_CALIB_ROW0 + row, bytes, kCalibRowBytes);
    }
    if (step == kCalibWriteCommit)
        return link.SendCommand(address, kCommitBody);
    // Step 13 and any step not matched above land here.
    return link.WriteParamValue(fixedAddress, PAR_BUZZER, buzzer, 1);
}

QString CalibWriteStepName(int step) {
    if (step == 0)
        return QStringLiteral("parameter %1").arg(PAR_CALIB_PREP);
    if (step == 1)
        return QStringLiteral("access code");
    if (CalibWriteRowOf(step) >= 0)
        return QStringLiteral("row %1 of 10").arg(CalibWriteRowOf(step) + 1);
    if (step == kCalibWriteCommit)
        return QString::fromLatin1(kCommitBody);
    return QStringLiteral("buzzer threshold");
}
