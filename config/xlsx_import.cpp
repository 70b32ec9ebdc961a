#include "config/xlsx_import.h"

#include "config/json_text.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxformat.h"
#include "qxlsx/xlsxworksheet.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

// Turns an operator's configuration sheet into a copy the table loader can read without checks.
namespace config {

namespace {

const QSet<QString>& numeric_names() {
    static const QSet<QString> names{QStringLiteral("frequency"),        QStringLiteral("time"),
                                     QStringLiteral("generator preset"), QStringLiteral("generator"),
                                     QStringLiteral("quantity"),         QStringLiteral("pause"),
                                     QStringLiteral("skip start"),       QStringLiteral("skip end")};
    return names;
}

const QSet<QString>& flag_names() {
    static const QSet<QString> names{QStringLiteral("base"), QStringLiteral("enabled meas"),
                                     QStringLiteral("enabled clbr")};
    return names;
}

const QSet<QString>& channel_names() {
    static const QSet<QString> names{QStringLiteral("ref channel"), QStringLiteral("dut channel"),
                                     QStringLiteral("cal channel")};
    return names;
}

// Far beyond any real configuration, small enough to fill in a moment.
constexpr qint64 max_import_cells = 1000000;

bool is_level_name(const QString& name) {
    return name == QLatin1String("generator") || name == QLatin1String("generator preset");
}

// Columns whose blank cell in a workbook of our own means "unset" or "none".
bool blank_means_unset(const QString& name) {
    return is_level_name(name) || name == QLatin1String("quantity") || channel_names().contains(name) ||
           !(numeric_names().contains(name) || flag_names().contains(name));
}

QString import_name(const QString& raw, bool calibration) {
    const QString name = canonical_header(raw).toLower();
    if (name == QLatin1String("enabled (meas)") || name == QLatin1String("enabled meas")) {
        return QStringLiteral("enabled meas");
    }
    if (name == QLatin1String("enabled (cal)") || name == QLatin1String("enabled cal") ||
        name == QLatin1String("enabled clbr")) {
        return QStringLiteral("enabled clbr");
    }
    if (name == QLatin1String("enabled")) {
        return calibration ? QStringLiteral("enabled clbr") : QStringLiteral("enabled meas");
    }
    return name;
}

bool is_text(const QVariant& value) {
    return value.metaType().id() == QMetaType::QString;
}

}  // namespace

bool is_empty_cell(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    return is_text(value) && value.toString().trimmed().isEmpty();
}

bool parse_number_cell(const QVariant& value, double* out) {
    if (is_empty_cell(value)) {
        return false;
    }
    double x = 0;
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return false;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            x = value.toDouble();
            break;
        case QMetaType::QString: {
            QString text = value.toString().trimmed();
            if (!is_decimal_text(text)) {
                return false;
            }
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            x = QLocale::c().toDouble(text, &ok);
            if (!ok) {
                return false;
            }
            break;
        }
        default:
            return false;
    }
    if (!std::isfinite(x)) {
        return false;
    }
    if (out) {
        *out = x;
    }
    return true;
}

bool parse_bool_cell(const QVariant& value, bool* out) {
    bool result = false;
    if (value.metaType().id() == QMetaType::Bool) {
        result = value.toBool();
    } else {
        const QString text = is_text(value) ? value.toString().trimmed().toLower() : QString();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            result = true;
        } else if (text == QLatin1String("false") || text == QLatin1String("0")) {
            result = false;
        } else {
            double x = 0;
            if (!parse_number_cell(value, &x) || (x != 0 && x != 1)) {
                return false;
            }
            result = x == 1;
        }
    }
    if (out) {
        *out = result;
    }
    return true;
}

bool excel_cell_error(const QStringList& headers, QString* error, int row, int column, const QVariant& value,
                      const QString& reason) {
    const QString label =
        column >= 1 && column <= headers.size() ? headers.at(column - 1) : QString::number(column);
    const QString shown = is_empty_cell(value) ? QStringLiteral("пусто") : value.toString();
    if (error) {
        *error = QStringLiteral("Строка Excel %1, столбец «%2», значение «%3»: %4")
                     .arg(row)
                     .arg(label, shown, reason);
    }
    return false;
}

bool normalize_xlsx(QXlsx::Document* source, QXlsx::Document* target, const xlsx_import_options& options,
                    QString* error) {
    QString scratch;
    QString* message = error ? error : &scratch;
    message->clear();
    if (!std::isfinite(options.generator_limit) || options.generator_limit <= 0) {
        *message = QStringLiteral("Некорректное значение предела генератора в настройках.");
        return false;
    }
    QXlsx::Worksheet* sheet = source ? source->currentWorksheet() : nullptr;
    QXlsx::Worksheet* out = target ? target->currentWorksheet() : nullptr;
    if (!sheet) {
        *message = QStringLiteral("В файле нет листа с таблицей конфигурации.");
        return false;
    }

    // The extent counts cells that hold something; present but blank cells do not stretch it.
    int last_row = 0;
    int last_column = 0;
    for (const QXlsx::CellLocation& location : sheet->getFullCells(nullptr, nullptr)) {
        if (location.cell && (!is_empty_cell(location.cell->readValue()) || location.cell->hasFormula())) {
            last_row = std::max(last_row, location.row);
            last_column = std::max(last_column, location.col);
        }
    }
    // Our own workbook of a table without rows still holds its header row: it opens as that empty table,
    // as its XML file does, instead of being refused for a save the program wrote itself.
    if (last_column == 0 || (last_row <= 1 && !options.own_workbook)) {
        *message = QStringLiteral("Таблица конфигурации пуста или содержит только заголовки.");
        return false;
    }

    // Blank rows repeat the row above, so one stray far cell would otherwise make a million rows.
    if (qint64(last_row - 1) * last_column > max_import_cells) {
        *message = QStringLiteral("Таблица конфигурации слишком велика: %1 строк и %2 столбцов.")
                       .arg(last_row)
                       .arg(last_column);
        return false;
    }

    QStringList headers;
    QStringList names;
    QHash<QString, int> column_of;
    const auto cell_error = [&](int row, int column, const QVariant& value, const QString& reason) {
        return excel_cell_error(headers, message, row, column, value, reason);
    };
    for (int c = 1; c <= last_column; ++c) {
        const QString raw = sheet->read(1, c).toString().trimmed();
        headers.append(raw);
        QString name = import_name(raw, options.calibration);
        if (name.isEmpty()) {
            // A free column of our own workbooks may bear a title that names nothing before its first
            // comma (",x"); the empty name stands for it below.
            if (!options.own_workbook || raw.isEmpty()) {
                return cell_error(1, c, raw, QStringLiteral("отсутствует заголовок столбца"));
            }
        } else if (column_of.contains(name)) {
            // Our own workbooks hold every fixed column before the free ones, and a free column may bear
            // any title, a fixed column's or another free column's among them: there the later column of a
            // repeated name is a free column. An empty name stands for it below.
            if (!options.own_workbook) {
                return cell_error(1, c, raw, QStringLiteral("столбец указан повторно"));
            }
            name.clear();
        } else {
            column_of.insert(name, c);
        }
        names.append(name);
        const bool fixed =
            numeric_names().contains(name) || flag_names().contains(name) || channel_names().contains(name);
        if (!out || !out->writeInlineString(1, c, fixed ? name : raw, QXlsx::Format())) {
            return cell_error(1, c, raw, QStringLiteral("не удалось подготовить столбец"));
        }
    }

    const QStringList required{
        QStringLiteral("frequency"), QStringLiteral("time"), QStringLiteral("ref channel"),
        options.calibration ? QStringLiteral("cal channel") : QStringLiteral("dut channel"),
        options.preset_required ? QStringLiteral("generator preset") : QStringLiteral("generator")};
    for (const QString& name : required) {
        if (!column_of.contains(name)) {
            *message = QStringLiteral("Отсутствует обязательный столбец «%1».").arg(localized_header(name));
            return false;
        }
    }

    if (options.size_problem) {
        // Every row down to the last one holding something becomes a record, blank ones included.
        const qint64 free_columns = std::count_if(names.cbegin(), names.cend(), [](const QString& name) {
            return !numeric_names().contains(name) && !flag_names().contains(name) &&
                   !channel_names().contains(name);
        });
        if (const QString problem = options.size_problem(last_row - 1, free_columns); !problem.isEmpty()) {
            *message = problem;
            return false;
        }
    }

    QList<QVariant> last_values(last_column);
    std::optional<int> first_base_row;
    for (int r = 2; r <= last_row; ++r) {
        for (int c = 1; c <= last_column; ++c) {
            const QString& name = names.at(c - 1);
            const std::shared_ptr<QXlsx::Cell> cell = sheet->cellAt(r, c);
            QVariant value = cell ? cell->readValue() : QVariant();
            if (cell && cell->cellType() == QXlsx::Cell::ErrorType) {
                return cell_error(r, c, value, QStringLiteral("ошибка Excel в ячейке"));
            }
            if (cell && cell->hasFormula() && is_empty_cell(value)) {
                return cell_error(
                    r, c, value,
                    QStringLiteral("формула не содержит вычисленного значения; пересчитайте файл в Excel"));
            }
            const bool unset_allowed = options.own_workbook && blank_means_unset(name);
            if (!is_empty_cell(value)) {
                last_values[c - 1] = value;
            } else if (!unset_allowed) {
                value = last_values.at(c - 1);
            }
            if (is_empty_cell(value)) {
                const bool optional_column =
                    !required.contains(name) && (is_level_name(name) || name == QLatin1String("quantity") ||
                                                 channel_names().contains(name));
                const bool free_column = !numeric_names().contains(name) && !flag_names().contains(name) &&
                                         !channel_names().contains(name);
                if (unset_allowed || optional_column || free_column) {
                    continue;
                }
                return cell_error(r, c, value, QStringLiteral("нет значения выше для заполнения пропуска"));
            }

            QVariant written = value;
            if (numeric_names().contains(name)) {
                double x = 0;
                if (!parse_number_cell(value, &x)) {
                    return cell_error(r, c, value, QStringLiteral("ожидается конечное число"));
                }
                if (options.own_workbook && is_level_name(name) && x == -1) {
                    continue;  // how older versions of the program wrote an unset level
                }
                // Our own workbooks hold what the table held: its times and frequency are taken as typed
                // (a new row's frequency is 0 until the operator sets it), so they come back as written.
                const bool as_written = options.own_workbook && !is_level_name(name);
                const bool is_time = name == QLatin1String("time");
                if (!as_written &&
                    (is_time || name == QLatin1String("pause") || name == QLatin1String("skip start") ||
                     name == QLatin1String("skip end")) &&
                    (is_time ? !(x > 0) : !(x >= 0))) {
                    return cell_error(
                        r, c, value,
                        QStringLiteral("Time должен быть > 0; Pause, Skip start и Skip end — >= 0"));
                }
                const bool positive = is_time || is_level_name(name) || name == QLatin1String("frequency");
                if (!as_written && (positive ? !(x > 0) : !(x >= 0))) {
                    return cell_error(r, c, value, QStringLiteral("значение вне допустимого диапазона"));
                }
                // A level above the limit in our own workbook is one the table held when the limit was
                // lowered after it was typed; the table takes it back as the file form does.
                if (is_level_name(name) && x > options.generator_limit && !options.own_workbook) {
                    return cell_error(
                        r, c, value,
                        QStringLiteral("уровень превышает предел генератора в единицах файла (%1)")
                            .arg(options.generator_limit));
                }
                written = x;
            } else if (flag_names().contains(name)) {
                bool flag = false;
                if (!parse_bool_cell(value, &flag)) {
                    return cell_error(r, c, value, QStringLiteral("допустимы только True, False, 1 или 0"));
                }
                written = flag;
                if (name == QLatin1String("base") && flag) {
                    if (first_base_row) {
                        return cell_error(
                            r, c, written,
                            QStringLiteral("Base уже установлен в строке %1").arg(*first_base_row));
                    }
                    first_base_row = r;
                }
            } else if (channel_names().contains(name)) {
                const QString text = value.toString().trimmed();
                if (!is_text(value) || !options.channel_exists || !options.channel_exists(text)) {
                    return cell_error(r, c, value,
                                      QStringLiteral("канал не найден в текущей конфигурации оборудования"));
                }
                written = text;
            }
            const bool stored = is_text(written)
                                    ? out->writeInlineString(r, c, written.toString(), QXlsx::Format())
                                    : target->write(r, c, written, QXlsx::Format());
            if (!stored) {
                return cell_error(r, c, value, QStringLiteral("не удалось подготовить значение"));
            }
        }
    }
    return true;
}

}  // namespace config
