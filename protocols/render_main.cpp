// vesk-render: one report or record as a PDF protocol, or a certificate from its source, for
// vesk-cli, which links no Gui module itself. Runs without a display. Exit 0, 7 when the source
// is none of them (or a file a certificate names has changed), 9 when the PDF cannot be written;
// the reason on stderr.
#include "PrintedProtocol.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList words = QCoreApplication::arguments();
    if (words.size() != 3) {
        std::fputs("usage: vesk-render FILE.json FILE.pdf\n", stderr);
        return 2;
    }
    PrintedProtocol protocol;
    QString error;
    if (!LoadProtocol(words[1], &protocol, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 7;
    }
    if (!RenderProtocol(words[1], words[2], &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 9;
    }
    return 0;
}
