/*
 * Writes awkward texts into every XML file the program saves, checks that an outside XML parser
 * accepts the file, and loads it into a new window to see the text come back. Each data row pairs
 * one file form with one text kind. The three workspace forms are written by save_workspace, and
 * the three table files by each dock's save_table slot, which takes its file name from the prompt
 * recorder. every_file_form fills the configuration, reference and result models in every row, and
 * the P307 panel or the comparison profile where the form needs them. The first window and its
 * autosave are gone before the second window reads the file, so only the file can supply the text.
 */
#include "comparison_calibration/dock.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "reference/dock.h"
#include "reference/model.h"
#include "result/dock.h"
#include "result/model.h"
#include "settings/options_view.h"
#include "tests/app/main_win_fixture.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>

#include "tests/support/comparison_section.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

namespace {

using fzm::test::prompt_recorder;

// The texts a script or an operator can put into a label or a cell that XML 1.0 cannot carry as they
// are, or that look like the escape itself.
QString text_of_kind(const QString& kind) {
    // U+0001 is a control character that XML 1.0 does not allow in text in any form.
    if (kind == QLatin1String("control")) {
        return QStringLiteral("a") + QChar(0x0001) + QStringLiteral("b");
    }
    if (kind == QLatin1String("lone surrogate")) {
        // A high surrogate with no low surrogate after it, so the string is not valid UTF-16.
        return QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    }
    if (kind == QLatin1String("literal escape")) {
        // The round trip only holds if these seven characters come back as they are, and not as
        // the one character such an escape would stand for.
        return QStringLiteral("_x0041_");
    }
    // Every other kind, "Russian" included, gets Cyrillic text with a dash and guillemets, which
    // needs no escaping but must survive the encoding.
    return QStringLiteral("Частота, Гц — «проверка»");
}

// Another XML parser must take the file as it is.
bool independent_parser_accepts(const QString& path) {
    // True only when python3 runs and its minidom parses the file, so that the exit status is 0. A
    // missing interpreter gives -2 and a crash gives -1, so both also give false.
    return QProcess::execute(
               QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])"), path}) ==
           0;
}

settings::view::xq* options_of(const main_win& window) {
    return window.settings_dock()->options_view();
}

// A free column titled with the text, its first cell holding the text.
void add_free_column(table::model* model, const QString& text) {
    // Row 0 is written below, so an empty model first gets one record.
    if (model->rowCount() == 0) {
        model->insert_record(-1);
    }
    model->insert_column(-1);
    // The new column is taken to be the last, the same column free_column_holds reads back.
    const int column = model->columnCount() - 1;
    model->setHeaderData(column, Qt::Horizontal, text, Qt::EditRole);
    model->setData(model->index(0, column), text);
}

bool free_column_holds(const table::model* model, const QString& text) {
    const int column = model->columnCount() - 1;
    // The last column must lie past the fixed columns, so a file that lost the free column fails
    // even if a fixed column happened to hold matching text.
    return model->rowCount() > 0 && column >= model->fixed_column_count() &&
           model->headerData(column, Qt::Horizontal).toString() == text &&
           model->data(model->index(0, column)).toString() == text;
}

void fill_result(result::model* model, const QString& text) {
    // Column 1 is titled with the text, and the record set through set_values(1, ...) has the text
    // as its first value and 2.5 as its second.
    model->set_columns(QJsonArray{QStringLiteral("Note"), text});
    model->set_values(1, QJsonArray{text, 2.5});
}

bool result_holds(const result::model* model, const QString& label, const QString& text) {
    const QJsonArray records = model->records();
    // The label is compared with what the model showed after fill_result, so any change the model
    // makes to a title on entry is not taken for a loss in the file.
    return model->column_labels().value(1) == label && records.size() == 1 &&
           records.first().toObject().value(QStringLiteral("values")).toArray().first().toString() == text;
}

QDomElement p307_section(QDomDocument& document, const QString& text) {
    QDomElement section = document.createElement(QStringLiteral("p307"));
    section.setAttribute(QStringLiteral("spacer_material"), text);
    QDomElement captures = document.createElement(QStringLiteral("captures"));
    // The captures are a single compact JSON array held as the text of <captures>, so the text
    // passes through JSON escaping as well as XML escaping.
    captures.appendChild(document.createTextNode(QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("number"), 1}, {QStringLiteral("note"), text}}})
            .toJson(QJsonDocument::Compact))));
    section.appendChild(captures);
    return section;
}

}  // namespace

// Whatever text a label or a cell holds comes back from every XML file the program writes.
class tst_text_round_trip final : public QObject {
    Q_OBJECT

    QString dir_;

private slots:
    void init() {
        // Recorded prompts and queued file answers are cleared, so the messages().isEmpty() checks
        // only see what this row caused.
        prompt_recorder::instance().reset();
        dir_ = fzm::test::scratch_dir(QStringLiteral("text"));
    }

    void cleanup() {
        // Removes the file that the closing window leaves in the application configuration folder,
        // so the reloading window does not start from the state just saved.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                      QStringLiteral("/workspace.fzm-krel"));
    }

    void every_file_form_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("text");
        for (const char* form : {"workspace, ordinary", "workspace, impact", "workspace, comparison",
                                 "table file", "configuration file", "result file"}) {
            for (const char* kind : {"control", "lone surrogate", "literal escape", "Russian"}) {
                // Six forms times four kinds give 24 rows, each tagged as the form and kind, for
                // example "table file, control".
                QTest::addRow("%s, %s", form, kind) << QString::fromLatin1(form) << text_of_kind(kind);
            }
        }
    }

    void every_file_form() {
        QFETCH(QString, form);
        QFETCH(QString, text);
        auto& recorder = prompt_recorder::instance();
        QString path;
        QString label;
        {
            // The window exists only inside this block, so it is destroyed before the file is
            // checked and before the second window is built.
            auto window = fzm::test::make_main_window();
            config::model* config = window->config_dock()->config_model();
            add_free_column(config, text);
            // The first line edit of the configuration dock takes the text that model_name() is
            // compared with for the ordinary workspace.
            window->config_dock()->findChildren<QLineEdit*>().first()->setText(text);
            add_free_column(window->reference_dock()->response_model(), text);
            fill_result(window->result_dock()->result_model(), text);
            label = window->result_dock()->result_model()->column_labels().value(1);
            if (form == QLatin1String("workspace, impact")) {
                // Mode 3 is the impact category and mode 4 the comparison category, as in the
                // forms named here.
                options_of(*window)->set_mode(3);
                add_free_column(window->impact_config_dock()->config_model(), text);
                QDomDocument document;
                QVERIFY(window->p307_dock()->load(p307_section(document, text)));
            } else if (form == QLatin1String("workspace, comparison")) {
                options_of(*window)->set_mode(4);
                QDomDocument document;
                QVERIFY(window->comparison_dock()->apply_profile(fzm::test::comparison_section(
                    document, QJsonObject{{QStringLiteral("sensor_model"), text}})));
                fill_result(window->comparison_result_dock()->result_model(), text);
            }
            if (form.startsWith(QLatin1String("workspace"))) {
                path = dir_ + QStringLiteral("/ws.fzm-xq");
                // The workspace forms save directly to the given path. Each table file form queues
                // the path in the recorder and then calls the dock's save_table slot by name, and
                // that slot asks the recorder for the path.
                QVERIFY(window->save_workspace(path));
            } else if (form == QLatin1String("table file")) {
                path = dir_ + QStringLiteral("/table.fzm-xq-reference");
                recorder.answer_file(path);
                QVERIFY(QMetaObject::invokeMethod(window->reference_dock(), "save_table"));
            } else if (form == QLatin1String("configuration file")) {
                path = dir_ + QStringLiteral("/table.fzm-xq-config");
                recorder.answer_file(path);
                QVERIFY(QMetaObject::invokeMethod(window->config_dock(), "save_table"));
            } else {
                path = dir_ + QStringLiteral("/table.fzm-xq-result");
                recorder.answer_file(path);
                QVERIFY(QMetaObject::invokeMethod(window->result_dock(), "save_table"));
            }
            // A box raised during the save would mean the text was refused rather than written.
            QVERIFY(recorder.messages().isEmpty());
        }
        // Called by hand because the test framework only calls cleanup() once the whole function
        // has ended.
        cleanup();
        QVERIFY2(independent_parser_accepts(path), "the file is not XML another program opens");

        // This window never saw the text, so every check below can only pass on what the file
        // carried.
        auto window = fzm::test::make_main_window();
        if (form.startsWith(QLatin1String("workspace"))) {
            QString error;
            QVERIFY2(window->load_workspace(path, &error), qPrintable(error));
        } else {
            recorder.answer_file(path);
            QObject* dock =
                form == QLatin1String("table file") ? static_cast<QObject*>(window->reference_dock())
                : form == QLatin1String("configuration file") ? static_cast<QObject*>(window->config_dock())
                                                              : static_cast<QObject*>(window->result_dock());
            QVERIFY(QMetaObject::invokeMethod(dock, "open_table"));
        }
        // On failure the text of the last box is printed, which names the reason for the refusal.
        QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.last_text()));

        // Each form is checked only for what it writes: a table file holds one table, and a
        // workspace holds the docks of its category.
        if (form == QLatin1String("workspace, ordinary") || form == QLatin1String("configuration file")) {
            QVERIFY(free_column_holds(window->config_dock()->config_model(), text));
        }
        if (form == QLatin1String("workspace, ordinary")) {
            QCOMPARE(window->config_dock()->model_name(), text);
        }
        if (form == QLatin1String("workspace, ordinary") || form == QLatin1String("table file")) {
            QVERIFY(free_column_holds(window->reference_dock()->response_model(), text));
        }
        if (form == QLatin1String("workspace, ordinary") || form == QLatin1String("result file")) {
            QVERIFY(result_holds(window->result_dock()->result_model(), label, text));
        }
        if (form == QLatin1String("workspace, impact")) {
            QVERIFY(free_column_holds(window->impact_config_dock()->config_model(), text));
            QCOMPARE(
                window->p307_dock()->captures().first().toObject().value(QStringLiteral("note")).toString(),
                text);
            // The spacer material is expected back trimmed of surrounding white space, unlike
            // every other text here.
            QCOMPARE(window->p307_dock()->spacer_material(), text.trimmed());
        }
        if (form == QLatin1String("workspace, comparison")) {
            QCOMPARE(
                window->comparison_dock()->stored_profile().value(QStringLiteral("sensor_model")).toString(),
                text);
            QVERIFY(result_holds(window->comparison_result_dock()->result_model(), label, text));
        }
    }
};

FZM_TEST_MAIN(tst_text_round_trip)
#include "tst_text_round_trip.moc"
