/*
 * Builds the HTML body of a calibration certificate from CertificateParts: the source's lab,
 * number, serial and approver, the runs' JSON reports, and an optional adjustment record.
 * FillCertificate joins the section builders in a fixed order into protocol->html, then gives each
 * run that has a budget its own entry in protocol->parts, and closes whichever body comes last
 * with the end mark. Fields are read from JSON as trimmed strings. Agreed collapses per-run texts
 * into one when all runs agree, and Distinct merges one key across the runs and the adjustment.
 * Final and CalibrationDates read the first and last run, so runs must not be empty.
 */
#include "CertificateSections.h"

#include "ProtocolHtml.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

using namespace ProtocolHtml;

namespace {

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// A missing key or a non-string value gives an empty string, and surrounding spaces are dropped,
// so blank entries count as empty.
QString Text(const QJsonObject& json, const char* key) {
    return json.value(QLatin1String(key)).toString().trimmed();
}

// Converts to local time before formatting, so a UTC timestamp near midnight prints the operator's
// local day.
QString LocalDate(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

// A valid ISO date is rewritten day-first; anything else, including an empty string, passes
// through unchanged.
QString IsoDate(const QString& iso) {
    const QDate date = QDate::fromString(iso, Qt::ISODate);
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : iso;
}

// A missing or malformed key gives an invalid QDateTime.
QDateTime Time(const CertificateRun& run, const char* key) {
    return QDateTime::fromString(Text(run.json, key), Qt::ISODateWithMs);
}

// One text when every run says the same, else each run's with its role.
QString Agreed(const QList<CertificateRun>& runs, QString (*text)(const CertificateRun&)) {
    // texts holds the bare values for the agreement check; labelled keeps each value prefixed with
    // its run's role words, in run order.
    QStringList texts, labelled;
    for (const CertificateRun& run : runs) {
        texts << text(run);
        labelled << QStringLiteral("%1: %2").arg(RoleWords(run.role), texts.constLast());
    }
    // For example, runs giving "5" and "5" print "5", while "5" and "10" print each value after
    // its role, joined by "; ". With no runs, labelled is empty and so is the result.
    texts.removeDuplicates();
    return texts.size() == 1 ? texts.constFirst() : labelled.join(QStringLiteral("; "));
}

// The texts of key the files hold, each once, in the order of the files.
QString Distinct(const CertificateParts& parts, const char* key, const QString& separator) {
    // Runs come first, then the adjustment, so the first occurrence decides each text's place.
    QStringList texts;
    for (const CertificateRun& run : parts.runs)
        texts << Text(run.json, key);
    if (parts.adjustment)
        texts << Text(parts.adjustment->json, key);
    // Runs without the key would otherwise add blank entries; for example, operators "A", "A" and
    // "B" become "A, B".
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts.join(separator);
}

// The last run is the as-left run when there are two. constLast requires a non-empty list.
const CertificateRun& Final(const CertificateParts& parts) {
    return parts.runs.constLast();
}

// Seeds the span with the first run's start and the final run's finish, then widens it over every
// run, so run order does not matter.
QString CalibrationDates(const CertificateParts& parts) {
    QDateTime first = Time(parts.runs.constFirst(), "started_utc");
    QDateTime last = Time(Final(parts), "finished_utc");
    for (const CertificateRun& run : parts.runs) {
        first = std::min(first, Time(run, "started_utc"));
        last = std::max(last, Time(run, "finished_utc"));
    }
    const QString from = LocalDate(first), to = LocalDate(last);
    // A calibration within one local day prints a single date; otherwise it prints a from–to span.
    return from == to ? from : QStringLiteral("%1 — %2").arg(from, to);
}

// The lab name is always printed; the address and accreditation lines are added only when
// non-empty.
QString Title(const CertificateSource& s) {
    QString lab = QStringLiteral("<p align=\"center\"><b>%1</b>").arg(Escaped(s.labName));
    for (const QString& line : {s.labAddress, s.labAccreditation})
        if (!line.isEmpty())
            lab += QStringLiteral("<br/>") + Escaped(line);
    return lab + QStringLiteral("</p>") + Heading(QStringLiteral("Сертификат о калибровке")) +
           QStringLiteral("<p align=\"center\"><b>№ %1</b></p>").arg(Escaped(s.number));
}

QString Range(const CertificateRun& run) {
    const QJsonValue low = run.device.value(QLatin1String("range_low"));
    const QJsonValue high = run.device.value(QLatin1String("range_high"));
    // Both limits must be JSON numbers; otherwise the empty result makes FieldList drop the row.
    if (!low.isDouble() || !high.isDouble())
        return QString();
    // trimmed removes the trailing space left when the unit is empty.
    return QStringLiteral("%1 … %2 %3")
        .arg(Number(low.toDouble()), Number(high.toDouble()), run.unit)
        .trimmed();
}

// Device fields come from the final run, but the serial comes from the certificate source. The
// line address is shown only when the device holds it as a number.
QString Item(const CertificateParts& parts) {
    const CertificateRun& run = Final(parts);
    const QJsonValue address = run.device.value(QLatin1String("address"));
    return Subheading(QStringLiteral("Объект калибровки")) +
           FieldList({
               {QStringLiteral("Тип прибора"), Text(run.device, "type")},
               {QStringLiteral("Заводской номер"), parts.source.serial},
               {QStringLiteral("Версия ПО прибора"), Text(run.device, "version")},
               {QStringLiteral("Диапазон измерений"), Range(run)},
               {QStringLiteral("Единица измерения"), run.unit},
               {QStringLiteral("Адрес на линии"),
                address.isDouble() ? QString::number(address.toInt()) : QString()},
           });
}

QString Dates(const CertificateParts& parts) {
    // The issue date comes from the source rather than from any run; customers from all files are
    // merged with "; ".
    return FieldList({
        {QStringLiteral("Дата калибровки"), CalibrationDates(parts)},
        {QStringLiteral("Дата выдачи"), LocalDate(parts.source.issued)},
        {QStringLiteral("Заказчик"), Distinct(parts, "customer", QStringLiteral("; "))},
    });
}

QString SamplesText(const CertificateRun& run) {
    // A missing option reads as 0.
    return Number(run.options.value(QLatin1String("samples")).toDouble());
}

QString SettleText(const CertificateRun& run) {
    return Number(run.options.value(QLatin1String("settle_s")).toDouble());
}

// Every field goes through Agreed, so a setting that differs between runs is printed once for each
// role.
QString Method(const QList<CertificateRun>& runs) {
    return Subheading(QStringLiteral("Методика калибровки")) +
           FieldList({
               {QStringLiteral("Последовательность"), Agreed(runs, SequenceText)},
               {QStringLiteral("Точки"), Agreed(runs, PointsText)},
               {QStringLiteral("Отсчётов в точке"), Agreed(runs, SamplesText)},
               {QStringLiteral("Выдержка перед отсчётами, с"), Agreed(runs, SettleText)},
               {QStringLiteral("Критерии стабильности"), Agreed(runs, StabilityText)},
               {QStringLiteral("Правило принятия решения"), Agreed(runs, RuleName)},
           });
}

// A reference as the run names it: the register's entry, a name typed, or none.
struct Reference {
    Row row;
    QString warning; // a reference used past its due date
};

// A plain text cell that is neither bold nor in copied font.
Cell TextCell(const QString& text) {
    return {text, false, Cell::Kind::Text};
}

// A name typed, or an older report's words: nothing known of it but the name.
std::optional<Reference> UnregisteredReference(const CertificateRun& run, const QJsonObject& ref) {
    QString name = Text(ref, "name");
    // The name in the reference object wins; the run-level keys are tried in this order only while
    // no name has been found.
    for (const char* key : {"reference_instrument", "etalon"})
        if (name.isEmpty())
            name = Text(run.json, key);
    // With no name anywhere, the run lists no reference at all.
    if (name.isEmpty())
        return std::nullopt;
    const Cell none = TextCell(QStringLiteral("—"));
    // Seven cells, matching the seven columns of the table in References; a name typed by hand
    // never carries an expiry warning.
    return Reference{{{TextCell(name), none, TextCell(QStringLiteral("не внесён в реестр")), none,
                       none, none, none}},
                     {}};
}

// The operator-permission sentence is appended only when allow_expired is true; otherwise the text
// ends after the due date.
QString ExpiryWarning(const QJsonObject& ref) {
    return QStringLiteral("Эталон %1 (сертификат %2): срок действия истёк %3.%4")
        .arg(Text(ref, "name"), Text(ref, "certificate"), IsoDate(Text(ref, "due")),
             ref.value(QLatin1String("allow_expired")).toBool(false)
                 ? QStringLiteral(" Использован с разрешения оператора (--allow-expired).")
                 : QString());
}

std::optional<Reference> ReferenceOf(const CertificateRun& run) {
    const QJsonObject ref = run.json.value(QLatin1String("reference")).toObject();
    // A missing registered flag counts as false, so older reports take the unregistered path.
    if (!ref.value(QLatin1String("registered")).toBool(false))
        return UnregisteredReference(run, ref);
    const bool expired = ref.value(QLatin1String("expired")).toBool(false);
    const QString due = IsoDate(Text(ref, "due"));
    // An expired reference makes the due-date cell bold and marks the whole row, which Table
    // shades. A missing k prints as 2.
    return Reference{{{TextCell(Text(ref, "name")),
                       TextCell(Text(ref, "serial")),
                       TextCell(Text(ref, "certificate")),
                       TextCell(IsoDate(Text(ref, "calibrated"))),
                       {expired ? due + QStringLiteral(", истёк") : due, expired, Cell::Kind::Text},
                       TextCell(Text(ref, "uncertainty")),
                       {Number(ref.value(QLatin1String("k")).toDouble(2.0))}},
                      expired},
                     expired ? ExpiryWarning(ref) : QString()};
}

// Compares texts only, ignoring bold and kind; the four-iterator std::equal makes rows of
// different length unequal.
bool SameRow(const Row& a, const Row& b) {
    return std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(), b.cells.end(),
                      [](const Cell& x, const Cell& y) { return x.text == y.text; });
}

QString References(const QList<CertificateRun>& runs) {
    QList<Row> rows;
    QStringList warnings, instruments;
    for (const CertificateRun& run : runs) {
        const std::optional<Reference> reference = ReferenceOf(run);
        // A reference identical to an earlier row is skipped together with its warning, so one
        // expired reference used by both runs gives a single banner.
        if (reference && std::none_of(rows.begin(), rows.end(), [&](const Row& row) {
                return SameRow(row, reference->row);
            })) {
            rows << reference->row;
            if (!reference->warning.isEmpty())
                warnings << reference->warning;
        }
        // Instrument texts are collected for every run, whether or not the run names a reference.
        instruments << InstrumentText(run.json);
    }
    QString html = Subheading(QStringLiteral("Эталоны"));
    instruments.removeAll(QString());
    instruments.removeDuplicates();
    // "No reference" is printed only when neither table rows nor instruments exist.
    if (rows.isEmpty() && instruments.isEmpty())
        html += Paragraph(QStringLiteral("Эталон не указан."));
    if (!rows.isEmpty())
        html +=
            Table({QStringLiteral("Эталон"), QStringLiteral("Зав. №"), QStringLiteral("Сертификат"),
                   QStringLiteral("Калиброван"), QStringLiteral("Действителен до"),
                   QStringLiteral("Неопределённость"), QStringLiteral("k")},
                  rows);
    for (const QString& warning : warnings)
        html += Banner(warning);
    if (!instruments.isEmpty())
        html += FieldList(
            {{QStringLiteral("Эталонный прибор"), instruments.join(QStringLiteral("; "))}});
    return html;
}

QString ConditionsHtml(const QList<CertificateRun>& runs) {
    return Subheading(QStringLiteral("Условия калибровки")) +
           Paragraph(Agreed(runs, ConditionsText));
}

QString RunTitle(const CertificateParts& parts, const CertificateRun& run) {
    // The as-found title depends on whether an adjustment followed. Adjustment and Verification
    // runs get no title, and RunHtml then omits the subheading.
    switch (run.role) {
    case SourceRole::AsFound:
        return parts.adjustment ? QStringLiteral("До подстройки")
                                : QStringLiteral("Результаты (подстройка не выполнялась)");
    case SourceRole::AsLeft:
        return QStringLiteral("После подстройки");
    case SourceRole::Adjustment:
    case SourceRole::Verification:
        break;
    }
    return QString();
}

QString RunHtml(const CertificateParts& parts, const CertificateRun& run) {
    // The finish time is converted to local time and shown to the minute beside the report's file
    // name.
    const QDateTime finished = Time(run, "finished_utc").toLocalTime();
    const QString title = RunTitle(parts, run);
    return (title.isEmpty() ? QString() : Subheading(title)) +
           FieldList({{QStringLiteral("Отчёт"),
                       QStringLiteral("%1, %2").arg(
                           run.fileName, finished.toString(QStringLiteral("dd.MM.yyyy HH:mm")))}}) +
           ResultsHtml(run);
}

QString AdjustmentHtml(const CertificateAdjustment& a) {
    const CalibrationRecord& r = a.record;
    // The second coefficient table is given the as-found table, so cells the adjustment changed
    // are printed bold.
    return Subheading(QStringLiteral("Подстройка")) +
           FieldList({
               {QStringLiteral("Дата и время"),
                r.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))},
               {QStringLiteral("Точки подстройки (эталон / прибор)"),
                QStringLiteral("%1 / %2; %3 / %4").arg(r.E1, r.M1, r.E2, r.M2)},
               {QStringLiteral("Коэффициенты подстройки"),
                QStringLiteral("K = %1, S = %2, O = %3 кПа")
                    .arg(Number(r.K), Number(r.S), Number(r.O))},
               {QStringLiteral("Запись о подстройке"), a.fileName},
           }) +
           QStringLiteral("<p>SHA-256 записи: %1</p>").arg(Copied(a.sha256)) +
           Paragraph(QStringLiteral("Коэффициенты прибора до подстройки:")) +
           CoefTableHtml(r.asFound) +
           Paragraph(QStringLiteral("Коэффициенты прибора после подстройки (изменённые — "
                                    "жирным):")) +
           CoefTableHtml(r.asLeft, &r.asFound);
}

QString Results(const CertificateParts& parts) {
    QString html = QStringLiteral("<h2>Результаты калибровки</h2>");
    for (const CertificateRun& run : parts.runs) {
        // The adjustment is inserted just before the as-left run, between the before and after
        // results; without an as-left run it is not printed.
        if (run.role == SourceRole::AsLeft && parts.adjustment)
            html += AdjustmentHtml(*parts.adjustment);
        html += RunHtml(parts, run);
    }
    return html;
}

QString Statements(const QList<CertificateRun>& runs) {
    QString html;
    // The k = 2 statement appears once when any run was evaluated.
    if (std::any_of(runs.begin(), runs.end(), [](const CertificateRun& r) { return r.evaluated; }))
        html += Paragraph(QStringLiteral(
            "Расширенная неопределённость U при k = 2, уровень доверия около 95 %."));
    for (const CertificateRun& run : runs) {
        const QString why = UnevaluatedReason(run);
        const QString role = RoleWords(run.role);
        // Each run with a reason gets a bold paragraph. Its role words follow a leading space, or
        // are left out when empty.
        if (!why.isEmpty())
            html += Paragraph(QStringLiteral("Неопределённость измерений%1 не оценивалась: %2.")
                                  .arg(role.isEmpty() ? QString() : QLatin1Char(' ') + role, why),
                              true);
    }
    // The decision-rule statement is collapsed with Agreed, like the method fields.
    return html + Paragraph(Agreed(runs, RuleStatement));
}

QString SourceWords(SourceRole role) {
    // A Verification source is named a calibration in the file list; other roles use their role
    // words.
    return role == SourceRole::Verification ? QStringLiteral("калибровка") : RoleWords(role);
}

QString Sources(const CertificateSource& source) {
    QList<Row> rows;
    for (const SourceFile& file : source.sources)
        rows << Row{{TextCell(SourceWords(file.role)),
                     {QFileInfo(file.path).fileName(), false, Cell::Kind::Copied},
                     {file.sha256, false, Cell::Kind::Copied}}};
    // The weights add up to 100, giving the role, name and hash columns fixed percentage widths.
    return Subheading(QStringLiteral("Исходные файлы")) +
           Table({QStringLiteral("Назначение"), QStringLiteral("Файл"), QStringLiteral("SHA-256")},
                 rows, {17, 25, 58});
}

QString SignatureRow(const QString& who, const QString& name) {
    // The middle cell is left blank with a bottom border to serve as the signing line. An empty
    // name becomes a non-breaking space so the row keeps its height.
    return QStringLiteral("<tr><td width=\"30%\">%1</td><td width=\"35%\" "
                          "style=\"border-bottom: 1px solid black\">&nbsp;</td>"
                          "<td width=\"35%\">%2</td></tr>")
        .arg(Escaped(who), name.isEmpty() ? QStringLiteral("&nbsp;") : Escaped(name));
}

QString Signatures(const CertificateParts& parts) {
    return QStringLiteral(
               "<p>&nbsp;</p><table width=\"100%\" cellpadding=\"8\" cellspacing=\"0\">") +
           SignatureRow(QStringLiteral("Калибровку выполнил"),
                        Distinct(parts, "operator", QStringLiteral(", "))) +
           SignatureRow(QStringLiteral("Утвердил"), parts.source.approver) +
           QStringLiteral("</table>");
}

QString Budget(const CertificateRun& run) {
    return QStringLiteral("<h2>Бюджет неопределённости измерений</h2>") +
           Paragraph(QStringLiteral(
               "e(Mi) — погрешность серии i; Δp — погрешность, среднее по сериям; b′ — "
               "повторяемость; h — гистерезис; f0 — отклонение нуля; u(эт), u(r), u(f0), u(b′), "
               "u(h) — стандартные неопределённости от эталона, разрешения прибора, отклонения "
               "нуля, повторяемости и гистерезиса; u — суммарная стандартная неопределённость; "
               "U = k·u.")) +
           BudgetHtml(run);
}

QString EndMark() {
    return QStringLiteral("<p align=\"center\" style=\"margin-top: 18px\"><b>— Конец сертификата "
                          "—</b></p>");
}

} // namespace

void FillCertificate(const CertificateParts& parts, PrintedProtocol* protocol) {
    protocol->title = QStringLiteral("Сертификат о калибровке № ") + parts.source.number;
    protocol->html = Title(parts.source) + Dates(parts) + Item(parts) + Method(parts.runs) +
                     References(parts.runs) + ConditionsHtml(parts.runs) + Results(parts) +
                     Statements(parts.runs) + Sources(parts.source) + Signatures(parts);
    // Cleared first so that refilling a protocol does not keep budgets from earlier parts.
    protocol->parts.clear();
    for (const CertificateRun& run : parts.runs)
        if (run.HasBudget())
            protocol->parts << Budget(run);
    (protocol->parts.isEmpty() ? protocol->html : protocol->parts.last()) += EndMark();
}
