// An icon whose pictures are made when it is first drawn or measured, not when it is set:
// loading or drawing them costs start-up time for buttons that are not on the screen yet.
#pragma once

#include <QIcon>

#include <functional>

// make runs once, at the first use of the icon or of a copy of it.
QIcon LazyIcon(std::function<QIcon()> make);
