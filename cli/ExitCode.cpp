/*
 * Returns the exit status table as fixed text for --help. Each entry starts with its code, and
 * longer meanings continue on lines indented to the text column.
 */
#include "ExitCode.h"

QString ExitCodeTable() {
    // One string literal split over lines, each ending in \n, so the table prints exactly as laid
    // out here.
    return QStringLiteral(
        "  0    success (verify: every point within the tolerance; restore: the table read\n"
        "       back equals the one written, or the device already held it)\n"
        "  1    verify: a point or the hysteresis outside its tolerance (of any transducer)\n"
        "  2    usage: an unknown command or option, a bad value\n"
        "  3    the port is not available or cannot be opened\n"
        "  4    no reply from the device\n"
        "  5    the device answered with an error status (its text on stderr)\n"
        "  6    an unexpected device: unknown type, no settings (type 13), another serial\n"
        "       number than the record's, a reply that does not decode\n"
        "  7    restore: the record is not valid (nothing was sent)\n"
        "  8    restore: the table read back differs from the one written\n"
        "  9    a file or standard output cannot be written\n"
        "  10   restore: not confirmed with \"yes\" (nothing was written)\n"
        "  11   restore: the device holds another table than the record expects (nothing\n"
        "       was written; --force writes anyway)\n"
        "  12   restore: the device stopped answering after the first write; the table in\n"
        "       the device is mixed (the message names the last row it acknowledged)\n"
        "  13   verify: the reference instrument stopped answering or never got stable\n"
        "  130  interrupted by Ctrl+C, or the references ended early\n"
        "  141  standard output closed (SIGPIPE)\n"
        "  143  ended by SIGTERM\n");
}
