// The dispatcher's rows of the link check and of the settings read and write.
#include "DispatcherSteps.h"

#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Frame_graph.h"
#include "Framevesk__param.h"
#include "LittleEndian.h"
#include "NumberFormat.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const char* const kValueBody = "1;0";

// The step whose read was repeated because its payload did not scan; 0 when none. Every way
// into a step passes the step before it, which clears this.
int rereadStep = 0;

// The version text is in the code page the device's texts assume, Windows-1251: 0x80..0xBF
// are this table, 0xC0..0xFF the Cyrillic alphabet in order. 0x98 has no letter; it is U+0098,
// as Windows itself converts it.
const std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, //
};

QString Cp1251ToString(const std::string& bytes) {
    QString text;
    text.reserve(int(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // An edit control shows a text up to its first NUL.
        if (byte == 0)
            break;
        if (byte < 0x80)
            text += QChar(byte);
        else if (byte < 0xC0)
            text += QChar(kCp1251High[byte - 0x80]);
        else
            text += QChar(char16_t(0x0410 + (byte - 0xC0)));
    }
    return text;
}

// The first n bytes of a payload; bytes a short payload does not give are zero, never what an
// earlier value left.
template <std::size_t N> std::array<std::uint8_t, N> PayloadBytes(const char* payload) {
    std::array<std::uint8_t, N> bytes{};
    HexToBytes(bytes.data(), payload, N);
    return bytes;
}

float PayloadFloat(const char* payload) {
    return FloatFromLittleEndian(PayloadBytes<4>(payload).data());
}

std::int32_t PayloadInt32(const char* payload) {
    return std::int32_t(Uint32FromLittleEndian(PayloadBytes<4>(payload).data()));
}

TFrameVesk_Param& Frame() {
    return *Form1->FrameVesk_Param1;
}

// The unit the device reports, and everything shown in it.
void SelectUnit(bool known, unsigned code) {
    if (known && code < PressureUnitNames.size()) {
        Form1->FPressureUnit = QString::fromUtf8(PressureUnitNames[code]);
        CurrentUnitCode = std::int32_t(code);
        CurrentUnitFactor = PressureUnitFactors[code];
        Form1->FrameGraph1->SetLeftAxisTitle(Form1->FPressureUnit);
    }
    // In single precision, as the limits are kept: 2500 kPa is 2500000 Pa, not 2499999.88.
    RangeLow = RangeLowRaw / CurrentUnitFactor;
    RangeHigh = RangeHighRaw / CurrentUnitFactor;
    const QString& unit = Form1->FPressureUnit;
    Frame().eb_Diap->setText(FormatFloat(QStringLiteral("0.##"), RangeLow) + QStringLiteral("...") +
                             FormatFloat(QStringLiteral("#.##"), RangeHigh) + QStringLiteral("  ") +
                             unit);
    TFrameCalib& calib = *Frame().FrameCalib1;
    calib.GroupBox_Pmin->setTitle(QStringLiteral(" P минимальное, ") + unit);
    calib.GroupBox_Pmax->setTitle(QStringLiteral(" P максимальное, ") + unit);
}

// Steps 7..10 take one hexadecimal number. A payload that does not scan gets the read of the
// same parameter once more, in the same step and with nothing else in flight; if that does not
// scan either, the shown value stays and the chain goes on.
struct HexStep {
    int parameter;
    void (*apply)(bool scanned, unsigned value);
    int nextParameter;
};

void ApplyUnit(bool scanned, unsigned value) {
    SelectUnit(scanned, value);
}

void ApplyAveraging(bool scanned, unsigned value) {
    if (scanned)
        Frame().CSpinEdit_cUsred->setValue(int(value));
}

void ApplyDecimals(bool scanned, unsigned value) {
    if (scanned)
        Frame().CSpinEdit_cDecDig->setValue(int(value));
}

void ApplyUnitLang(bool scanned, unsigned value) {
    // An index without an item leaves none selected.
    if (scanned)
        Frame().cb_Lang->setCurrentIndex(int(value));
}

int RunHexStep(int address, const char* payload, const HexStep& row) {
    unsigned value = 0;
    const bool scanned = ScanHexC(payload, value) == 1;
    if (!scanned && rereadStep != RequestStep) {
        rereadStep = RequestStep;
        Form1->RS->ReadParam(address, row.parameter);
        return 0;
    }
    rereadStep = 0;
    row.apply(scanned, value);
    Form1->RS->ReadParam(address, row.nextParameter);
    ++RequestStep;
    return 0;
}

int TypeReply(int address, const char* payload) {
    if (std::strcmp(payload, "13") == 0) {
        Form1->ShowDevicePanels(false);
        Form1->RS->SendCommand(address, kValueBody);
        RequestStep = 1000;
        return 0;
    }
    if (std::strcmp(payload, "43") == 0) {
        Form1->ShowDevicePanels(true);
        Form1->RS->WriteParam(address, PAR_ACCESS, kAccessCode);
        RequestStep = 1;
        return 0;
    }
    Dialogs::ErrorBox(QStringLiteral("Неизвестный тип прибора!"));
    return -1;
}

} // namespace

int SettingsReadRow(int address, const char* payload) {
    if (RequestStep != rereadStep)
        rereadStep = 0;
    switch (RequestStep) {
    case 0:
        return TypeReply(address, payload);
    case 1:
        Form1->RS->WriteParam(address, PAR_ACCESS, kAccessCode);
        RequestStep = 2;
        ShowProgress();
        return 0;
    case 2:
        Form1->RS->ReadParam(address, PAR_SERIAL);
        RequestStep = 3;
        ShowProgress();
        return 0;
    case 3:
        Frame().eb_ZavNo->setText(QString::asprintf("%08d", int(PayloadInt32(payload))));
        Form1->RS->ReadParam(address, PAR_VERSION);
        RequestStep = 4;
        return 0;
    case 4:
        Frame().eb_Ver->setText(Cp1251ToString(HexToText(payload)));
        Form1->RS->ReadParam(address, PAR_RANGE_LOW);
        RequestStep = 5;
        return 0;
    case 5:
        RangeLowRaw = PayloadFloat(payload);
        Form1->RS->ReadParam(address, PAR_RANGE_HIGH);
        RequestStep = 6;
        return 0;
    case 6:
        RangeHighRaw = PayloadFloat(payload);
        Form1->RS->ReadParam(address, PAR_UNIT);
        RequestStep = 7;
        return 0;
    case 7:
        return RunHexStep(address, payload, {PAR_UNIT, ApplyUnit, PAR_AVERAGING});
    case 8:
        return RunHexStep(address, payload, {PAR_AVERAGING, ApplyAveraging, PAR_DECIMALS});
    case 9:
        return RunHexStep(address, payload, {PAR_DECIMALS, ApplyDecimals, PAR_UNIT_LANG});
    case 10:
        return RunHexStep(address, payload, {PAR_UNIT_LANG, ApplyUnitLang, PAR_BUZZER});
    case 11:
        Frame().CSpin_VPI->setValue(PayloadBytes<1>(payload)[0]);
        RequestStep = 0;
        FormProgress->hide();
        Frame().Btn_ReadDevParams->setEnabled(true);
        return -1;
    default:
        return 0;
    }
}

int SettingsWriteRow(int address, const char*) {
    TFrameVesk_Param& frame = Frame();
    switch (RequestStep) {
    case 101:
        ShowProgress();
        Form1->RS->WriteParamValue(address, PAR_DECIMALS, frame.CSpinEdit_cDecDig->value(), 1);
        RequestStep = 102;
        return 0;
    case 102:
        // No item selected writes FF, the low byte of -1.
        Form1->RS->WriteParamValue(address, PAR_UNIT_LANG, frame.LangItemIndex(), 1);
        RequestStep = 103;
        return 0;
    case 103:
        // The acknowledgement of this last write continues as the read from the second access
        // write, so the panel shows what the device now holds.
        Form1->RS->WriteParamValue(address, PAR_BUZZER, frame.CSpin_VPI->value(), 1);
        RequestStep = 1;
        FormProgress->hide();
        return 0;
    default:
        return 0;
    }
}

int LinkCheckRow(int address, const char* payload) {
    const bool full = std::strcmp(payload, "43") == 0;
    if (!full && std::strcmp(payload, "13") != 0) {
        Dialogs::ErrorBox(QStringLiteral("Неизвестный тип прибора!"));
        return -1;
    }
    Dialogs::InformationBox(QStringLiteral("Связь с прибором установлена!"));
    if (!full) {
        Form1->ShowDevicePanels(false);
        return -1;
    }
    Form1->ShowDevicePanels(true);
    RequestStep = 1;
    ShowProgress();
    Form1->RS->WriteParam(address, PAR_ACCESS, kAccessCode);
    return 0;
}
