/*
 * Prints one landscape page by handing a caller's draw function the page rectangle less fixed
 * margins, while OrientationGuard puts back the printer's previous orientation when PrintLandscape
 * returns or unwinds.
 */
#include "Printing.h"

#include <QPageLayout>
#include <QPrinter>

namespace Printing {

namespace {

// Saves the orientation when constructed and sets it back in the destructor, which runs on both
// return paths and while an exception unwinds.
class OrientationGuard {
public:
    explicit OrientationGuard(QPrinter& printer)
        : printer_(printer), saved_(printer.pageLayout().orientation()) {}
    ~OrientationGuard() { printer_.setPageOrientation(saved_); }
    OrientationGuard(const OrientationGuard&) = delete;
    OrientationGuard& operator=(const OrientationGuard&) = delete;

private:
    QPrinter& printer_;
    QPageLayout::Orientation saved_;
};

} // namespace

int PrintLandscape(QPrinter& printer, const QString& jobName,
                   const std::function<bool(QPrinter&, const QRect&)>& draw) {
    OrientationGuard guard(printer);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(jobName);
    // Width and height are read after switching to landscape, so the margins follow the rotated
    // page: a width of 1000 pixels gives 150-pixel margins left and right.
    const QRect page(0, 0, printer.width(), printer.height());
    const int dx = int(page.width() * kPageMargin);
    const int dy = int(page.height() * kPageMargin);
    const QRect target = page.adjusted(dx, dy, -dx, -dy);
    // An empty target, from a page too small for the margins, returns -1 without calling draw.
    if (target.isEmpty() || !draw(printer, target))
        return -1;
    return 0;
}

} // namespace Printing
