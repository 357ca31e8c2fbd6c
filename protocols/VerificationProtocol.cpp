// "Протокол поверки" from a verification report. Only the keys the protocol shows are read;
// keys it does not know are left alone, so that a newer report still prints.
#include "ProtocolHtml.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace ProtocolHtml;

namespace {

struct Report {
    QJsonObject json;
    QJsonObject device;
    QJsonObject options;
    QJsonObject summary;
    QJsonArray points;
    QString unit;
    int decimals = -1;
    bool upDown = false;
    bool hysteresis = false;
};

QString Text(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    return value.isDouble() ? Number(value.toDouble()) : value.toString();
}

std::optional<double> Value(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// The first of the keys the report has, at its top or among its options.
QString AnyText(const Report& r, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        for (const QJsonObject* json : {&r.json, &r.options})
            if (const QString text = Text(*json, key); !text.isEmpty())
                return text;
    return QString();
}

QString LocalTime(const QString& utc) {
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                          : utc;
}

bool Complete(const Report& r) {
    return r.summary.value(QLatin1String("complete")).toBool(true) &&
           r.summary.value(QLatin1String("verdict")).toString() != QLatin1String("incomplete") &&
           !r.json.value(QLatin1String("incomplete")).toBool(false);
}

QString Tolerance(const Report& r) {
    const std::optional<double> inUnit = Value(r.options, "tolerance_in_unit");
    const QString given = Text(r.options, "tolerance");
    if (!inUnit)
        return given;
    const QString text = QStringLiteral("±%1 %2").arg(Number(*inUnit), r.unit).trimmed();
    return given.isEmpty() ? text : QStringLiteral("%1 (задан как %2)").arg(text, given);
}

QString Range(const Report& r) {
    const std::optional<double> low = Value(r.device, "range_low");
    const std::optional<double> high = Value(r.device, "range_high");
    if (!low || !high)
        return QString();
    return QStringLiteral("%1 … %2 %3").arg(Number(*low), Number(*high), r.unit).trimmed();
}

QString Measured(const QJsonObject& point, const char* key, int decimals) {
    const std::optional<double> value = Value(point, key);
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
    return point.value(QLatin1String("complete")).toBool(false) &&
           point.contains(QLatin1String("mean"));
}

bool PointFailed(const QJsonObject& point) {
    return PointComplete(point) && !point.value(QLatin1String("pass")).toBool(false);
}

QString PointVerdict(const QJsonObject& point) {
    if (!PointComplete(point))
        return QStringLiteral("не измерена");
    return PointFailed(point) ? QStringLiteral("Не годен") : QStringLiteral("Годен");
}

Row PointRow(const Report& r, const QJsonObject& point) {
    const int d = r.decimals;
    Row row;
    row.failed = PointFailed(point);
    row.cells.append({Text(point, "index")});
    if (r.upDown)
        row.cells.append({DirectionName(Text(point, "direction"))});
    row.cells << Cell{Measured(point, "nominal", -1)} << Cell{Measured(point, "reference", d)}
              << Cell{Measured(point, "mean", d)} << Cell{Measured(point, "std_dev", d)}
              << Cell{Measured(point, "error", d)} << Cell{Measured(point, "error_percent", 3)};
    if (r.hysteresis)
        row.cells.append({point.value(QLatin1String("hysteresis")).isDouble()
                              ? Measured(point, "hysteresis", d)
                              : QString()});
    row.cells.append({PointVerdict(point), row.failed});
    return row;
}

QString PointsTable(const Report& r) {
    QStringList head{QStringLiteral("№")};
    QList<int> widths{4};
    if (r.upDown) {
        head << QStringLiteral("Ход");
        widths << 6;
    }
    head << QStringLiteral("Точка") << QStringLiteral("Эталон") << QStringLiteral("Среднее")
         << QStringLiteral("СКО") << QStringLiteral("Погрешность")
         << QStringLiteral("Погрешность в % диапазона");
    widths << 7 << 10 << 11 << 6 << 14 << 14;
    if (r.hysteresis) {
        head << QStringLiteral("Гистерезис");
        widths << 13;
    }
    head << QStringLiteral("Заключение");
    widths << 13;
    QList<Row> rows;
    for (const QJsonValue& point : r.points)
        rows.append(PointRow(r, point.toObject()));
    return Table(head, rows, widths);
}

// The largest error by its size, as the report printed it.
QString LargestError(const Report& r) {
    std::optional<double> largest, percent;
    for (const QJsonValue& value : r.points) {
        const QJsonObject point = value.toObject();
        const std::optional<double> error = Value(point, "error");
        if (error && (!largest || std::fabs(*error) > std::fabs(*largest))) {
            largest = error;
            percent = Value(point, "error_percent");
        }
    }
    if (!largest)
        return QString();
    return QStringLiteral("%1 %2 (%3 %)")
        .arg(Number(*largest, r.decimals), r.unit, Number(percent.value_or(NAN), 3));
}

QString Conclusion(const Report& r) {
    if (!Complete(r)) {
        const QString reason = Text(r.summary, "incomplete_reason");
        return Banner(QStringLiteral("ПОВЕРКА НЕ ЗАВЕРШЕНА: измерено %1 из %2 точек%3. "
                                     "Протокол не является заключением о годности.")
                          .arg(r.points.size())
                          .arg(Text(r.summary, "points_planned"),
                               reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    }
    const int failed = int(std::count_if(r.points.begin(), r.points.end(), [](const QJsonValue& p) {
        return PointFailed(p.toObject());
    }));
    const QString largest = LargestError(r);
    if (failed == 0)
        return Paragraph(
            QStringLiteral("Заключение: Годен. Наибольшая погрешность %1.").arg(largest), true);
    return Banner(QStringLiteral("Заключение: Не годен. Вне допуска %1 из %2 точек, наибольшая "
                                 "погрешность %3.")
                      .arg(failed)
                      .arg(r.points.size())
                      .arg(largest));
}

QString Header(const Report& r) {
    const QString started = LocalTime(Text(r.json, "started_utc"));
    const QString finished = LocalTime(Text(r.json, "finished_utc"));
    const QString samples = Text(r.options, "samples");
    const QString settle = Text(r.options, "settle_s");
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
        {QStringLiteral("Допуск"), Tolerance(r)},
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

bool ReadReport(const QJsonObject& json, Report* r, QString* error) {
    r->json = json;
    r->device = json.value(QLatin1String("device")).toObject();
    r->options = json.value(QLatin1String("options")).toObject();
    r->summary = json.value(QLatin1String("summary")).toObject();
    r->points = json.value(QLatin1String("points")).toArray();
    for (const QJsonValue& point : r->points) {
        if (!point.isObject() || !point.toObject().value(QLatin1String("nominal")).isDouble()) {
            *error = QStringLiteral("a point of \"points\" has no number \"nominal\"");
            return false;
        }
        r->hysteresis = r->hysteresis || point.toObject().contains(QLatin1String("hysteresis"));
    }
    r->unit = Text(json, "unit");
    if (const std::optional<double> d = Value(r->device, "decimals"))
        r->decimals = std::clamp(int(*d), 0, 6);
    r->upDown = r->options.value(QLatin1String("up_down")).toBool(false);
    return true;
}

} // namespace

bool VerificationProtocol(const QJsonObject& json, PrintedProtocol* protocol, QString* error) {
    Report r;
    if (!ReadReport(json, &r, error))
        return false;
    const bool complete = Complete(r);
    protocol->title = QStringLiteral("Протокол поверки");
    QString html =
        Heading(complete ? protocol->title : protocol->title + QStringLiteral(" (не завершена)"));
    html += Header(r);
    if (!complete)
        html += Conclusion(r);
    html += Subheading(QStringLiteral("Результаты")) + PointsTable(r);
    if (complete)
        html += Conclusion(r);
    if (json.contains(QLatin1String("coef"))) {
        CoefTable table{};
        RecordError bad;
        if (!CoefTableFromJson(json.value(QLatin1String("coef")), QStringLiteral("coef"), &table,
                               &bad)) {
            *error = bad.reason;
            return false;
        }
        html += Subheading(QStringLiteral("Коэффициенты прибора")) + CoefTableHtml(table);
    }
    protocol->html = html;
    return true;
}
