// The chart toolbar's pictures, drawn here rather than loaded from files.
#pragma once

#include <QIcon>
#include <QString>

// The icon of the toolbar button with this object name; a null icon for an unknown name.
QIcon ToolBarIcon(const QString& name);
