// PDF protocols for vesk-cli. The pages are laid out by vesk-render, which links Qt Gui; this
// program links Core only.
#pragma once

#include <QString>

// Renders a verification report, a calibration record or a certificate's source to pdf; 0 when
// written, else the renderer's exit status (7: none of them, 9: the PDF not written, -1: no
// renderer or it did not finish) with the reason.
int RenderProtocolPdf(const QString& json, const QString& pdf, QString* reason);

// The file is a whole PDF (its header and its end are there); false with the reason.
bool IsPdfFile(const QString& path, QString* reason);
