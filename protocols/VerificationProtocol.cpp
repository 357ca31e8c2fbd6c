// "Протокол поверки" from a verification report. Only the keys the protocol shows are read;
// keys it does not know are left alone, so that a newer report still prints.
#include "NumberText.h"
#include "ProtocolHtml.h"
#include "RunReason.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace ProtocolHtml;

namespace {

// The report's parts, split out once by ReadReport. A report without "device", "options" or
// "summary" gets empty objects here, so lookups into them simply find nothing. hysteresis turns on
// the extra column; digits holds the decimals the results print with.
struct Report {
    QJsonObject json;
    QJsonObject device;
    QJsonObject options;
    QJsonObject summary;
    QJsonArray points;
    QString unit;
    ResultDigits digits;
    bool upDown = false;
    bool hysteresis = false;
};

QString Text(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    // A JSON number prints with 7 significant digits. A string comes back as it is. Any other
    // value, or a missing key, gives an empty text, which FieldList then leaves out.
    return value.isDouble() ? Number(value.toDouble()) : value.toString();
}

std::optional<double> Value(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    // Only a JSON number counts here: a string such as "5", or a missing key, gives nullopt.
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// The first of the keys the report has, at its top or among its options.
QString AnyText(const Report& r, std::initializer_list<const char*> keys) {
    // The keys are tried in the order given, each first at the top and then in options. An empty
    // text counts as absent. With {"reference_instrument", "etalon"}, the top-level
    // reference_instrument comes first, then the options one, then etalon.
    for (const char* key : keys)
        for (const QJsonObject* json : {&r.json, &r.options})
            if (const QString text = Text(*json, key); !text.isEmpty())
                return text;
    return QString();
}

QString LocalTime(const QString& utc) {
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    // An empty or non-ISO text fails to parse and is returned unchanged, so empty stays empty for
    // the callers' isEmpty tests.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                          : utc;
}

bool Complete(const Report& r) {
    // All three must agree. A missing summary "complete" counts as true and a missing top-level
    // "incomplete" as false, so a report with neither is taken as complete.
    return r.summary.value(QLatin1String("complete")).toBool(true) &&
           r.summary.value(QLatin1String("verdict")).toString() != QLatin1String("incomplete") &&
           !r.json.value(QLatin1String("incomplete")).toBool(false);
}

double Span(const Report& r) {
    // 0 when absent; ToleranceText reads 0 as no span and leaves the percent out.
    return Value(r.json, "span").value_or(0.0);
}

// The tolerance in the unit and in % of the span, printed as the results are.
QString ToleranceText(const Report& r, double inUnit) {
    // trimmed drops the trailing space when the unit is empty. With 0.05 kPa and a span of 100,
    // the percent is 100·0.05/100 = 0.05.
    QString text = QStringLiteral("±%1 %2").arg(Number(inUnit, r.digits.unit), r.unit).trimmed();
    if (Span(r) != 0.0)
        text += QStringLiteral(" (%1 % диапазона)")
                    .arg(Number(100.0 * inUnit / Span(r), r.digits.percent));
    return text;
}

QString Tolerance(const Report& r) {
    const std::optional<double> inUnit = Value(r.options, "tolerance_in_unit");
    const QString given = Text(r.options, "tolerance");
    // Without a number only the given text is shown. With both, the computed text comes first,
    // then the given one after "задан как".
    if (!inUnit)
        return given;
    const QString text = ToleranceText(r, *inUnit);
    return given.isEmpty() ? text : QStringLiteral("%1, задан как %2").arg(text, given);
}

QString HysteresisTolerance(const Report& r) {
    const std::optional<double> inUnit = Value(r.options, "hysteresis_tolerance_in_unit");
    // Empty when not set, so the header leaves out the row.
    return inUnit ? ToleranceText(r, *inUnit) : QString();
}

QString Range(const Report& r) {
    const std::optional<double> low = Value(r.device, "range_low");
    const std::optional<double> high = Value(r.device, "range_high");
    // Both bounds are needed; with only one, the row is left out.
    if (!low || !high)
        return QString();
    return QStringLiteral("%1 … %2 %3").arg(Number(*low), Number(*high), r.unit).trimmed();
}

QString Measured(const QJsonObject& point, const char* key, int decimals) {
    const std::optional<double> value = Value(point, key);
    // A dash marks a missing number. nominal passes -1 and prints with 7 significant digits.
    return value ? Number(*value, decimals) : QStringLiteral("—");
}

QString DirectionName(const QString& direction) {
    if (direction == QLatin1String("up"))
        return QStringLiteral("прям.");
    if (direction == QLatin1String("down"))
        return QStringLiteral("обр.");
    return direction;
}

bool PointComplete(const QJsonObject& point) {
    // Unlike the report, a point with no "complete" key counts as not measured; it also needs a
    // mean.
    return point.value(QLatin1String("complete")).toBool(false) &&
           point.contains(QLatin1String("mean"));
}

bool PointFailed(const QJsonObject& point) {
    // An unfinished point never counts as failed, but a finished point with no "pass" key does.
    return PointComplete(point) && !point.value(QLatin1String("pass")).toBool(false);
}

QString PointVerdict(const QJsonObject& point) {
    if (!PointComplete(point))
        return QStringLiteral("не измерена");
    return PointFailed(point) ? QStringLiteral("Не годен") : QStringLiteral("Годен");
}

Row PointRow(const Report& r, const QJsonObject& point) {
    // The cells follow PointsTable's head in order: index, direction when up and down, nominal,
    // reference, mean, std_dev, error, error_percent, hysteresis when shown, verdict. Nominal and
    // reference show even for an unmeasured point; its results become dashes.
    const int d = r.digits.unit;
    const bool complete = PointComplete(point);
    const auto result = [&](const char* key, int decimals) {
        return Cell{complete ? Measured(point, key, decimals) : QStringLiteral("—")};
    };
    Row row;
    row.failed = PointFailed(point);
    row.cells.append({Text(point, "index")});
    if (r.upDown)
        row.cells.append({DirectionName(Text(point, "direction"))});
    row.cells << Cell{Measured(point, "nominal", -1)} << Cell{Measured(point, "reference", d)}
              << result("mean", d) << result("std_dev", d) << result("error", d)
              << result("error_percent", r.digits.percent);
    if (r.hysteresis)
        row.cells.append({complete && point.value(QLatin1String("hysteresis")).isDouble()
                              ? Measured(point, "hysteresis", d)
                              : QString()});
    // The verdict is bold only on a failed row.
    row.cells.append({PointVerdict(point), row.failed});
    return row;
}

QString PointsTable(const Report& r) {
    const QString unit = r.unit.isEmpty() ? QString() : QStringLiteral(", ") + r.unit;
    // head and weights grow in step, one weight per column. Without the optional columns the
    // weights sum to 79; with both they sum to 98. Table scales them to the page.
    QStringList head{QStringLiteral("№")};
    QList<int> weights{4};
    if (r.upDown) {
        head << QStringLiteral("Ход");
        weights << 6;
    }
    head << QStringLiteral("Точка") + unit << QStringLiteral("Эталон") + unit
         << QStringLiteral("Среднее") + unit << QStringLiteral("СКО") + unit
         << QStringLiteral("Погрешность") + unit << QStringLiteral("Погрешность, % диапазона");
    weights << 8 << 10 << 10 << 7 << 15 << 14;
    if (r.hysteresis) {
        head << QStringLiteral("Гистерезис") + unit;
        weights << 13;
    }
    head << QStringLiteral("Заключение");
    weights << 11;
    QList<Row> rows;
    for (const QJsonValue& point : r.points)
        rows.append(PointRow(r, point.toObject()));
    return Table(head, rows, weights);
}

int MeasuredCount(const Report& r) {
    // Counts the points PointComplete accepts, both finished and failed, for the incomplete
    // banner.
    return int(std::count_if(r.points.begin(), r.points.end(),
                             [](const QJsonValue& p) { return PointComplete(p.toObject()); }));
}

// The finished point whose error is largest by size, as its row prints it.
QString LargestError(const Report& r) {
    std::optional<double> largest, percent;
    for (const QJsonValue& value : r.points) {
        const QJsonObject point = value.toObject();
        const std::optional<double> error = Value(point, "error");
        if (PointComplete(point) && error &&
            (!largest || std::fabs(*error) > std::fabs(*largest))) {
            largest = error;
            percent = Value(point, "error_percent");
        }
    }
    // Empty when no finished point has a numeric error.
    if (!largest)
        return QString();
    return QStringLiteral("%1 %2 (%3 % диапазона)")
        .arg(Number(*largest, r.digits.unit), r.unit,
             Number(percent.value_or(NAN), r.digits.percent));
}

// Why the run ended early: from the values a newer report keeps, or the words an older one has.
QString IncompleteReason(const Report& r) {
    const RunReason reason =
        RunReason::FromJson(r.summary.value(QLatin1String("incomplete_cause")).toObject());
    // When the structured cause reads as none, the older text key is used; when that is missing
    // too, the text is empty.
    return reason.IsNone() ? Text(r.summary, "incomplete_reason") : reason.Russian();
}

QString Conclusion(const Report& r) {
    // The count measured is weighed against points_planned as the summary gives it. Missing, that
    // number prints empty.
    if (!Complete(r)) {
        const QString reason = IncompleteReason(r);
        return Banner(QStringLiteral("ПОВЕРКА НЕ ЗАВЕРШЕНА: измерено %1 из %2 точек%3. "
                                     "Протокол не является заключением о годности.")
                          .arg(MeasuredCount(r))
                          .arg(Text(r.summary, "points_planned"),
                               reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    }
    // Only finished points can fail. The total in the "из" count is every point, measured or not:
    // 2 failed of 11 reads "Вне допуска 2 из 11 точек".
    const int failed = int(std::count_if(r.points.begin(), r.points.end(), [](const QJsonValue& p) {
        return PointFailed(p.toObject());
    }));
    const QString largest = LargestError(r);
    const QString tolerance = Tolerance(r);
    if (failed == 0)
        return Paragraph(QStringLiteral("Заключение: Годен. Наибольшая погрешность %1, допуск %2.")
                             .arg(largest, tolerance),
                         true);
    return Banner(QStringLiteral("Заключение: Не годен. Вне допуска %1 из %2 точек, наибольшая "
                                 "погрешность %3, допуск %4.")
                      .arg(failed)
                      .arg(r.points.size())
                      .arg(largest, tolerance));
}

QString Header(const Report& r) {
    const QString started = LocalTime(Text(r.json, "started_utc"));
    const QString finished = LocalTime(Text(r.json, "finished_utc"));
    const QString samples = Text(r.options, "samples");
    const QString settle = Text(r.options, "settle_s");
    // The pairs print in this order; FieldList drops any with an empty value.
    return FieldList({
        {QStringLiteral("Тип прибора"), Text(r.device, "type")},
        {QStringLiteral("Заводской номер"), Text(r.device, "serial")},
        {QStringLiteral("Версия ПО прибора"), Text(r.device, "version")},
        {QStringLiteral("Диапазон измерений"), Range(r)},
        {QStringLiteral("Единица измерения"), r.unit},
        {QStringLiteral("Дата и время"),
         finished.isEmpty() ? started : QStringLiteral("%1 — %2").arg(started, finished)},
        {QStringLiteral("Оператор"), AnyText(r, {"operator"})},
        {QStringLiteral("Эталон"), AnyText(r, {"reference_instrument", "etalon"})},
        {QStringLiteral("Эталонный прибор"), InstrumentText(r.json)},
        {QStringLiteral("Допуск"), Tolerance(r)},
        {QStringLiteral("Допуск гистерезиса"), HysteresisTolerance(r)},
        {QStringLiteral("Отсчётов в точке"), samples},
        {QStringLiteral("Выдержка, с"), settle},
        {QStringLiteral("Прямой и обратный ход"),
         r.upDown ? QStringLiteral("да") : QStringLiteral("нет")},
        {QStringLiteral("Программа"),
         QStringLiteral("%1 %2")
             .arg(Text(r.json, "program"), Text(r.json, "program_version"))
             .trimmed()},
    });
}

// The digits the run's own tables had, by the same rule, from the values the report keeps.
ResultDigits Digits(const Report& r) {
    QList<double> errors, hystereses;
    for (const QJsonValue& value : r.points) {
        const QJsonObject point = value.toObject();
        if (!PointComplete(point))
            continue;
        if (const std::optional<double> error = Value(point, "error"))
            errors << *error;
        if (const std::optional<double> hysteresis = Value(point, "hysteresis"))
            hystereses << *hysteresis;
    }
    // The device's decimals default to 3 and are held to 0..6, so 9 gives 6. The hysteresis
    // tolerance stays optional, while a missing tolerance is passed as 0.
    const int decimals = int(Value(r.device, "decimals").value_or(3));
    return DigitsOfResults(std::clamp(decimals, 0, 6), Span(r),
                           Value(r.options, "tolerance_in_unit").value_or(0.0), errors,
                           Value(r.options, "hysteresis_tolerance_in_unit"), hystereses);
}

bool ReadReport(const QJsonObject& json, Report* r, QString* error) {
    r->json = json;
    r->device = json.value(QLatin1String("device")).toObject();
    r->options = json.value(QLatin1String("options")).toObject();
    r->summary = json.value(QLatin1String("summary")).toObject();
    r->points = json.value(QLatin1String("points")).toArray();
    for (const QJsonValue& point : r->points) {
        // One point that is not an object, or whose nominal is not a number, rejects the whole
        // report. r is then left partly filled.
        if (!point.isObject() || !point.toObject().value(QLatin1String("nominal")).isDouble()) {
            *error = QStringLiteral("a point of \"points\" has no number \"nominal\"");
            return false;
        }
        // Any point holding the key turns the column on, even one whose value is not a number.
        r->hysteresis = r->hysteresis || point.toObject().contains(QLatin1String("hysteresis"));
    }
    r->unit = Text(json, "unit");
    r->upDown = r->options.value(QLatin1String("up_down")).toBool(false);
    // Digits reads points, device, options and the span, so it must come after they are set.
    r->digits = Digits(*r);
    return true;
}

} // namespace

bool VerificationProtocol(const QJsonObject& json, PrintedProtocol* protocol, QString* error) {
    Report r;
    if (!ReadReport(json, &r, error))
        return false;
    const bool complete = Complete(r);
    // LocalTime returns unparsed text as it is, so any non-empty value marks the protocol as made
    // before the adjustment.
    const QString written = LocalTime(Text(json, "table_written_utc"));
    protocol->title = QStringLiteral("Протокол поверки");
    QString heading = protocol->title;
    if (!written.isEmpty())
        heading += QStringLiteral(" до подстройки");
    if (!complete)
        heading += QStringLiteral(" (не завершена)");
    QString html = Heading(heading) + Header(r);
    if (!written.isEmpty())
        html += Banner(QStringLiteral("До подстройки: коэффициенты прибора записаны %1, после этой "
                                      "поверки. Результаты относятся к прибору до подстройки.")
                           .arg(written));
    // An unfinished run's warning comes before the results so it is read first; a finished run's
    // conclusion follows the results.
    if (!complete)
        html += Conclusion(r);
    html += Subheading(QStringLiteral("Результаты")) + PointsTable(r);
    if (complete)
        html += Conclusion(r);
    // "coef" is optional; once present, a table that fails to read fails the whole protocol with
    // that table's reason.
    if (json.contains(QLatin1String("coef"))) {
        CoefTable table{};
        RecordError bad;
        if (!CoefTableFromJson(json.value(QLatin1String("coef")), QStringLiteral("coef"), &table,
                               &bad)) {
            *error = bad.reason;
            return false;
        }
        // With no earlier table given, no cell is bold.
        html += Subheading(QStringLiteral("Коэффициенты прибора")) + CoefTableHtml(table);
    }
    protocol->html = html;
    return true;
}
