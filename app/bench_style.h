#pragma once

#include <QProxyStyle>

namespace app {

// The application's style: fusion, with the light table grid of the bench's look. A style, not an
// application style sheet, so that widgets are not polished through style sheet rules at every reparent.
class bench_style final : public QProxyStyle {
    Q_OBJECT

public:
    bench_style();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
};

}  // namespace app
