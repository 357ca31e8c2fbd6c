// One landscape page on a printer, with the printer's own orientation put back afterwards.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QPrinter;

namespace Printing {

// Margin on each side of the page, as a share of the page.
constexpr double kPageMargin = 0.15;

// Sets the printer to landscape and names the job, then calls draw with the target rectangle
// (the printable page less kPageMargin on each side, in device pixels); draw opens its own
// painter on the printer and returns whether it could. The printer's orientation is restored
// in every case, also when draw throws. Returns 0, or -1 when nothing could be printed.
int PrintLandscape(QPrinter& printer, const QString& jobName,
                   const std::function<bool(QPrinter&, const QRect&)>& draw);

} // namespace Printing
