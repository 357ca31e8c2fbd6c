// A protocol a lab can file: a verification report or a calibration record rendered as A4 pages,
// each page's footer naming the source file and its SHA-256 so that a printed page can be traced
// back to its record.
#pragma once

#include <QString>
#include <QStringList>

class QPagedPaintDevice;

struct PrintedProtocol {
    QString title; // "Протокол поверки" or "Протокол подстройки"
    QString html;  // the body, for QTextDocument
    QStringList parts;  // further bodies, each starting on a page of its own
    QString sourceName; // the file's name without its folder
    QString sourceSha256;
};

// Why a protocol could not be made: English for vesk-render's stderr, Russian for the window.
struct ProtocolError {
    enum class Kind {
        None,
        Unreadable,     // the source cannot be read
        NotJson,        // not JSON at all
        NotObject,      // JSON, but not an object
        BadReport,      // a verification report with a key that is wrong
        BadRecord,      // a calibration record the records' reader refuses
        BadCertificate, // a certificate's source, or a file it names, that is wrong
        Neither,        // neither a report nor a record
        PageTooSmall,   // the device's page cannot hold the protocol
        CannotWrite,    // the PDF or the printer cannot be written
    };
    Kind kind = Kind::None;
    QString path;
    QString detail; // the system's or the reader's words

    QString English() const;
    QString Russian() const;
};

// Reads a report, a record or a certificate's source; refuses a file that is none of them,
// naming the file and the reason.
bool LoadProtocol(const QString& jsonPath, PrintedProtocol* protocol, ProtocolError* error);
bool LoadProtocol(const QString& jsonPath, PrintedProtocol* protocol, QString* error);

// Lays the protocol out on A4 pages of device (a PDF writer, a printer) and paints every page.
bool PaintProtocol(const PrintedProtocol& protocol, QPagedPaintDevice& device,
                   ProtocolError* error);

// jsonPath rendered to the PDF file pdfPath.
bool RenderProtocol(const QString& jsonPath, const QString& pdfPath, ProtocolError* error);
bool RenderProtocol(const QString& jsonPath, const QString& pdfPath, QString* error);
