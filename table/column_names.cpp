#include "table/column_names.h"

#include <QCoreApplication>

namespace config {

namespace {

// Lets the translation tools see the canonical names in the context that localized_header uses.
[[maybe_unused]] constexpr const char* translated_names[] = {
    QT_TRANSLATE_NOOP("xq_ui", "Frequency"),
    QT_TRANSLATE_NOOP("xq_ui", "Time"),
    QT_TRANSLATE_NOOP("xq_ui", "Pause"),
    QT_TRANSLATE_NOOP("xq_ui", "Skip start"),
    QT_TRANSLATE_NOOP("xq_ui", "Skip end"),
    QT_TRANSLATE_NOOP("xq_ui", "Generator preset"),
    QT_TRANSLATE_NOOP("xq_ui", "Generator"),
    QT_TRANSLATE_NOOP("xq_ui", "Quantity"),
    QT_TRANSLATE_NOOP("xq_ui", "Ref channel"),
    QT_TRANSLATE_NOOP("xq_ui", "Cal channel"),
    QT_TRANSLATE_NOOP("xq_ui", "DUT channel"),
    QT_TRANSLATE_NOOP("xq_ui", "Enabled"),
    QT_TRANSLATE_NOOP("xq_ui", "Enabled meas"),
    QT_TRANSLATE_NOOP("xq_ui", "Enabled clbr"),
    QT_TRANSLATE_NOOP("xq_ui", "Base"),
    QT_TRANSLATE_NOOP("xq_ui", "K"),
    QT_TRANSLATE_NOOP("xq_ui", "K DUT"),
    QT_TRANSLATE_NOOP("xq_ui", "K deviation"),
    QT_TRANSLATE_NOOP("xq_ui", "K absolute deviation"),
    QT_TRANSLATE_NOOP("xq_ui", "Level Ref"),
    QT_TRANSLATE_NOOP("xq_ui", "Level Cal"),
    QT_TRANSLATE_NOOP("xq_ui", "Level DUT"),
    QT_TRANSLATE_NOOP("xq_ui", "Duration"),
};

QString first_section(const QString& text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    return (comma < 0 ? text : text.left(comma)).trimmed();
}

}  // namespace

QString canonical_header(const QString& text) {
    const QString key = first_section(text);
    for (const column_name& row : column_names) {
        const QString canonical = QString::fromUtf8(row.canonical);
        if (key.compare(canonical, Qt::CaseInsensitive) == 0 ||
            key.compare(QString::fromUtf8(row.alias), Qt::CaseInsensitive) == 0) {
            return canonical;
        }
    }
    return key;
}

QString localized_header(const QString& text) {
    const QString name = canonical_header(text);
    for (const column_name& row : column_names) {
        if (name == QLatin1String(row.canonical)) {
            const qsizetype comma = text.indexOf(QLatin1Char(','));
            const QString tail = comma < 0 ? QString() : text.mid(comma);
            return QCoreApplication::translate("xq_ui", row.canonical) + tail;
        }
    }
    return text;
}

int level_type_from_text(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("peak") || t == QStringLiteral("амплитуда")) {
        return 0;
    }
    if (t == QLatin1String("rms") || t == QStringLiteral("скз")) {
        return 1;
    }
    if (t == QLatin1String("p-p") || t == QStringLiteral("размах")) {
        return 2;
    }
    return -1;
}

}  // namespace config
