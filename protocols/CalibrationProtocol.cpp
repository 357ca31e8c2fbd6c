// "Протокол подстройки" from a calibration record, read by the records' own strict reader: a
// record that could not restore the device does not make a protocol either.
#include "CalibrationRecord.h"
#include "ProtocolHtml.h"

using namespace ProtocolHtml;

namespace {

// Returns an empty string when the key is missing or holds no string. The fields the strict reader
// does not carry (time, operator, reference) are read this way, so a missing one prints as an
// empty field instead of refusing the protocol.
QString Optional(const QJsonObject& json, const char* key) {
    return json.value(QLatin1String(key)).toString();
}

// Written and Pending return their own text. Abandoned, and any other value, leaves the switch and
// reaches the shared sentence, which names the step where writing stopped.
QString Outcome(const CalibrationRecord& r) {
    switch (r.outcome) {
    case RecordOutcome::Written:
        return QStringLiteral("коэффициенты записаны в прибор");
    case RecordOutcome::Pending:
        return QStringLiteral("итог записи не отмечен, коэффициенты могли не записаться");
    case RecordOutcome::Abandoned:
        break;
    }
    return QStringLiteral("запись прервана (%1), в приборе могут быть прежние коэффициенты")
        .arg(r.abandonedAt);
}

QString Header(const QJsonObject& json, const CalibrationRecord& r) {
    // An unparsable or missing time_local gives an invalid QDateTime, so the date field prints
    // empty rather than failing.
    const QString time = QDateTime::fromString(Optional(json, "time_local"), Qt::ISODateWithMs)
                             .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const QString averaging =
        r.averaging ? QStringLiteral("да, по %1").arg(r.averagingCount) : QStringLiteral("нет");
    // Only a device with a coefficient table (type 43) can be calibrated.
    const QString type = json.contains(QLatin1String("device_type")) ? Optional(json, "device_type")
                                                                     : QStringLiteral("43");
    // The program field is trimmed so that an empty version leaves no trailing space.
    return FieldList({
        {QStringLiteral("Тип прибора"), type},
        {QStringLiteral("Заводской номер"), r.serial},
        {QStringLiteral("Версия ПО прибора"), r.firmwareVersion},
        {QStringLiteral("Диапазон измерений"),
         QStringLiteral("%1 … %2 кПа").arg(Number(r.rangeLowKpa), Number(r.rangeHighKpa))},
        {QStringLiteral("Единица измерения"), r.unitName},
        {QStringLiteral("Дата и время"), time},
        {QStringLiteral("Оператор"), Optional(json, "operator")},
        {QStringLiteral("Эталон"), Optional(json, "reference_instrument")},
        {QStringLiteral("Усреднение"), averaging},
        {QStringLiteral("Итог"), Outcome(r)},
        {QStringLiteral("Программа"),
         QStringLiteral("%1 %2").arg(r.programTitle, r.programVersion).trimmed()},
    });
}

// The two adjustment points, each with its reference value E and the device's reading M.
QString ReferenceTable(const CalibrationRecord& r) {
    const QStringList head{QStringLiteral("Точка"), QStringLiteral("Эталон"),
                           QStringLiteral("Измерено прибором")};
    return Table(head, {Row{{{QStringLiteral("1")}, {r.E1}, {r.M1}}},
                        Row{{{QStringLiteral("2")}, {r.E2}, {r.M2}}}});
}

QString Coefficients(const CalibrationRecord& r) {
    return FieldList({
        {QStringLiteral("K (кПа на единицу)"), Number(r.K)},
        {QStringLiteral("S (усиление)"), Number(r.S)},
        {QStringLiteral("O (смещение, кПа)"), Number(r.O)},
    });
}

} // namespace

// Builds the protocol only from a record that CalibrationRecordFromJson accepts; on refusal the
// error gets the reader's reason and protocol is left untouched. The sections are appended in a
// fixed order: header, a banner only when the outcome is not Written, the two points, the
// coefficients, then the coefficient table before and after. protocol->html is assigned only once
// the whole page is built.
bool CalibrationProtocol(const QJsonObject& json, PrintedProtocol* protocol, QString* error) {
    CalibrationRecord r;
    RecordError bad;
    if (!CalibrationRecordFromJson(json, &r, &bad)) {
        *error = bad.reason;
        return false;
    }
    protocol->title = QStringLiteral("Протокол подстройки");
    QString html = Heading(protocol->title) + Header(json, r);
    if (r.outcome != RecordOutcome::Written)
        html += Banner(QStringLiteral("Подстройка не завершена: ") + Outcome(r));
    html += Subheading(QStringLiteral("Точки подстройки")) + ReferenceTable(r);
    html += Subheading(QStringLiteral("Коэффициенты подстройки")) + Coefficients(r);
    html += Subheading(QStringLiteral("Таблица коэффициентов до подстройки")) +
            CoefTableHtml(r.asFound);
    // Passing the as-found table lets CoefTableHtml compare against it, so only the cells that
    // changed are set in bold.
    html += Subheading(QStringLiteral("Таблица коэффициентов после подстройки (изменённые — "
                                      "жирным)")) +
            CoefTableHtml(r.asLeft, &r.asFound);
    protocol->html = html;
    return true;
}
