/*
 * Simulates the measuring device behind its framed protocol. Feed pushes raw bytes through the
 * frame parser and hands each complete frame to Handle, which applies the fault switches, asks
 * Answer for the reply body and builds the reply frame. Answer dispatches by command number to the
 * value, parameter read and parameter write paths. Writes need the access code first, and
 * calibration rows are staged in pendingCoef_ until a commit copies them into state. PressureKpa
 * turns the true pressure into a reading through the coefficient table, and Reading converts that
 * reading to the selected unit.
 */
#include "DeviceModel.h"

#include "Json.h"
#include "Protocol.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A status body is a dollar sign followed by the code, so code 5 gives "$5".
std::string Status(int code) {
    return "$" + std::to_string(code);
}

// Keeps empty fields: "12;" gives {"12", ""} and an empty body gives one empty field, so f[0] in
// Answer always exists.
std::vector<std::string> SplitFields(const std::string& body) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = body.find(';', from);
        fields.push_back(body.substr(from, at - from));
        if (at == std::string::npos)
            return fields;
        from = at + 1;
    }
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// 1..6 upper-case hex digits, as "%06X" writes a parameter number.
bool ParseParameterNumber(const std::string& text, int* parameter) {
    // At most six digits keep the value within 0xFFFFFF; "00001A" gives 26, and a lower-case
    // letter fails.
    if (text.empty() || text.size() > 6)
        return false;
    int value = 0;
    for (char c : text) {
        if (!IsHexDigit(c))
            return false;
        value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
    }
    *parameter = value;
    return true;
}

// Exactly size bytes as upper-case hex pairs; anything else is a malformed value.
bool DecodeValue(const std::string& text, std::size_t size, std::uint8_t* out) {
    // A one-byte value needs exactly two digits; a calibration row needs twice kCalibRowBytes.
    if (text.size() != 2 * size)
        return false;
    for (char c : text)
        if (!IsHexDigit(c))
            return false;
    return HexToBytes(out, text.c_str(), size) == int(size);
}

std::string Hex(const std::uint8_t* data, std::size_t count) {
    // Holds one character more than the 2*count digits; that extra one is removed, so the result
    // holds only the digits.
    std::string out(2 * count + 1, '\0');
    BytesToHex(out.data(), data, count);
    out.pop_back();
    return out;
}

// Numbers go on the line little-endian whatever the host's byte order.
void PutLittleEndian(std::uint32_t bits, std::uint8_t* out) {
    // For example, 0x12345678 is stored as the bytes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out[i] = std::uint8_t(bits >> (8 * i));
}

std::uint32_t GetLittleEndian(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
           std::uint32_t(in[3]) << 24;
}

// The float's bits go out little-endian, so an IEEE 1.0f, with bits 3F800000, becomes the bytes 00
// 00 80 3F.
std::string FloatHex(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    std::uint8_t bytes[4];
    PutLittleEndian(bits, bytes);
    return Hex(bytes, 4);
}

std::string ByteHex(int value) {
    const std::uint8_t byte = std::uint8_t(value);
    return Hex(&byte, 1);
}

std::string RowHex(const CoefRow& row) {
    std::string out;
    for (float c : row)
        out += FloatHex(c);
    return out;
}

// Size in bytes of a writable parameter; 0 for a known read-only one, -1 for an unknown one.
int WritableSize(int parameter) {
    switch (parameter) {
    case PAR_DECIMALS:
    case PAR_AVERAGING:
    case PAR_CALIB_PREP:
    case PAR_UNIT:
    case PAR_UNIT_LANG:
    case PAR_BUZZER:
        return 1;
    case PAR_VALUE:
    case PAR_VERSION:
    case PAR_RANGE_HIGH:
    case PAR_RANGE_LOW:
    case PAR_SERIAL:
        return 0;
    default:
        return parameter >= PAR_CALIB_ROW0 && parameter <= PAR_CALIB_ROW9 ? kCalibRowBytes : -1;
    }
}

} // namespace

// Reading divides kPa by the factor for unit, so unit 0 turns 2500 kPa into 2.5; a unit outside
// 0..7 gives 0, which Reading turns into a reading of 0.
float UnitFactor(int unit) {
    static const float factors[8] = {1000.0f,  1.0f,        0.001f, 0.00980665f,
                                     98.0665f, 0.13332237f, 100.0f, 6.89476f};
    return unit >= 0 && unit < 8 ? factors[unit] : 0.0f;
}

// Drops one leading start byte and one trailing end byte when present, leaving the frame's text.
std::string FrameText(const std::string& frame) {
    std::string text = frame;
    if (!text.empty() && std::uint8_t(text.front()) == kFrameStart)
        text.erase(0, 1);
    if (!text.empty() && text.back() == char(kFrameEnd))
        text.pop_back();
    return text;
}

std::vector<Exchange> DeviceModel::Feed(const std::string& bytes) {
    std::vector<Exchange> out;
    for (char c : bytes)
        if (parser_.Push(std::uint8_t(c)))
            out.push_back(Handle(parser_.frame()));
    return out;
}

// Order matters. The echo fault copies every frame, even one for another address. Invalid or
// foreign frames, silence and dropped replies then end with no reply, and a one-shot status fault
// replaces the answer. Address 0 is answered as well as the device's own address.
Exchange DeviceModel::Handle(const std::string& frame) {
    Exchange ex;
    ex.request = frame;
    if (faults.echo)
        ex.echo = frame;
    const Request request = DecodeRequest(frame);
    if (!request.valid || (request.address != state.address && request.address != 0))
        return ex;
    if (faults.silent)
        return ex;
    if (faults.drop > 0) {
        --faults.drop;
        return ex;
    }
    std::string body;
    if (faults.status >= 0) {
        body = Status(faults.status);
        faults.status = -1;
    } else {
        body = Answer(request.body);
    }
    std::uint8_t buf[1024];
    const int len = BuildFrame('!', state.address, body.c_str(), buf, sizeof buf);
    // A negative length from BuildFrame means there is no frame, so the device sends no reply.
    if (len < 0)
        return ex;
    ex.reply.assign(reinterpret_cast<const char*>(buf), std::size_t(len));
    if (faults.corrupt > 0) {
        --faults.corrupt;
        // a checksum one off from the right one; it still has only digits
        const std::size_t at = ex.reply.rfind(';');
        // Reads the digits after the last ';', stopping at the frame end, and writes them back one
        // higher modulo 65536: 1234 becomes 1235, and 65535 becomes 0.
        const unsigned crc = unsigned(std::stoul(ex.reply.substr(at + 1)));
        ex.reply = ex.reply.substr(0, at + 1) + std::to_string((crc + 1) % 65536) + '\r';
    }
    return ex;
}

// The commit body is checked before splitting, and only a type 43 device accepts it. The command
// must be one to three decimal digits; read and write also belong only to type 43.
std::string DeviceModel::Answer(const std::string& body) {
    if (body == kCommitBody)
        return state.type == 43 ? Commit() : Status(ENOCMD);
    const std::vector<std::string> f = SplitFields(body);
    const std::string& cmd = f[0];
    if (cmd.empty() || cmd.size() > 3 || cmd.find_first_not_of("0123456789") != std::string::npos)
        return Status(EINVALCMD);
    int parameter = 0;
    switch (std::stoi(cmd)) {
    case CMD_TYPE:
        // The type query takes either no argument or a single 0.
        if (f.size() == 1 || (f.size() == 2 && f[1] == "0"))
            return std::to_string(state.type);
        return Status(EINVALCMD);
    case CMD_VALUE:
        if (f.size() == 2 && f[1] == "0")
            return FormatValue();
        return Status(EINVALCMD);
    case CMD_READ:
        if (state.type != 43)
            return Status(ENOCMD);
        if (f.size() != 2 || !ParseParameterNumber(f[1], &parameter))
            return Status(EINVALCMD);
        return ReadParameter(parameter);
    case CMD_WRITE:
        if (state.type != 43)
            return Status(ENOCMD);
        if (f.size() != 3 || !ParseParameterNumber(f[1], &parameter))
            return Status(EINVALCMD);
        return WriteParameter(parameter, f[2]);
    default:
        return Status(ENOCMD);
    }
}

std::string DeviceModel::FormatValue() {
    char buf[64];
    const float value = Reading(true);
    const auto r =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, state.decimals);
    std::string text(buf, r.ptr);
    // a value that rounds to zero is shown without its sign
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string DeviceModel::ReadParameter(int parameter) {
    switch (parameter) {
    case PAR_VALUE:
        return "00" + FloatHex(Reading(true)); // one reserved byte first
    case PAR_DECIMALS:
        return ByteHex(state.decimals);
    case PAR_AVERAGING:
        return ByteHex(state.averaging);
    case PAR_VERSION:
        return Hex(reinterpret_cast<const std::uint8_t*>(state.version.data()),
                   state.version.size());
    case PAR_UNIT:
        return ByteHex(state.unit);
    case PAR_RANGE_HIGH:
        return FloatHex(state.rangeHigh);
    case PAR_RANGE_LOW:
        return FloatHex(state.rangeLow);
    case PAR_UNIT_LANG:
        return ByteHex(state.unitLang);
    case PAR_SERIAL: {
        std::uint8_t bytes[4];
        PutLittleEndian(std::uint32_t(state.serial), bytes);
        return Hex(bytes, 4);
    }
    case PAR_BUZZER:
        return ByteHex(state.buzzer);
    case PAR_CALIB_PREP:
    case PAR_ACCESS:
        return Status(EPERM_); // registers that are only written
    default:
        if (parameter >= PAR_CALIB_ROW0 && parameter <= PAR_CALIB_ROW9)
            return RowHex(state.coef[std::size_t(parameter - PAR_CALIB_ROW0)]);
        return Status(ENOPAR);
    }
}

// Checks run in a fixed order: access code, unknown parameter, read-only or locked, malformed hex,
// then range. A correct code sets access_ until Replug.
std::string DeviceModel::WriteParameter(int parameter, const std::string& value) {
    if (parameter == PAR_ACCESS) {
        if (value != kAccessCode)
            return Status(EACCESS);
        access_ = true;
        return Status(EZERO);
    }
    const int size = WritableSize(parameter);
    if (size < 0)
        return Status(ENOPAR);
    if (size == 0 || !access_)
        return Status(EPERM_);
    // Sized for the largest writable value, a calibration row; one-byte settings use only
    // bytes[0].
    std::uint8_t bytes[kCalibRowBytes];
    if (!DecodeValue(value, std::size_t(size), bytes))
        return Status(EINVALCMD);

    // one-byte settings, each within the bounds the workstation offers
    struct Setting {
        int parameter;
        int* field;
        int low, high;
    };
    const Setting settings[] = {
        {PAR_AVERAGING, &state.averaging, 1, 125},
        {PAR_DECIMALS, &state.decimals, 0, 4},
        {PAR_UNIT_LANG, &state.unitLang, 0, 1},
        {PAR_BUZZER, &state.buzzer, 0, 150},
        {PAR_UNIT, &state.unit, 0, 7},
    };
    for (const Setting& s : settings) {
        if (s.parameter != parameter)
            continue;
        // Averaging 0 or decimals 5, for example, is refused with ERANGE_ and leaves state as it
        // was.
        if (bytes[0] < s.low || bytes[0] > s.high)
            return Status(ERANGE_);
        *s.field = bytes[0];
        return Status(EZERO);
    }
    // Accepted after the access and format checks, with no effect on state.
    if (parameter == PAR_CALIB_PREP)
        return Status(EZERO);

    // a calibration row waits for the commit
    if (faults.forgetRows)
        return Status(EZERO);
    // The first row written since the last commit copies the current table, so rows not written
    // keep their values when the commit lands.
    if (!pending_)
        pendingCoef_ = state.coef;
    CoefRow& row = pendingCoef_[std::size_t(parameter - PAR_CALIB_ROW0)];
    // Each coefficient is 4 little-endian bytes, copied into the float bit for bit.
    for (std::size_t j = 0; j < row.size(); ++j) {
        const std::uint32_t bits = GetLittleEndian(bytes + 4 * j);
        std::memcpy(&row[j], &bits, 4);
    }
    pending_ = true;
    return Status(EZERO);
}

// Needs access; with nothing pending the table stays as it is, but the commit is still counted.
std::string DeviceModel::Commit() {
    if (!access_)
        return Status(EPERM_);
    if (pending_)
        state.coef = pendingCoef_;
    pending_ = false;
    ++commits_;
    return Status(EZERO);
}

// p is the sum of coef[i][j] * s^j * temp^i for i in 0..8 and j in 0..4, where s is the pressure
// after gain and offset; a table with only coef[0][1] = 1 gives p = s.
float DeviceModel::PressureKpa(bool withNoise) {
    const double s = state.pressure * (1.0 + state.gain) + state.offset;
    const double tau = state.temp;
    double p = 0.0, tauPower = 1.0;
    // row 0 is the pressure polynomial, rows 1..8 its temperature terms; row 9 and column 5
    // are carried but unused
    for (std::size_t i = 0; i <= 8; ++i) {
        double sPower = 1.0;
        for (std::size_t j = 0; j <= 4; ++j) {
            p += double(state.coef[i][j]) * sPower * tauPower;
            sPower *= s;
        }
        tauPower *= tau;
    }
    if (withNoise && state.noise > 0.0)
        p += std::uniform_real_distribution<double>(-state.noise, state.noise)(rng_);
    return float(p);
}

float DeviceModel::Reading(bool withNoise) {
    const float factor = UnitFactor(state.unit);
    return factor != 0.0f ? PressureKpa(withNoise) / factor : 0.0f;
}

// Only the access grant and the parser's partial frame are reset; staged rows and the commit count
// stay.
void DeviceModel::Replug() {
    access_ = false;
    parser_.Reset();
}

// reading is the noiseless value in the current unit.
std::string DeviceModel::DumpJson() {
    std::string coef = "[";
    for (std::size_t i = 0; i < state.coef.size(); ++i) {
        coef += i ? ",[" : "[";
        for (std::size_t j = 0; j < state.coef[i].size(); ++j)
            coef += (j ? "," : "") + JsonNumber(state.coef[i][j]);
        coef += "]";
    }
    coef += "]";
    return "{\"type\":" + std::to_string(state.type) +
           ",\"address\":" + std::to_string(state.address) +
           ",\"serial\":" + std::to_string(state.serial) +
           ",\"version\":" + JsonString(state.version) +
           ",\"range_low\":" + JsonNumber(state.rangeLow) +
           ",\"range_high\":" + JsonNumber(state.rangeHigh) +
           ",\"unit\":" + std::to_string(state.unit) +
           ",\"averaging\":" + std::to_string(state.averaging) +
           ",\"decimals\":" + std::to_string(state.decimals) +
           ",\"unit_lang\":" + std::to_string(state.unitLang) +
           ",\"buzzer\":" + std::to_string(state.buzzer) +
           ",\"pressure\":" + JsonNumber(state.pressure) +
           ",\"reading\":" + JsonNumber(Reading(false)) + ",\"coef\":" + coef +
           ",\"pending\":" + (pending_ ? "true" : "false") +
           ",\"commits\":" + std::to_string(commits_) + "}";
}
