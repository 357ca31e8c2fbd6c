/*
 * Each request here is one DeviceClient::Exchange. Its reply's address or text is read back from
 * the client afterwards, and hex replies are decoded into DeviceInfo and CoefTable fields. A
 * method stops at the first failing exchange or undecodable reply and returns false with failure
 * filled, so the requests after it are not sent. When the constructor got -1, Identify sets
 * address_ from the reply; until then every other request would go to address -1.
 */
#include "DeviceRequests.h"

#include "CalibWrite.h"
#include "DeviceClient.h"
#include "Frame_RS232.h"
#include "LittleEndian.h"
#include "NumberFormat.h"
#include "Protocol.h"

namespace {

const char* const kTypeBody = "0";
const char* const kValueBody = "1;0";

} // namespace

// True for a device with settings; otherwise false with UnexpectedDevice and the reported type in
// the text.
bool RequireSettings(const DeviceInfo& info, Failure* failure) {
    return info.HasSettings() ||
           Fail(failure, ExitCode::UnexpectedDevice,
                QStringLiteral("the device (type %1) has no settings or coefficient table")
                    .arg(info.type));
}

// client_ is held by reference, so the DeviceClient must outlive this object.
DeviceRequests::DeviceRequests(DeviceClient& client, int address)
    : client_(client), address_(address) {}

bool DeviceRequests::Identify(DeviceInfo* info, Failure* failure) {
    // With address -1 the type request goes to address 0, and the reply's address becomes
    // address_: a device answering as 5 gets every later request at 5.
    const int asked = address_ < 0 ? 0 : address_;
    if (!client_.Exchange(
            [asked](TFrame__RS232& link) { return link.SendCommand(asked, kTypeBody); }, failure))
        return false;
    if (address_ < 0)
        address_ = client_.ReplyAddress();
    info->address = address_;
    info->type = QString::fromLatin1(client_.ReplyText());
    // Type "13" passes even when HasSettings is false; any other type must have settings to count
    // as known.
    if (info->type != QLatin1String("13") && !info->HasSettings())
        return Fail(failure, ExitCode::UnexpectedDevice,
                    QStringLiteral("unknown device type \"%1\"").arg(info->type));
    return true;
}

bool DeviceRequests::ReadInfo(DeviceInfo* info, Failure* failure) {
    if (!Identify(info, failure))
        return false;
    // A device without settings ends here with only type and address filled.
    if (!info->HasSettings())
        return true;
    // The window writes the access code twice before the identity; so does this.
    if (!WriteAccess(failure) || !WriteAccess(failure))
        return false;
    std::uint8_t serial[4], low[4], high[4], buzzer = 0;
    QByteArray version;
    // The && chain stops at the first failed read; fields of info already set by earlier ReadByte
    // calls stay set.
    const bool read =
        ReadBytes(PAR_SERIAL, 4, serial, failure) && Read(PAR_VERSION, &version, failure) &&
        ReadBytes(PAR_RANGE_LOW, 4, low, failure) && ReadBytes(PAR_RANGE_HIGH, 4, high, failure) &&
        ReadByte(PAR_UNIT, &info->unit, failure) &&
        ReadByte(PAR_AVERAGING, &info->averaging, failure) &&
        ReadByte(PAR_DECIMALS, &info->decimals, failure) &&
        ReadByte(PAR_UNIT_LANG, &info->unitLang, failure) &&
        ReadBytes(PAR_BUZZER, 1, &buzzer, failure);
    if (!read)
        return false;
    // The four decoded bytes are little endian: bytes 01 00 00 00 give serial 1.
    info->serial = std::int32_t(Uint32FromLittleEndian(serial));
    // The version reply is hex text, turned into text by HexToText before DeviceText.
    info->version = DeviceText(QByteArray::fromStdString(HexToText(version.constData())));
    info->rangeLowKpa = FloatFromLittleEndian(low);
    info->rangeHighKpa = FloatFromLittleEndian(high);
    info->buzzer = buzzer;
    return true;
}

bool DeviceRequests::ReadTable(CoefTable* table, Failure* failure) {
    // The table read writes the access code once, not twice as ReadInfo does.
    if (!WriteAccess(failure))
        return false;
    // The row count is the table's own size, and row i is parameter PAR_CALIB_ROW0 + i. A failure
    // at row i leaves the rows before it filled.
    for (int i = 0; i < int(table->size()); ++i) {
        QByteArray payload;
        if (!Read(PAR_CALIB_ROW0 + i, &payload, failure))
            return false;
        // Exactly one row: anything else is not an answer to this request.
        if (!CoefRowFromHex(QString::fromLatin1(payload), &(*table)[std::size_t(i)]))
            return Undecodable(PAR_CALIB_ROW0 + i, payload, failure);
    }
    return true;
}

bool DeviceRequests::ReadValueText(QByteArray* text, Failure* failure) {
    const int address = address_;
    if (!client_.Exchange(
            [address](TFrame__RS232& link) { return link.SendCommand(address, kValueBody); },
            failure))
        return false;
    *text = client_.ReplyText();
    return true;
}

bool DeviceRequests::ReadSample(float* value, Failure* failure) {
    QByteArray payload;
    // mid(2) skips the first two hex characters, so in a 10-character payload the characters from
    // the third on give the float's four bytes.
    std::uint8_t bytes[4];
    if (!Read(PAR_VALUE, &payload, failure))
        return false;
    // One reserved byte comes before the value.
    if (!DecodeHexBytes(bytes, payload.mid(2).constData(), sizeof bytes))
        return Undecodable(PAR_VALUE, payload, failure);
    *value = FloatFromLittleEndian(bytes);
    return true;
}

bool DeviceRequests::WriteTable(const CoefTable& table, int buzzer,
                                const std::function<void(int)>& starting, int* failedStep,
                                Failure* failure) {
    // values and buzzer are captured by reference in each step's lambda and stay alive for the
    // whole loop.
    CalibTable values;
    CoefTableTo(table, values);
    const int address = address_;
    // Steps run in order, and starting(step) is called before each one is sent. The first step
    // without a good reply is stored in failedStep and ends the loop. failedStep is left untouched
    // on success.
    for (int step = 0; step < kCalibWriteSteps; ++step) {
        starting(step);
        if (!client_.Exchange(
                [&](TFrame__RS232& link) {
                    return SendCalibWriteStep(link, step, address, address, values, buzzer);
                },
                failure)) {
            *failedStep = step;
            return false;
        }
    }
    return true;
}

bool DeviceRequests::Read(int parameter, QByteArray* payload, Failure* failure) {
    const int address = address_;
    // [=] copies address and parameter into the request.
    if (!client_.Exchange([=](TFrame__RS232& link) { return link.ReadParam(address, parameter); },
                          failure))
        return false;
    *payload = client_.ReplyText();
    return true;
}

bool DeviceRequests::ReadByte(int parameter, int* value, Failure* failure) {
    QByteArray payload;
    unsigned scanned = 0;
    if (!Read(parameter, &payload, failure))
        return false;
    // Exactly one hex value must scan: "1A" gives 26.
    if (ScanHexC(payload.constData(), scanned) != 1)
        return Undecodable(parameter, payload, failure);
    *value = int(scanned);
    return true;
}

bool DeviceRequests::ReadBytes(int parameter, int count, std::uint8_t* out, Failure* failure) {
    QByteArray payload;
    if (!Read(parameter, &payload, failure))
        return false;
    // A failed exchange and a payload that does not decode both return false; only the second goes
    // through Undecodable.
    return DecodeHexBytes(out, payload.constData(), std::size_t(count)) ||
           Undecodable(parameter, payload, failure);
}

bool DeviceRequests::WriteAccess(Failure* failure) {
    const int address = address_;
    return client_.Exchange(
        [address](TFrame__RS232& link) {
            return link.WriteParam(address, PAR_ACCESS, kAccessCode);
        },
        failure);
}

// Always false, through Fail, so a caller can return it directly; the raw payload is quoted in the
// message.
bool DeviceRequests::Undecodable(int parameter, const QByteArray& payload, Failure* failure) const {
    return Fail(failure, ExitCode::UnexpectedDevice,
                QStringLiteral("the reply to parameter %1 does not decode: \"%2\"")
                    .arg(parameter)
                    .arg(QString::fromLatin1(payload)));
}
