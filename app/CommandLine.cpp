#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace CommandLine {

std::optional<QString> Reply(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's own one-dash options (-platform, -stylesheet) must not read as bundles of -h and -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("АРМ Vesk: operator's workstation for the Vesk reference pressure "
                       "transducer on an RS-232 line.\nOther arguments go to Qt."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Unknown options are Qt's: failing to parse them is no error here.
    parser.parse(arguments);
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        return parser.helpText();
    if (parser.isSet(version))
        return QStringLiteral("vesk " VESK_VERSION "\n");
    return std::nullopt;
}

std::optional<int> Answer(int argc, char* argv[]) {
    if (argc < 2)
        return std::nullopt;
    // A QApplication cannot be created yet: it needs a display.
    QCoreApplication core(argc, argv);
    const std::optional<QString> reply = Reply(QCoreApplication::arguments());
    if (!reply)
        return std::nullopt;
    std::fputs(qPrintable(*reply), stdout);
    return 0;
}

} // namespace CommandLine
