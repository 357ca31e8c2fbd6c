// Handing a written file to the desktop's program for its type. xdg-open succeeds as soon as it
// starts, even with nothing to open the file with, so the desktop is asked first whether any
// program is registered for the type.
#pragma once

#include <QString>

namespace DesktopFiles {

// Whether xdg-open exists and xdg-mime names a default program for files of this MIME type.
bool HasProgramFor(const QString& mime);
// Opens path with the desktop's program; false when it could not be started.
bool Open(const QString& path);

} // namespace DesktopFiles
