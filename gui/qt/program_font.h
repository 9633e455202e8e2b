#pragma once
#include <QFont>

namespace pelunar {

// The windows were drawn for MS Sans Serif at 8 points on a 96 dpi screen, which is 11
// pixels; the size is given in pixels so that the texts fit their controls whatever
// the screen's resolution. Where that face is missing, the closest sans-serif faces.
QFont programFont();

} // namespace pelunar
