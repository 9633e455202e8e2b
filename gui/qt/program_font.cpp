/*
 * Builds the one font every window uses: several sans-serif families tried in order, with the size
 * fixed in pixels rather than points.
 */
#include "gui/qt/program_font.h"
#include <QStringList>

namespace pelunar {

QFont programFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

} // namespace pelunar
