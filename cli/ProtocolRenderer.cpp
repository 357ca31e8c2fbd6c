#include "ProtocolRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

bool IsPdfFile(const QString& path, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("it is not there (%1)").arg(file.errorString());
        return false;
    }
    const QByteArray head = file.read(5);
    // The trailer is in the last kilobyte of a whole file.
    file.seek(std::max<qint64>(0, file.size() - 1024));
    if (head == "%PDF-" && file.read(1024).contains("%%EOF"))
        return true;
    *reason = QStringLiteral("it is not a whole PDF file (%1 bytes)").arg(file.size());
    return false;
}
