#include "ProtocolRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// A page of protocol takes well under a second; a renderer that hangs must not hold a cycle.
constexpr int kRenderTimeoutMs = 60000;

// Installed in the package's libexec folder, or in the build tree's protocols folder.
QString RendererPath() {
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const char* relative : {"../libexec/vesk/vesk-render", "../protocols/vesk-render"}) {
        const QString path = QDir::cleanPath(bin.filePath(QString::fromLatin1(relative)));
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

} // namespace

int RenderProtocolPdf(const QString& json, const QString& pdf, QString* reason) {
    const QString renderer = RendererPath();
    if (renderer.isEmpty()) {
        *reason = QStringLiteral("vesk-render is not installed");
        return -1;
    }
    QProcess render;
    render.start(renderer, {json, pdf});
    if (!render.waitForStarted() || !render.waitForFinished(kRenderTimeoutMs) ||
        render.exitStatus() != QProcess::NormalExit) {
        render.kill();
        *reason = QStringLiteral("vesk-render did not finish: ") + render.errorString();
        return -1;
    }
    *reason = QString::fromLocal8Bit(render.readAllStandardError()).trimmed();
    return render.exitCode();
}
