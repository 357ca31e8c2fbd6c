#include "Commands.h"

Failure RunRestore(const CliOptions&) {
    return {ExitCode::Usage, QStringLiteral("restore: not yet")};
}
