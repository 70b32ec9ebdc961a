/*
 * Keeps the workbook's ordered list of owned sheets and the index of the active one, and picks
 * free names and part paths for new sheets. add_sheet validates the name and rejects a duplicate
 * that differs only in case. It then creates a Worksheet, or a bare sheet of another kind, and
 * gives it either the part path passed in or the first unused sheetN.xml path.
 */
#include "qxlsx/xlsxworkbook.h"

#include "qxlsx/text_rules.h"
#include "qxlsx/xlsxworksheet.h"

#include <QSet>

namespace QXlsx {

Workbook::Workbook() {
    // The workbook part always sits at this fixed path.
    file_path_ = QStringLiteral("xl/workbook.xml");
}

Workbook::~Workbook() = default;

QStringList Workbook::worksheetNames() const {
    QStringList names;
    names.reserve(qsizetype(sheets_.size()));
    for (const auto& sheet : sheets_) {
        names.append(sheet->sheetName());
    }
    return names;
}

AbstractSheet* Workbook::sheet(int index) const {
    // Any index outside 0 to count - 1, including the -1 from index_of, gives null.
    return index >= 0 && index < sheetCount() ? sheets_[size_t(index)].get() : nullptr;
}

bool Workbook::setActiveSheet(int index) {
    if (!sheet(index)) {
        return false;
    }
    active_ = index;
    return true;
}

int Workbook::index_of(const QString& name) const {
    for (int i = 0; i < sheetCount(); ++i) {
        // An exact, case-sensitive comparison, unlike the duplicate check in add_sheet.
        if (sheets_[size_t(i)]->sheetName() == name) {
            return i;
        }
    }
    return -1;
}

QString Workbook::free_sheet_name() const {
    // Counting starts past the sheet count: with "Sheet1" and "Data" present, the first try is
    // "Sheet3", and a taken name in any case moves on to the next number.
    for (int n = sheetCount() + 1;; ++n) {
        const QString name = QStringLiteral("Sheet%1").arg(n);
        if (!worksheetNames().contains(name, Qt::CaseInsensitive)) {
            return name;
        }
    }
}

QString Workbook::free_part_path() const {
    QSet<QString> used;
    for (const auto& sheet : sheets_) {
        // Paths are compared lowercased, so an existing "xl/worksheets/Sheet1.xml" also blocks
        // "xl/worksheets/sheet1.xml".
        used.insert(sheet->filePath().toLower());
    }
    for (int n = 1;; ++n) {
        const QString path = QStringLiteral("xl/worksheets/sheet%1.xml").arg(n);
        if (!used.contains(path)) {
            return path;
        }
    }
}

AbstractSheet* Workbook::add_sheet(const QString& name, AbstractSheet::SheetType type, const QString& part) {
    if (!detail::is_valid_sheet_name(name) || worksheetNames().contains(name, Qt::CaseInsensitive)) {
        return nullptr;
    }
    std::unique_ptr<AbstractSheet> sheet;
    if (type == AbstractSheet::ST_WorkSheet) {
        sheet.reset(new Worksheet(name, this));
    } else {
        sheet.reset(new AbstractSheet(name, type, this));
    }
    // A part path passed in is used as given, with no check against the paths already in use.
    sheet->file_path_ = part.isEmpty() ? free_part_path() : part;
    sheets_.push_back(std::move(sheet));
    return sheets_.back().get();
}

}  // namespace QXlsx
