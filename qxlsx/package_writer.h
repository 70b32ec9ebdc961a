#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;

namespace QXlsx {
class Workbook;
class Worksheet;
}  // namespace QXlsx

namespace QXlsx::detail {

// Writes a workbook as a zip package: content types, relationships, workbook, styles, strings, worksheets.
class package_writer final {
public:
    explicit package_writer(const Workbook& workbook, bool macro_enabled = false)
        : workbook_(workbook), macro_enabled_(macro_enabled) {}

    bool write(QIODevice* device);

private:
    QByteArray worksheet_xml(const Worksheet& sheet, bool selected);
    QByteArray shared_strings_xml() const;

    const Workbook& workbook_;
    bool macro_enabled_;
    QStringList strings_;
    QHash<QString, int> string_index_;
    qsizetype string_characters_ = 0;
};

}  // namespace QXlsx::detail
