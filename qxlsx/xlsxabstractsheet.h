/*
 * Declares the base of every sheet kind: a package part that also carries a sheet name, a kind, a
 * visibility state and a pointer back to the workbook that owns it. Construction is protected, so
 * sheets are made only by derived classes or by the friends Workbook, package_reader and
 * package_writer, which may also set the protected fields directly.
 */
#pragma once

#include "qxlsx/xlsxabstractooxmlfile.h"

namespace QXlsx {

class Workbook;
namespace detail {
class package_reader;
class package_writer;
}  // namespace detail

// A sheet of a workbook: its name, kind and visibility.
class QXLSX_EXPORT AbstractSheet : public AbstractOOXmlFile {
public:
    enum SheetType { ST_WorkSheet, ST_ChartSheet, ST_DialogSheet, ST_MacroSheet };
    enum SheetState { SS_Visible, SS_Hidden, SS_VeryHidden };

    ~AbstractSheet() override;

    QString sheetName() const { return name_; }
    SheetType sheetType() const { return type_; }
    SheetState sheetState() const { return state_; }
    void setSheetState(SheetState state) { state_ = state; }
    // Hidden and very hidden both count as hidden here.
    bool isHidden() const { return state_ != SS_Visible; }
    bool isVisible() const { return state_ == SS_Visible; }
    // setHidden(true) always gives SS_Hidden, never SS_VeryHidden, and setHidden(false) makes even
    // a very hidden sheet visible.
    void setHidden(bool hidden) { state_ = hidden ? SS_Hidden : SS_Visible; }
    void setVisible(bool visible) { setHidden(!visible); }
    Workbook* workbook() const { return workbook_; }

protected:
    friend class Workbook;
    friend class detail::package_reader;
    friend class detail::package_writer;
    AbstractSheet(const QString& name, SheetType type, Workbook* workbook);

    QString name_;
    SheetType type_;
    SheetState state_ = SS_Visible;
    Workbook* workbook_;
};

}  // namespace QXlsx
