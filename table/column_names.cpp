/*
 * Maps header texts to canonical column names and back to translated display names through the
 * column_names table, and decodes level words into type numbers. Only the part before the first
 * comma names the column. The rest, such as a unit, is carried through by localized_header and
 * dropped by canonical_header.
 */
#include "table/column_names.h"

#include <QCoreApplication>

namespace config {

namespace {

QString first_section(const QString& text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    return (comma < 0 ? text : text.left(comma)).trimmed();
}

// The known name a header's first section spells, in either language and any case; null when none.
const column_name* known_name(const QString& text) {
    const QString key = first_section(text);
    // Scans in table order, and the first row whose canonical name or alias matches wins; " k "
    // and "K, V" both find "K".
    for (const column_name& row : column_names) {
        if (key.compare(QString::fromUtf8(row.canonical), Qt::CaseInsensitive) == 0 ||
            key.compare(QString::fromUtf8(row.alias), Qt::CaseInsensitive) == 0) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

QString canonical_header(const QString& text) {
    const column_name* row = known_name(text);
    return row ? QString::fromUtf8(row->canonical) : first_section(text);
}

QString localized_header(const QString& text) {
    const column_name* row = known_name(text);
    if (!row) {
        return text;
    }
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // The tail keeps its leading comma, so "частота, Hz" becomes the translated "Frequency"
    // followed by ", Hz".
    const QString tail = comma < 0 ? QString() : text.mid(comma);
    return QCoreApplication::translate("xq_ui", row->canonical) + tail;
}

int level_type_from_text(const QString& text) {
    // Lower-casing covers the Cyrillic words too, so "СКЗ" gives 1 and "Размах" gives 2.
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
