/*
 * Turns a RunReason's stored values into an English or Russian sentence, and converts it to and
 * from a JSON object. The factories each start from Of and fill only the fields their kind uses,
 * so one field can mean different things by kind: ReferenceMoved keeps the nominal in low and the
 * band in high. English and Russian switch on kind and fall back to the raw text. ToJson and
 * FromJson look up the kind's name in kKindNames and the chain's in kChainNames, so a kind absent
 * from kKindNames, such as None, becomes an empty object and reads back as None.
 */
#include "RunReason.h"

#include "Protocol.h"

#include <algorithm>
#include <iterator>

namespace {

using Kind = RunReason::Kind;

// Pairs a kind with the name that ToJson writes and FromJson matches; None has no entry, which is
// how ToJson tells a complete run from a reason.
struct KindName {
    Kind kind;
    const char* name;
};

// Searched linearly in both directions; renaming an entry here would make reports written earlier
// read back as Kind::None.
const KindName kKindNames[] = {
    {Kind::NotFinished, "not_finished"},
    {Kind::NotPortName, "not_port_name"},
    {Kind::PortUnusable, "port_unusable"},
    {Kind::NoReply, "no_reply"},
    {Kind::DeviceStatus, "device_status"},
    {Kind::NoSettings, "no_settings"},
    {Kind::UnknownType, "unknown_type"},
    {Kind::Undecodable, "undecodable"},
    {Kind::PointOutOfRange, "point_out_of_range"},
    {Kind::NotSamePressures, "not_same_pressures"},
    {Kind::FileError, "file_error"},
    {Kind::InstrumentFault, "instrument_fault"},
    {Kind::NotStable, "not_stable"},
    {Kind::Cancelled, "cancelled"},
    {Kind::Interrupted, "interrupted"},
    {Kind::OutputClosed, "output_closed"},
    {Kind::InternalError, "internal_error"},
    {Kind::PhaseBound, "phase_bound"},
    {Kind::ReferenceMoved, "reference_moved"},
    {Kind::NothingAnswers, "nothing_answers"},
    {Kind::RunEnded, "run_ended"},
    {Kind::InputEnded, "input_ended"},
    {Kind::Closed, "closed"},
    {Kind::ChainStarted, "chain_started"},
    {Kind::Text, "text"},
};

// For each chain, the JSON name and the English and Russian phrases shown when that chain took the
// line from a verification.
struct ChainName {
    OtherChain chain;
    const char* name;
    const char* english;
    const char* russian;
};

const ChainName kChainNames[] = {
    {OtherChain::Measurement, "measurement", "measurement started", "начато измерение"},
    {OtherChain::SettingsRead, "settings_read", "settings read started", "начато чтение настроек"},
    {OtherChain::SettingsWrite, "settings_write", "settings write started",
     "начата запись настроек"},
    {OtherChain::LinkCheck, "link_check", "link check started", "начата проверка связи"},
    {OtherChain::Calibration, "calibration", "calibration started", "начата подстройка"},
    {OtherChain::Exit, "exit", "the program was closed", "программа закрыта"},
};

// Linear search; a chain value with no row gets the first row, so the Measurement wording, rather
// than an invalid reference.
const ChainName& ChainOf(OtherChain chain) {
    for (const ChainName& c : kChainNames)
        if (c.chain == chain)
            return c;
    return kChainNames[0];
}

// Shared body of the out-of-range sentence without its leading word. above is true only when value
// exceeds high, so every other value is reported as below. Example: 3000, 0, 2500 with unit кПа
// gives, in English, "3000 кПа is above the range 0..2500 plus 5 % of its span".
QString RangeText(const RunReason& r, bool english) {
    const bool above = r.value > r.high;
    if (english)
        return QStringLiteral("%1 %2 is %3 the range %4..%5 %6 5 % of its span")
            .arg(r.value)
            .arg(r.unit, above ? QStringLiteral("above") : QStringLiteral("below"))
            .arg(r.low)
            .arg(r.high)
            .arg(above ? QStringLiteral("plus") : QStringLiteral("less"));
    // The Russian template names %2 twice, and the two-argument arg fills every %2 with the unit
    // and %3 with the direction word; there is no sixth argument because the direction word alone
    // carries above or below.
    return QStringLiteral("%1 %2 %3 диапазона %4…%5 %2 более чем на 5 % его ширины")
        .arg(r.value)
        .arg(r.unit, above ? QStringLiteral("выше") : QStringLiteral("ниже"))
        .arg(r.low)
        .arg(r.high);
}

// Any name other than the three listed, including an empty text, gives the bare word interrupted.
QString SignalEnglish(const QString& signal) {
    if (signal == QLatin1String("SIGTERM"))
        return QStringLiteral("terminated (SIGTERM)");
    if (signal == QLatin1String("SIGHUP"))
        return QStringLiteral("hung up (SIGHUP)");
    if (signal == QLatin1String("SIGQUIT"))
        return QStringLiteral("quit (SIGQUIT)");
    return QStringLiteral("interrupted");
}

// Only opening and sampling have their own Russian wording; every other phase, closing included,
// gets the closing reading's wording.
QString PhaseRussian(const QString& phase) {
    if (phase == QLatin1String("opening"))
        return QStringLiteral("открытие");
    if (phase == QLatin1String("sampling"))
        return QStringLiteral("отбор показаний");
    return QStringLiteral("заключительное чтение эталона");
}

// Only closing is reworded; any other phase name appears in the English sentence exactly as
// stored.
QString PhaseEnglish(const QString& phase) {
    return phase == QLatin1String("closing") ? QStringLiteral("the closing reading") : phase;
}

} // namespace

// Each factory below starts from Of, so every field it does not set keeps its zero or empty
// default, which ToJson then leaves out.
RunReason RunReason::OnPort(Kind kind, const QString& port) {
    RunReason r = Of(kind);
    r.port = port;
    return r;
}

// OnPort(Kind::NoReply, port) leaves seconds at 0; this one records the bound, and both sentences
// show a time only when seconds > 0.
RunReason RunReason::NoReplyWithin(const QString& port, double seconds) {
    RunReason r = OnPort(Kind::NoReply, port);
    r.seconds = seconds;
    return r;
}

RunReason RunReason::WithText(Kind kind, const QString& text) {
    RunReason r = Of(kind);
    r.text = text;
    return r;
}

RunReason RunReason::DeviceStatus(int status) {
    RunReason r = Of(Kind::DeviceStatus);
    r.number = status;
    return r;
}

RunReason RunReason::Undecodable(int parameter, const QString& reply) {
    RunReason r = WithText(Kind::Undecodable, reply);
    r.number = parameter;
    return r;
}

RunReason RunReason::PointOutOfRange(double value, double low, double high, const QString& unit) {
    RunReason r = Of(Kind::PointOutOfRange);
    r.value = value;
    r.low = low;
    r.high = high;
    r.unit = unit;
    return r;
}

RunReason RunReason::NotStable(double kPa, double seconds) {
    RunReason r = Of(Kind::NotStable);
    r.value = kPa;
    r.seconds = seconds;
    return r;
}

// Keeps the point in number and the total in count, so InputEnded(3, 10) reads "the input ended at
// point 3/10".
RunReason RunReason::InputEnded(int k, int m) {
    RunReason r = Of(Kind::InputEnded);
    r.number = k;
    r.count = m;
    return r;
}

RunReason RunReason::PhaseBound(const QString& phase, double seconds) {
    RunReason r = WithText(Kind::PhaseBound, phase);
    r.seconds = seconds;
    return r;
}

// Reuses the generic fields: low holds the point's nominal in unit and high the band in kPa, which
// the sentences format with 7 and 6 significant digits.
RunReason RunReason::ReferenceMoved(double kPa, int point, double nominal, const QString& unit,
                                    double bandKpa) {
    RunReason r = Of(Kind::ReferenceMoved);
    r.value = kPa;
    r.number = point;
    r.low = nominal;
    r.unit = unit;
    r.high = bandKpa;
    return r;
}

RunReason RunReason::Chain(OtherChain chain) {
    RunReason r = Of(Kind::ChainStarted);
    r.chain = chain;
    return r;
}

// Each kind with its own sentence returns from the switch; FileError and Text break out and return
// text unchanged.
QString RunReason::English() const {
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::NotFinished:
        return QStringLiteral("the run has not finished");
    case Kind::NotPortName:
        return QStringLiteral("%1 is not a port name (COM1..COM255)").arg(port);
    case Kind::PortUnusable:
        return QStringLiteral("%1: cannot use the port").arg(port);
    case Kind::NoReply:
        // Example: port COM3 with seconds 2.5 gives "COM3: no reply from the device within 2.5 s";
        // with seconds 0 the sentence has no time.
        if (seconds > 0.0)
            return QStringLiteral("%1: no reply from the device within %2 s")
                .arg(port)
                .arg(seconds);
        return QStringLiteral("%1: no reply from the device").arg(port);
    case Kind::DeviceStatus:
        return QStringLiteral("device status %1: %2")
            .arg(number)
            .arg(QString::fromUtf8(StatusText(number)));
    case Kind::NoSettings:
        return QStringLiteral("the device (type %1) has no settings or coefficient table")
            .arg(text);
    case Kind::UnknownType:
        return QStringLiteral("unknown device type \"%1\"").arg(text);
    case Kind::Undecodable:
        return QStringLiteral("the reply to parameter %1 does not decode: \"%2\"")
            .arg(number)
            .arg(text);
    case Kind::PointOutOfRange:
        return QStringLiteral("point ") + RangeText(*this, true);
    case Kind::NotSamePressures:
        return QStringLiteral("its points are not the pressures of %1's").arg(port);
    case Kind::InstrumentFault:
        return QStringLiteral("reference instrument: %1").arg(text);
    case Kind::NotStable:
        // 'g' with 7 significant digits prints a set point such as 2500.125 in full rather than
        // rounding it to six digits.
        return QStringLiteral("not stable: the reference did not settle at %1 kPa within %2 s")
            .arg(value, 0, 'g', 7)
            .arg(seconds);
    case Kind::Cancelled:
        return QStringLiteral("cancelled by the operator");
    case Kind::Interrupted:
        return SignalEnglish(text);
    case Kind::OutputClosed:
        return QStringLiteral("standard output or error closed");
    case Kind::InternalError:
        return QStringLiteral("internal error: %1").arg(text);
    case Kind::PhaseBound:
        return QStringLiteral("the bench did not get past %1 within %2 s")
            .arg(PhaseEnglish(text))
            .arg(seconds);
    case Kind::ReferenceMoved:
        return QStringLiteral("reference unstable: it moved %1 kPa while point %2 (%3 %4) was "
                              "sampled, twice (band %5 kPa)")
            .arg(value, 0, 'g', 6)
            .arg(number)
            .arg(low, 0, 'g', 7)
            .arg(unit)
            .arg(high, 0, 'g', 6);
    case Kind::NothingAnswers:
        return QStringLiteral("nothing answers the run's need for %1").arg(text);
    case Kind::RunEnded:
        return QStringLiteral("the run ended");
    case Kind::InputEnded:
        return QStringLiteral("the input ended at point %1/%2").arg(number).arg(count);
    case Kind::Closed:
        return QStringLiteral("the verification was closed");
    case Kind::ChainStarted:
        return QString::fromUtf8(ChainOf(chain).english);
    case Kind::FileError:
    case Kind::Text:
        break;
    }
    return text;
}

// Same cases as English, except that FileError gets its own Russian sentence around text and only
// Text falls through to the raw text.
QString RunReason::Russian() const {
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::NotFinished:
        return QStringLiteral("поверка не окончена");
    case Kind::NotPortName:
        return QStringLiteral("%1 — не имя порта (COM1…COM255)").arg(port);
    case Kind::PortUnusable:
        return QStringLiteral("%1: порт недоступен").arg(port);
    case Kind::NoReply:
        if (seconds > 0.0)
            return QStringLiteral("%1: прибор не ответил за %2 с").arg(port).arg(seconds);
        return QStringLiteral("%1: прибор не отвечает").arg(port);
    case Kind::DeviceStatus:
        return QStringLiteral("прибор ответил кодом %1: %2")
            .arg(number)
            .arg(QString::fromUtf8(StatusText(number)));
    case Kind::NoSettings:
        return QStringLiteral("у прибора типа %1 нет настроек и таблицы коэффициентов").arg(text);
    case Kind::UnknownType:
        return QStringLiteral("неизвестный тип прибора «%1»").arg(text);
    case Kind::Undecodable:
        return QStringLiteral("ответ на запрос параметра %1 не распознан: «%2»")
            .arg(number)
            .arg(text);
    case Kind::PointOutOfRange:
        return QStringLiteral("точка ") + RangeText(*this, false);
    case Kind::NotSamePressures:
        return QStringLiteral("точки не совпадают по давлению с точками %1").arg(port);
    case Kind::FileError:
        return QStringLiteral("не удалось записать отчёт: %1").arg(text);
    case Kind::InstrumentFault:
        return QStringLiteral("отказ эталонного прибора: %1").arg(text);
    case Kind::NotStable:
        return QStringLiteral("давление не установилось у %1 кПа за %2 с")
            .arg(value, 0, 'g', 7)
            .arg(seconds);
    case Kind::Cancelled:
        return QStringLiteral("отменена оператором");
    case Kind::Interrupted:
        // An empty text means no signal name was recorded, so a generic wording is used; otherwise
        // the stored name is shown.
        return text.isEmpty() ? QStringLiteral("прервана (Ctrl+C или сигнал)")
                              : QStringLiteral("прервана сигналом %1").arg(text);
    case Kind::OutputClosed:
        return QStringLiteral("закрыт стандартный вывод");
    case Kind::InternalError:
        return QStringLiteral("внутренняя ошибка: %1").arg(text);
    case Kind::PhaseBound:
        return QStringLiteral("стенд не прошёл этап «%1» за %2 с")
            .arg(PhaseRussian(text))
            .arg(seconds);
    case Kind::ReferenceMoved:
        // The Russian template puts the point before the amount moved, so the arguments come in a
        // different order than in English, with value now filling %4.
        return QStringLiteral("эталон нестабилен: при отборе точки %1 (%2 %3) давление сдвинулось "
                              "на %4 кПа, дважды (допуск %5 кПа)")
            .arg(number)
            .arg(low, 0, 'g', 7)
            .arg(unit)
            .arg(value, 0, 'g', 6)
            .arg(high, 0, 'g', 6);
    case Kind::NothingAnswers:
        return QStringLiteral("некому ответить на запрос поверки");
    case Kind::RunEnded:
        return QStringLiteral("стенд завершил работу");
    case Kind::InputEnded:
        return QStringLiteral("ввод закончился на точке %1 из %2").arg(number).arg(count);
    case Kind::Closed:
        return QStringLiteral("окно поверки закрыто");
    case Kind::ChainStarted:
        // The chain's Russian phrase gets a fixed Russian prefix here, while English shows the
        // chain phrase alone.
        return QStringLiteral("прервана: ") + QString::fromUtf8(ChainOf(chain).russian);
    case Kind::Text:
        break;
    }
    return text;
}

// Writes the kind's name and then only non-empty strings and non-zero numbers, so FromJson treats
// a missing key and a zero value alike.
QJsonObject RunReason::ToJson() const {
    QJsonObject json;
    for (const KindName& k : kKindNames)
        if (k.kind == kind)
            json.insert(QStringLiteral("kind"), QLatin1String(k.name));
    if (json.isEmpty())
        return json;
    // These helper lambdas shadow the members text and number, hence this-> on those two members
    // below.
    const auto text = [&json](const char* key, const QString& value) {
        if (!value.isEmpty())
            json.insert(QLatin1String(key), value);
    };
    const auto number = [&json](const char* key, double value) {
        if (value != 0.0)
            json.insert(QLatin1String(key), value);
    };
    text("port", port);
    text("unit", this->unit);
    text("text", this->text);
    number("number", this->number);
    number("count", count);
    number("value", value);
    number("low", low);
    number("high", high);
    number("seconds", seconds);
    // The chain is written only for ChainStarted, the one kind whose sentences read it.
    if (kind == Kind::ChainStarted)
        json.insert(QStringLiteral("chain"), QLatin1String(ChainOf(chain).name));
    return json;
}

// An unknown or missing kind name gives a default RunReason, that is Kind::None; absent keys read
// back as 0 or an empty string, matching what ToJson leaves out.
RunReason RunReason::FromJson(const QJsonObject& json) {
    const QString name = json.value(QLatin1String("kind")).toString();
    const auto known = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                    [&name](const KindName& k) { return name == k.name; });
    if (known == std::end(kKindNames))
        return {};
    RunReason r = Of(known->kind);
    r.port = json.value(QLatin1String("port")).toString();
    r.unit = json.value(QLatin1String("unit")).toString();
    r.text = json.value(QLatin1String("text")).toString();
    r.number = json.value(QLatin1String("number")).toInt();
    r.count = json.value(QLatin1String("count")).toInt();
    r.value = json.value(QLatin1String("value")).toDouble();
    r.low = json.value(QLatin1String("low")).toDouble();
    r.high = json.value(QLatin1String("high")).toDouble();
    r.seconds = json.value(QLatin1String("seconds")).toDouble();
    const QString chain = json.value(QLatin1String("chain")).toString();
    // An absent or unknown chain name leaves chain at its default, Measurement.
    for (const ChainName& c : kChainNames)
        if (chain == c.name)
            r.chain = c.chain;
    return r;
}

// Builds a throwaway PointOutOfRange reason only to reuse RangeText, so the result is the English
// range sentence without the word point in front.
QString OutOfRangeText(double value, double low, double high, const QString& unit) {
    return RangeText(RunReason::PointOutOfRange(value, low, high, unit), true);
}
