// vesk-protocol REPORT.json OUT.pdf: one report or record rendered to a PDF protocol. vesk-cli
// runs it, so that vesk-cli itself loads no graphics module.
#include "PrintedProtocol.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Rendering needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList words = QGuiApplication::arguments();
    if (words.size() != 3) {
        std::fputs("usage: vesk-protocol REPORT.json OUT.pdf\n", stderr);
        return 2;
    }
    QString error;
    if (!RenderProtocol(words[1], words[2], &error)) {
        std::fprintf(stderr, "vesk-protocol: %s\n", error.toLocal8Bit().constData());
        return 9;
    }
    return 0;
}
