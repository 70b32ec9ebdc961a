/*
 * Runs the application on the fusion style and overrides only the table grid line colour; every
 * other style hint is answered by fusion.
 */
#include "app/bench_style.h"

#include <QColor>
#include <QStyleFactory>

namespace app {

bench_style::bench_style() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

int bench_style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returned) const {
    if (hint == SH_Table_GridLineColor) {
        // The hint is the colour packed as ARGB and returned as an int.
        return static_cast<int>(QColor(0xcf, 0xd8, 0xdc).rgba());
    }
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

}  // namespace app
