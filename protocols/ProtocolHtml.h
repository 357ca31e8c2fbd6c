// The pieces a protocol's body is made of, as the HTML subset QTextDocument lays out, and the two
// builders that turn a report or a record into a body.
#pragma once

#include "CoefTable.h"
#include "PrintedProtocol.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ProtocolHtml {

using Fields = QList<QPair<QString, QString>>;

struct Cell {
    enum class Kind {
        Number, // right-aligned
        Text,   // left-aligned
        Copied, // left-aligned in the font a copy is taken from: hashes, file names
    };
    QString text;
    bool bold = false;
    Kind kind = Kind::Number;
};

struct Row {
    QList<Cell> cells;
    bool failed = false; // shaded; the row's own text says why
};

QString Heading(const QString& text);
QString Subheading(const QString& text);
// A warning that must not be missed: bold, red, framed.
QString Banner(const QString& text);
QString Paragraph(const QString& text, bool bold = false);
// Label and value pairs; a pair whose value is empty is left out.
QString FieldList(const Fields& fields);
// weights: the columns' shares of the page, from the left, scaled so that the table spans the
// page; without them the columns share it as their contents ask.
QString Table(const QStringList& head, const QList<Row>& rows, const QList<int>& weights = {});
// text in the monospaced font of hashes, for a copy taken from the page to match.
QString Copied(const QString& text);
// The 10x6 table; cells that differ from before (when given) are bold.
QString CoefTableHtml(const CoefTable& table, const CoefTable* before = nullptr);
// The reference instrument that gave a report's references ("pace (identity), порт COM3"), or
// empty when none did.
QString InstrumentText(const QJsonObject& report);
// value with decimals places, or 7 significant digits when decimals < 0.
QString Number(double value, int decimals = -1);

} // namespace ProtocolHtml

// Each fills protocol's title and body, or says why json is not what it should be.
bool VerificationProtocol(const QJsonObject& json, PrintedProtocol* protocol, QString* error);
bool CalibrationProtocol(const QJsonObject& json, PrintedProtocol* protocol, QString* error);
// A certificate's source: the files it names are read and checked against their SHA-256.
bool CertificateProtocol(const QJsonObject& json, PrintedProtocol* protocol, QString* error);
