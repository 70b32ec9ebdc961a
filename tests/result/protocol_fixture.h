#pragma once

#include "config/dock.h"
#include "result/protocol.h"
#include "sdk/core/data_model.h"
#include "sdk/gui/prompt.h"
#include "settings/dock.h"
#include "settings/units_record.h"
#include "source/model.h"

#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Helpers of the protocol tests: templates made by the openpyxl generator beside the tests, the checks it
// runs on written protocols, and a real configuration dock as the source of the protocol header.
namespace fzm::test {

inline const QString protocol_generator = QStringLiteral(FZM_TEST_DATA_DIR "/protocol_templates.py");

// Runs the generator; its standard output, or false with its error text.
inline bool run_generator(const QStringList& arguments, QByteArray* output = nullptr,
                          QString* error = nullptr) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{protocol_generator} + arguments);
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        if (error) {
            *error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
        }
        return false;
    }
    if (output) {
        *output = python.readAllStandardOutput();
    }
    return true;
}

// True when the generator runs at all (python3 with openpyxl); the protocol tests skip without it.
inline bool generator_available(QString* why) {
    QByteArray ignored;
    QString error;
    if (run_generator({QStringLiteral("check"), QStringLiteral("/nonexistent")}, &ignored, &error)) {
        return true;
    }
    if (error.contains(QLatin1String("openpyxl")) || !QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        *why = error;
        return false;
    }
    return true;  // the check of a missing file fails, but the interpreter and openpyxl are there
}

// The generator's JSON output of a dump (values as openpyxl reads them) or a check (package problems).
inline QJsonDocument generator_json(const QString& command, const QString& path) {
    QByteArray output;
    QString error;
    if (!run_generator({command, path}, &output, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return QJsonDocument::fromJson(output);
}

inline QJsonObject sheet_of(const QJsonObject& dump, const QString& name) {
    for (const QJsonValue& sheet : dump.value(QStringLiteral("sheets")).toArray()) {
        if (sheet.toObject().value(QStringLiteral("name")).toString() == name) {
            return sheet.toObject();
        }
    }
    return {};
}

inline QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline result::protocol::package_parts package_of(const QString& path) {
    result::protocol::package_parts parts;
    result::protocol::read_package(path, parts);
    return parts;
}

inline QByteArray part_of(const QString& path, const QString& part) {
    return package_of(path).value(part);
}

// The configuration dock as the main window builds it, whose header form fills the protocol header.
struct header_bench {
    fzm::data_model hw;
    settings::dock* settings = nullptr;
    source::model* reprod = nullptr;
    config::dock* config = nullptr;

    header_bench() {
        hw.build_default_bench();
        settings = new settings::dock(&hw, nullptr);
        settings->set_settle_ms(0);
        reprod = new source::model(settings->units_view());
        config = new config::dock(&hw, reprod, settings, nullptr);
    }
    ~header_bench() {
        delete config;
        delete reprod;
        delete settings;
    }
    header_bench(const header_bench&) = delete;
    header_bench& operator=(const header_bench&) = delete;

    // Types the header form: model, serial number, measurement number, channel, date, comment, user.
    void type(const QStringList& fields, const QDate& date) { type_into(config, fields, date); }

    static void type_into(config::dock* dock, const QStringList& fields, const QDate& date) {
        auto* form = dock->findChild<QFormLayout*>();
        QVERIFY(form);
        for (int row = 0; row < 7; ++row) {
            QWidget* field = form->itemAt(row, QFormLayout::FieldRole)->widget();
            if (auto* edit = qobject_cast<QLineEdit*>(field)) {
                edit->setText(fields.value(row));
            } else if (auto* date_edit = qobject_cast<QDateEdit*>(field)) {
                date_edit->setDate(date);
            }
        }
    }
};

// The rows of the tests where an export completes a typed name that an earlier protocol already holds.
inline void completed_name_rows() {
    QTest::addColumn<int>("answer");
    QTest::newRow("kept") << int(QMessageBox::No);
    QTest::newRow("replaced") << int(QMessageBox::Yes);
}

// An earlier protocol at the path, for such a test.
inline bool write_previous_protocol(const QString& path) {
    QFile previous(path);
    return previous.open(QIODevice::WriteOnly) && previous.write("previous protocol") > 0;
}

// What such a test sees once the export asked: the question in the file dialog's own words, then the earlier
// protocol kept on No or replaced by a package on Yes.
inline void check_completed_name_answer(const QList<fzm::gui::prompt::message>& messages, int answer,
                                        const QString& path) {
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.first().kind, fzm::gui::prompt::message_kind::warning);
    QCOMPARE(messages.first().text,
             QFileInfo(path).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"));
    if (answer == QMessageBox::No) {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(file_bytes(path), QByteArray("previous protocol"));
    } else {
        QVERIFY(file_bytes(path).startsWith("PK"));
    }
}

}  // namespace fzm::test
