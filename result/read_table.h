#pragma once

#include "result/model.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace result {

// What a reader took out of a result element or workbook, before any check: the element's attributes
// that are present, the column labels as stored, and the rows.
struct model::read_table {
    QHash<QString, QString> attributes;
    QStringList labels;
    QList<record> rows;
};

// The id of a row from its text; false, with the reason in *error, when it is no finite number. position
// counts rows from 1.
bool read_record_id(qsizetype position, const QString& id, double* out, QString* error);
// One row of the result element from its id text and its values' JSON text; false, with the reason in
// *error, when the id is no finite number or the text no JSON array.
bool read_record(qsizetype position, const QString& id, const QByteArray& values_json, record* row,
                 QString* error);
// The value that a JSON value becomes once written into a result element and read back from it.
QVariant read_back(const QJsonValue& value);

// Gives a reader's reason to its caller, when the caller asked for one.
inline void set_error(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace result
