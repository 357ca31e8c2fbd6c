// report: a verification report or a calibration record as a PDF protocol.
#include "Commands.h"
#include "Output.h"
#include "ProtocolRenderer.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Puts the PDF beside the JSON under its complete base name, so runs/a.b.json gives runs/a.b.pdf:
// only the last suffix is replaced.
QString DefaultPdf(const QString& json) {
    const QFileInfo info(json);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
}

} // namespace

Failure RunReport(const CliOptions& o) {
    const QString source = o.arguments.constFirst();
    const QString pdf = o.out.isEmpty() ? DefaultPdf(source) : o.out;
    if (!QFileInfo(source).isFile())
        return {ExitCode::RecordInvalid, QStringLiteral("%1: no such file").arg(source)};
    // An existing output file is kept unless --overwrite is given.
    if (QFileInfo::exists(pdf) && !o.overwrite)
        return {ExitCode::FileError, QStringLiteral("%1 exists; --overwrite replaces it").arg(pdf)};
    QString why;
    // RenderProtocolPdf returns 0 on success, and the file is then checked to be a PDF; a
    // RecordInvalid code passes through, and every other code becomes FileError.
    switch (RenderProtocolPdf(source, pdf, &why)) {
    case 0:
        if (!IsPdfFile(pdf, &why))
            return {ExitCode::FileError, QStringLiteral("%1 was not written: %2").arg(pdf, why)};
        PrintOut(pdf + QLatin1Char('\n'));
        return {};
    case int(ExitCode::RecordInvalid):
        return {ExitCode::RecordInvalid, why};
    default:
        return {ExitCode::FileError, why};
    }
}
