/*
 * Asks xdg-mime whether the desktop names a default program for a MIME type, and opens a local
 * file through QDesktopServices.
 */
#include "DesktopFiles.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace DesktopFiles {

bool HasProgramFor(const QString& mime) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return false;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), mime});
    if (!query.waitForStarted())
        return false;
    // A query still running after five seconds is killed and waited for, so no process outlives
    // the QProcess, and it counts as no program.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    // A blank answer means no default is registered, even when the exit code is 0.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

bool Open(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace DesktopFiles
