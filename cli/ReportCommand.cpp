// report: a verification report or a calibration record as a PDF protocol. The pages are laid
// out by vesk-render, which links Qt Gui; this program links Core only.
#include "Commands.h"
#include "Output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Installed beside the package's libexec folder, or in the build tree's protocols folder.
QString RendererPath() {
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const char* relative : {"../libexec/vesk/vesk-render", "../protocols/vesk-render"}) {
        const QString path = QDir::cleanPath(bin.filePath(QString::fromLatin1(relative)));
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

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
    if (QFileInfo::exists(pdf) && !o.overwrite)
        return {ExitCode::FileError, QStringLiteral("%1 exists; --overwrite replaces it").arg(pdf)};
    const QString renderer = RendererPath();
    if (renderer.isEmpty())
        return {ExitCode::FileError, QStringLiteral("vesk-render is not installed")};

    QProcess render;
    render.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    render.start(renderer, {source, pdf});
    if (!render.waitForFinished(-1) || render.exitStatus() != QProcess::NormalExit)
        return {ExitCode::FileError, QStringLiteral("vesk-render did not finish")};
    const QString why = QString::fromLocal8Bit(render.readAllStandardError()).trimmed();
    switch (render.exitCode()) {
    case 0:
        PrintOut(pdf + QLatin1Char('\n'));
        return {};
    case int(ExitCode::RecordInvalid):
        return {ExitCode::RecordInvalid, why};
    default:
        return {ExitCode::FileError, why};
    }
}
