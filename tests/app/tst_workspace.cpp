/*
 * Exercises the workspace file of main_win: round trips per mode category (0 and 1 ordinary, 3
 * impact, 4 comparison), files and sections a load refuses without changing anything, limits on
 * size, depth, attributes and text length, the autosave loaded at start and written at exit, and
 * the Open and Save slots. The helpers fill each category with known content (fill_ordinary,
 * fill_impact, fill_comparison), read files back as DOM trees, and take a snapshot of everything
 * any dock saves, so a refused load can be compared string for string. Files and dialog answers go
 * through the prompt recorder, whose boxes and file requests the cases inspect. init clears
 * prompts and settings and cleanup removes the autosave. Cases that build two windows in turn call
 * cleanup() between them, unless the second window is meant to start from the first one's
 * autosave.
 */
#include "app/osc.h"
#include "calibration/dock.h"
#include "comparison_calibration/dock.h"
#include "config/column_kind.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "reference/dock.h"
#include "reference/model.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/logger.h"
#include "sdk/core/xml_file.h"
#include "sdk/script/plots.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "source/dock.h"
#include "table/header.h"
#include "tests/app/main_win_fixture.h"
#include "tests/app/window_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTextStream>
#include <QTranslator>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include "tests/support/comparison_section.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/saved_states.h"
#include "tests/support/test_main.h"
#include "tests/support/unblocked_fifo.h"

namespace {

// The QSettings key under which Open and Save remember the last path. The cases preset it and read
// it directly.
const QString last_path_key = QStringLiteral("last_path");

// A missing or unreadable file reads as an empty array, which then fails any comparison with
// expected content.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and every byte was written. Truncate drops any longer content
// already in the file.
bool write_all(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A start tag of that many attributes: <name a0="0" a1="1" ...>, self-closing.
QByteArray tag_of(const QByteArray& name, int attributes) {
    // With name "x" and 2 this gives <x a0="0" a1="1"/>. The data rows splice id="1" in after the
    // name, so a record tag ends up with one attribute more than asked for.
    QByteArray bytes = "<" + name;
    for (int i = 0; i < attributes; ++i) {
        bytes += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    }
    return bytes + "/>";
}

// Written with indent 0, so two elements compare as plain strings with no formatting white space
// in them.
QString text_of(const QDomNode& node) {
    QString text;
    QTextStream stream(&text);
    node.save(stream, 0);
    return text;
}

// A file that does not parse gives a null element. Its tag name and children are empty, so the
// checks fail instead of crashing.
QDomElement root_of(const QString& path) {
    QDomDocument document;
    if (!document.setContent(read_all(path))) {
        return {};
    }
    return document.documentElement();
}

// The sections of a workspace file in order, each as written. A splitter that was never laid out saves
// no sizes, and one restored from them saves the sizes it took; both mean the same layout.
QStringList sections_of(const QString& path) {
    QStringList sections;
    const QDomElement root = root_of(path);
    QDomNodeList splitters = root.elementsByTagName(QStringLiteral("splitter"));
    // The state attribute is taken off every splitter in the tree, however deep, before any
    // section is printed.
    for (int i = 0; i < splitters.size(); ++i) {
        splitters.at(i).toElement().removeAttribute(QStringLiteral("state"));
    }
    // Each top-level child is printed whole, so a difference deep inside a section shows up as a
    // different string at that section's position.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        sections.append(text_of(e));
    }
    return sections;
}

bool has_chart(const main_win& window, const QString& name) {
    // Looks the name up in the script engine's chart list. round_trip uses it to see that a chart
    // added before a load is gone afterwards.
    for (const fzm::scr::plot::chart* c : window.script_engine()->plots()->chart_list()) {
        if (c->name() == name) {
            return true;
        }
    }
    return false;
}

QStringList section_names(const QString& path) {
    QStringList names;
    const QDomElement root = root_of(path);
    // Only the tag names of the root's direct children, in file order, so a comparison with this
    // list also checks the order of the sections.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        names.append(e.tagName());
    }
    return names;
}

osc* osc_of(const main_win& window) {
    // The osc object is reached through the window's "osc" property. A missing property or an
    // object of another type gives null.
    return qobject_cast<osc*>(window.property("osc").value<QObject*>());
}

settings::view::xq* options_of(const main_win& window) {
    return window.settings_dock()->options_view();
}

// Everything a workspace load could change, from every dock of every category at once, so a refused
// load can be shown to leave all of it as it was.
QString snapshot(main_win& window) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("snapshot"));
    document.appendChild(root);
    // Each dock writes into its own named element, so a change made by a load appears as a
    // difference under that element's name.
    const auto add = [&](const QString& name) {
        QDomElement e = document.createElement(name);
        root.appendChild(e);
        return e;
    };
    QDomElement e = add(QStringLiteral("hw"));
    window.settings_dock()->save(e);
    e = add(QStringLiteral("osc"));
    osc_of(window)->save(e);
    e = add(QStringLiteral("config"));
    window.config_dock()->save(e);
    e = add(QStringLiteral("impact_config"));
    window.impact_config_dock()->save(e);
    e = add(QStringLiteral("reference"));
    window.reference_dock()->save(e);
    e = add(QStringLiteral("calibration"));
    window.calibration_dock()->save(e);
    e = add(QStringLiteral("source"));
    window.reprod_dock()->save(e);
    e = add(QStringLiteral("result"));
    window.result_dock()->save(e);
    e = add(QStringLiteral("impact_result"));
    window.impact_result_dock()->save(e);
    e = add(QStringLiteral("comparison_result"));
    window.comparison_result_dock()->save(e);
    e = add(QStringLiteral("p307"));
    window.p307_dock()->save(e);
    e = add(QStringLiteral("comparison"));
    window.comparison_dock()->save(e);
    e = add(QStringLiteral("window"));
    // Window-level state that no dock saves: the number of charts, the geometry and dock layout in
    // Base64, the current script path, the number of scripts offered, and whether the autoload
    // failed.
    e.setAttribute(QStringLiteral("charts"), window.script_engine()->plots()->count());
    e.setAttribute(QStringLiteral("geometry"), QString::fromLatin1(window.saveGeometry().toBase64()));
    e.setAttribute(QStringLiteral("state"), QString::fromLatin1(window.saveState(0).toBase64()));
    e.setAttribute(QStringLiteral("script"), window.current_script_path());
    e.setAttribute(QStringLiteral("scripts"), window.script_chooser()->count());
    e.setAttribute(QStringLiteral("autoload_failed"), window.autoload_failed());
    // Only the root is printed. Two snapshots are equal only if every part above is equal.
    return text_of(root);
}

bool set_mode(main_win& window, int mode) {
    // The options view is asked to change mode, and the result reports whether the mode it reads
    // back is the one asked for.
    options_of(window)->set_mode(mode);
    return static_cast<int>(options_of(window)->mode()) == mode;
}

bool read_result(result::model* model, const QString& xml) {
    QDomDocument document;
    // False if the text is not XML or if the result model refuses the table. Either stops the fill
    // helper that called it.
    return document.setContent(xml) && model->read_xml(document.documentElement());
}

void fill_frequency_table(reference::model* model, double freq, double k) {
    // The row just inserted is taken to be the last one. Column 0 gets the frequency and column 1
    // the coefficient.
    model->insert_record(-1);
    const int row = model->rowCount() - 1;
    model->setData(model->index(row, 0), freq);
    model->setData(model->index(row, 1), k);
}

// Ordinary category: configuration rows with a free column, the three frequency tables and results.
// Closes a folder to renames and new entries, or opens it again; false when it cannot. Permissions do not
// stop the superuser, so it gets the folder's immutable flag instead.
bool folder_lock(const QString& folder, bool lock) {
    // For an ordinary user, locking leaves read and search but takes away write, so no entry in
    // the folder can be created, renamed or removed. Unlocking gives write back. Group and other
    // permission bits are cleared either way.
    if (geteuid() != 0) {
        return QFile::setPermissions(
            folder, lock ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // O_DIRECTORY makes the open fail unless the path is a directory. The descriptor is what the
    // inode-flag calls need.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes. On a file system
    // without these flags either call fails, and the function returns false.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = lock ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // The descriptor is closed whether or not the flag calls succeeded.
    return done;
}

// Fills the ordinary category with the values that the later checks count: two configuration rows,
// 250 Hz in the second row, the text "note one" in the last column of row 0, one row in each of
// the reference, calibration and reproduction tables, calibration mode 2, a chart, and two result
// records.
bool fill_ordinary(main_win& window) {
    config::model* config = window.config_dock()->config_model();
    config->insert_record(-1);
    config->insert_record(-1);
    // The frequency column is found by its kind, not by a fixed position.
    const int freq = config->column_index(config::column_kind::freq);
    config->setData(config->index(1, freq), 250.0);
    config->insert_column(config->columnCount() - 1);
    // The note goes into whatever column is last after the insertion. round_trip reads it back
    // from the last column.
    config->setData(config->index(0, config->columnCount() - 1), QStringLiteral("note one"));
    fill_frequency_table(window.reference_dock()->response_model(), 80.0, 1.25);
    fill_frequency_table(window.calibration_dock()->response_model(), 160.0, 2.5);
    fill_frequency_table(window.reprod_dock()->response_model(), 320.0, 5.0);
    // Option value 2 is what every_category_survives_a_restart expects back as the verification
    // calibration mode.
    options_of(window)->apply_parameter(QStringLiteral("calibration_mode"), 2);
    // Gives snapshot a chart count above zero, so a load that drops charts changes the snapshot.
    window.script_engine()->plots()->add(QStringLiteral("waves"));
    // Two result records with ids 1 and 2, frequencies 160 and 250. round_trip and the restart
    // test count these two.
    return config->rowCount() == 2 &&
           read_result(window.result_dock()->result_model(),
                       QStringLiteral("<table><column text=\"Freq, Hz\"/><column text=\"Note\"/>"
                                      "<record id=\"1\">[160,\"first\"]</record>"
                                      "<record id=\"2\">[250,\"second\"]</record></table>"));
}

// Impact category: an impact configuration row, an impact result and the P307 panel with captures.
bool fill_impact(main_win& window) {
    // The impact docks are filled after switching to mode 3. If the switch is refused, nothing is
    // filled and the case fails at its QVERIFY.
    if (!set_mode(window, 3)) {
        return false;
    }
    // nexus_ref is given as the text "1.5", yet every_category_survives_a_restart expects the
    // number 1.5 back from impact_calibration().
    options_of(window)->apply_parameter(QStringLiteral("nexus_ref"), QStringLiteral("1.5"));
    options_of(window)->apply_parameter(QStringLiteral("pressure_limit"), 2.5);
    config::model* config = window.impact_config_dock()->config_model();
    config->insert_record(-1);
    QDomDocument document;
    // The P307 section has a strike count of 7, a spacer material, and two captures numbered 4 and
    // 5. round_trip counts the two captures.
    document.setContent(
        QStringLiteral("<p307 strike_count=\"7\" spacer_material=\"steel\">"
                       "<captures>[{\"number\":4,\"file\":\"a.json\"},{\"number\":5,\"file\":\"b.json\"}]</"
                       "captures></p307>"));
    // The configuration row and the panel load must both succeed. The impact result then gets one
    // record, with id 3.
    return config->rowCount() == 1 && window.p307_dock()->load(document.documentElement()) &&
           read_result(
               window.impact_result_dock()->result_model(),
               QStringLiteral("<table><column text=\"Note\"/><record id=\"3\">[\"shot\"]</record></table>"));
}

// Comparison category: a profile typed into the form and a comparison result.
bool fill_comparison(main_win& window) {
    if (!set_mode(window, 4)) {
        return false;
    }
    QDomDocument document;
    // Comparison operation 0 is the value the restart test reads back.
    options_of(window)->apply_parameter(QStringLiteral("comparison_operation"), 0);
    // The serial number is given as a string. round_trip and the restart test both read it back.
    const QJsonObject profile{{"sensor_model", "AC-12"}, {"serial_number", "4711"}, {"frequency", 160}};
    return window.comparison_dock()->apply_profile(fzm::test::comparison_section(document, profile)) &&
           read_result(
               window.comparison_result_dock()->result_model(),
               QStringLiteral("<table><column text=\"Note\"/><record id=\"1\">[\"kept\"]</record></table>"));
}

// The smallest file that passes every check: the ordinary category with nothing in it.
QByteArray good_file() {
    // Used wherever a load only has to succeed while the case looks at something else, such as the
    // autoload flag or a refusal while a script runs.
    return QByteArrayLiteral("<fzm-krel version=\"0.9.0\"><config><table/></config></fzm-krel>");
}

// Starts a script that waits long enough for a test to act while it runs.
bool start_waiting_script(main_win& window) {
    // The timeout is 600000 ms, so the run outlasts any case. running() is read straight after
    // evaluate, with no wait.
    window.script_engine()->evaluate(QStringLiteral("fzm.set_timeout(600000, function () {});"));
    return window.running();
}

bool stop_script(main_win& window) {
    // The run is stopped through the Stop action, as the operator would stop it. The function then
    // waits for the run to end, so a later load is not refused as happening during a run.
    window.stop_action()->trigger();
    return fzm::test::wait_for_run_end(window);
}

}  // namespace

// The workspace file: round trips per mode category, refusals that change nothing, the autoload and
// autosave, and the Open and Save actions.
class tst_workspace final : public QObject {
    Q_OBJECT

    // The autosave path a window uses, and its folder cleared of copies set aside by earlier cases.
    static bool fresh_autosave(QString* autosave, QDir* folder) {
        {
            // A throwaway window is built only to learn the autosave path, and it closes at the
            // end of the block.
            auto window = fzm::test::make_main_window();
            *autosave = window->autosave_path();
        }
        *folder = QFileInfo(*autosave).absoluteDir();
        // Copies set aside by earlier cases are named workspace-refused-*. They must all be gone
        // so that each case can count exactly one new copy. A copy that cannot be removed makes
        // the helper return false.
        for (const QString& name : folder->entryList({QStringLiteral("workspace-refused-*")}, QDir::Files)) {
            if (!QFile::remove(folder->filePath(name))) {
                return false;
            }
        }
        return true;
    }

private slots:
    void init() {
        // Boxes and file answers left by an earlier case are discarded.
        fzm::test::prompt_recorder::instance().reset();
        // The settings are cleared, so no remembered path or option carries over from an earlier
        // case.
        QSettings().clear();
    }

    void cleanup() {
        // Each window writes its autosave at exit; the next one starts from defaults.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                      QStringLiteral("/workspace.fzm-krel"));
    }

    void round_trip_data() {
        QTest::addColumn<int>("category");
        QTest::addColumn<QStringList>("names");
        // Every category's sections, whatever the mode at saving.
        const QStringList names{"hw",        "osc",         "config",
                                "reference", "calibration", "source",
                                "result",    "impact",      "comparison_calibration"};
        // Every row expects the same nine names, because a save writes the sections of all
        // categories, whichever one is current.
        QTest::newRow("ordinary") << 0 << names;
        QTest::newRow("impact") << 3 << names;
        QTest::newRow("comparison") << 4 << names;
    }

    // Save, load into a fresh window, save again: the same sections, and the content of every category is
    // back, also of those that were not current.
    void round_trip() {
        QFETCH(int, category);
        QFETCH(QStringList, names);
        const QString dir = fzm::test::scratch_dir(QStringLiteral("round_trip"));
        const QString first = dir + QStringLiteral("/first.fzm-xq");
        const QString second = dir + QStringLiteral("/second.fzm-xq");
        {
            auto window = fzm::test::make_main_window();
            // Every row fills the ordinary category first, so the impact and comparison rows also
            // carry ordinary content to check after the load.
            QVERIFY(fill_ordinary(*window));
            if (category == 3) {
                QVERIFY(fill_impact(*window));
            } else if (category == 4) {
                QVERIFY(fill_comparison(*window));
            }
            // The window closes at the end of the block, and cleanup() then removes its autosave
            // so that the second window starts from defaults.
            QVERIFY(window->save_workspace(first));
        }
        cleanup();
        QCOMPARE(section_names(first), names);
        const QDomElement root = root_of(first);
        QCOMPARE(root.tagName(), QStringLiteral("fzm-krel"));
        QCOMPARE(root.attribute(QStringLiteral("version")), QStringLiteral("0.9.0"));
        // The window layout travels in the root's geometry and state attributes. Both must decode
        // from Base64 to a non-empty value.
        QVERIFY(!QByteArray::fromBase64(root.attribute(QStringLiteral("geometry")).toLatin1()).isEmpty());
        QVERIFY(!QByteArray::fromBase64(root.attribute(QStringLiteral("state")).toLatin1()).isEmpty());
        // No declaration and nothing indented.
        const QByteArray bytes = read_all(first);
        // The bytes must start with the root tag, so the writer puts nothing before it.
        QVERIFY(bytes.startsWith("<fzm-krel "));
        // A newline followed by a space would mean indentation, and with it formatting white space
        // inside the sections.
        QVERIFY(!bytes.contains("\n "));

        auto window = fzm::test::make_main_window();
        // A chart the operator drew before the load. It must not survive the load.
        window->script_engine()->plots()->add(QStringLiteral("afc"));
        QVERIFY(window->load_workspace(first));
        // The mode comes from the file, not from the default of the new window.
        QCOMPARE(static_cast<int>(options_of(*window)->mode()), category);
        // Only charts drawn from the loaded results remain (the impact sensitivity chart).
        QVERIFY(!has_chart(*window, QStringLiteral("afc")));
        QVERIFY(window->save_workspace(second));
        // Any content the load dropped or changed shows here as a section that differs between the
        // two saves.
        QCOMPARE(sections_of(second), sections_of(first));

        const config::model* config = window->config_dock()->config_model();
        QCOMPARE(config->rowCount(), 2);
        // record_at(1) is the second row, whose frequency fill_ordinary set to 250.
        QCOMPARE(config->record_at(1)->freq, 250.0);
        QCOMPARE(config->data(config->index(0, config->columnCount() - 1)).toString(),
                 QStringLiteral("note one"));
        QCOMPARE(window->reference_dock()
                     ->response_model()
                     ->data(window->reference_dock()->response_model()->index(0, 0))
                     .toDouble(),
                 80.0);
        QCOMPARE(window->calibration_dock()->response_model()->rowCount(), 1);
        QCOMPARE(window->reprod_dock()->response_model()->rowCount(), 1);
        QCOMPARE(window->result_dock()->result_model()->records().size(), 2);
        // Only the impact row filled the P307 panel and the impact configuration. Every other row
        // must load them empty.
        if (category == 3) {
            QCOMPARE(window->impact_config_dock()->config_model()->rowCount(), 1);
            QCOMPARE(window->p307_dock()->captures().size(), 2);
            QCOMPARE(window->impact_result_dock()->result_model()->records().size(), 1);
        } else {
            QCOMPARE(window->p307_dock()->captures().size(), 0);
            QCOMPARE(window->impact_config_dock()->config_model()->rowCount(), 0);
        }
        if (category == 4) {
            // The profile is read through the dock's own save(), where it is stored as JSON text
            // in a profile child element.
            QDomDocument document;
            QDomElement section = document.createElement(QStringLiteral("comparison_calibration"));
            document.appendChild(section);
            window->comparison_dock()->save(section);
            const QJsonObject profile =
                QJsonDocument::fromJson(section.firstChildElement(QStringLiteral("profile")).text().toUtf8())
                    .object();
            // The serial number was given as the text "4711", so it is compared as a string.
            QCOMPARE(profile.value(QStringLiteral("serial_number")).toVariant().toString(),
                     QStringLiteral("4711"));
            QCOMPARE(window->comparison_result_dock()->result_model()->records().size(), 1);
        } else {
            QCOMPARE(window->comparison_result_dock()->result_model()->records().size(), 0);
        }
    }

    void every_category_survives_a_restart_data() {
        QTest::addColumn<int>("category");
        QTest::newRow("left in measurement") << 0;
        QTest::newRow("left in impact") << 3;
        QTest::newRow("left in comparison") << 4;
    }

    // Work in every category, then the program is left in one of them: at the next start the tables,
    // results, panel, profile and operating options of all of them are there.
    void every_category_survives_a_restart() {
        QFETCH(int, category);
        {
            auto window = fzm::test::make_main_window();
            // All three categories get content in one window. fill_impact and fill_comparison
            // switch the mode as they go, and set_mode then leaves the window in the row's
            // category.
            QVERIFY(fill_ordinary(*window));
            QVERIFY(fill_impact(*window));
            QVERIFY(fill_comparison(*window));
            QVERIFY(set_mode(*window, category));
        }
        // No cleanup() ran in between, so this window starts from the autosave that the first one
        // wrote as it closed.
        auto window = fzm::test::make_main_window();
        // An autoload that succeeded leaves the failure flag false.
        QVERIFY(!window->autoload_failed());
        QCOMPARE(static_cast<int>(options_of(*window)->mode()), category);
        QCOMPARE(window->config_dock()->config_model()->rowCount(), 2);
        QCOMPARE(window->reference_dock()->response_model()->rowCount(), 1);
        QCOMPARE(window->calibration_dock()->response_model()->rowCount(), 1);
        QCOMPARE(window->reprod_dock()->response_model()->rowCount(), 1);
        QCOMPARE(window->result_dock()->result_model()->records().size(), 2);
        QCOMPARE(window->impact_config_dock()->config_model()->rowCount(), 1);
        QCOMPARE(window->impact_result_dock()->result_model()->records().size(), 1);
        QCOMPARE(window->p307_dock()->captures().size(), 2);
        QCOMPARE(window->comparison_result_dock()->result_model()->records().size(), 1);
        QCOMPARE(
            window->comparison_dock()->profile_from_form().value(QStringLiteral("serial_number")).toString(),
            QStringLiteral("4711"));
        const settings::view::xq* options = options_of(*window);
        // Value 2 from fill_ordinary reads back as verification.
        QCOMPARE(options->calibration_mode(), settings::view::xq::verification);
        QCOMPARE(options->impact_calibration().value(QStringLiteral("nexus_ref")), QJsonValue(1.5));
        QCOMPARE(options->pressure_limit(), 2.5);
        QCOMPARE(options->comparison_operation(), 0);
    }

    // The last ordinary mode travels in the category sections; anything but 1 reads as measurement.
    void ordinary_mode_attribute_data() {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("impact 1") << 3 << "1" << 1;
        // A valid mode number other than 1, and text that is no number, both read as measurement.
        QTest::newRow("impact 2") << 3 << "2" << 0;
        QTest::newRow("impact text") << 3 << "one" << 0;
        QTest::newRow("comparison 1") << 4 << "1" << 1;
        // A null QString marks the row whose attribute is removed from the file instead of set.
        QTest::newRow("comparison absent") << 4 << QString() << 0;
    }

    void ordinary_mode_attribute() {
        QFETCH(int, category);
        QFETCH(QString, value);
        QFETCH(int, expected);
        const QString dir = fzm::test::scratch_dir(QStringLiteral("ordinary_mode"));
        const QString path = dir + QStringLiteral("/ws.fzm-xq");
        auto window = fzm::test::make_main_window();
        QVERIFY(set_mode(*window, category));
        // The program saves the file first, so that everything in it except the attribute is as
        // the program writes it.
        QVERIFY(window->save_workspace(path));
        QDomDocument document;
        QVERIFY(document.setContent(read_all(path)));
        // The impact category keeps the attribute on <impact>, and the comparison category on
        // <comparison_calibration>.
        QDomElement section = document.documentElement().firstChildElement(
            category == 3 ? QStringLiteral("impact") : QStringLiteral("comparison_calibration"));
        QVERIFY(!section.isNull());
        if (value.isNull()) {
            section.removeAttribute(QStringLiteral("ordinary_mode"));
        } else {
            section.setAttribute(QStringLiteral("ordinary_mode"), value);
        }
        // Rewritten without indentation, like the program's own files.
        QVERIFY(write_all(path, document.toByteArray(0)));
        QVERIFY(window->load_workspace(path));
        // Leaving the category returns to the ordinary mode the file named.
        if (category == 4) {
            // For the comparison row, the mode action leads back to the ordinary mode named in the
            // file. For the impact row the expected mode is set directly, so the check on the
            // configuration model's mode is what shows the file's value.
            window->comparison_mode_action()->trigger();
        } else {
            QVERIFY(set_mode(*window, expected));
        }
        QCOMPARE(static_cast<int>(options_of(*window)->mode()), expected);
        // The configuration model follows the ordinary mode as well.
        QCOMPARE(window->config_dock()->config_model()->mode(), expected);
    }

    // A comparison script beside the workspace is stored relative to it and found again after both moved.
    void comparison_script_moves_with_the_workspace() {
        const QString dir = fzm::test::scratch_dir(QStringLiteral("script_first"));
        const QString moved = fzm::test::scratch_dir(QStringLiteral("script_moved"));
        QVERIFY(QDir(dir).mkpath(QStringLiteral("methods")));
        // A script in a methods subfolder next to the workspace.
        QVERIFY(write_all(dir + QStringLiteral("/methods/series.js"), "// method\n"));
        const QString start = dir + QStringLiteral("/start.fzm-xq");
        const QString saved = dir + QStringLiteral("/saved.fzm-xq");
        // A hand-written workspace that names the script by a relative path. Mode 4 comes from its
        // hw section.
        QVERIFY(write_all(
            start, QByteArrayLiteral("<fzm-krel><hw><options mode=\"4\"/></hw>"
                                     "<comparison_calibration version=\"1\" script=\"methods/series.js\">"
                                     "<profile>{}</profile></comparison_calibration></fzm-krel>")));
        {
            auto window = fzm::test::make_main_window();
            QVERIFY(window->load_workspace(start));
            QVERIFY(set_mode(*window, 4));
            // On load, the relative path is resolved against the folder of the workspace file.
            QCOMPARE(window->current_script_path(), dir + QStringLiteral("/methods/series.js"));
            QVERIFY(window->save_workspace(saved));
            // On save, the path is written relative to the saved file's folder again.
            QCOMPARE(root_of(saved)
                         .firstChildElement(QStringLiteral("comparison_calibration"))
                         .attribute(QStringLiteral("script")),
                     QStringLiteral("methods/series.js"));
        }
        // Removes the first window's autosave, so the second window knows nothing but the moved
        // file.
        cleanup();
        QVERIFY(QDir(moved).mkpath(QStringLiteral("methods")));
        // The script and the saved workspace are both copied to another folder and the first
        // folder is deleted, so only a path relative to the new place can find the script.
        QVERIFY(QFile::copy(dir + QStringLiteral("/methods/series.js"),
                            moved + QStringLiteral("/methods/series.js")));
        QVERIFY(QFile::copy(saved, moved + QStringLiteral("/saved.fzm-xq")));
        QVERIFY(QDir(dir).removeRecursively());

        auto window = fzm::test::make_main_window();
        QVERIFY(window->load_workspace(moved + QStringLiteral("/saved.fzm-xq")));
        QCOMPARE(window->current_script_path(), moved + QStringLiteral("/methods/series.js"));
    }

    // The embedded comparison method is written and read as it is.
    void embedded_comparison_script_unchanged() {
        // A resource path, starting with a colon, rather than a file on disk.
        const QString resource = QStringLiteral(":/comparison_calibration/comparison_calibration_method.js");
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("embedded")) + QStringLiteral("/ws.fzm-xq");
        auto window = fzm::test::make_main_window();
        QVERIFY(set_mode(*window, 4));
        // With nothing chosen, entering mode 4 selects the embedded method.
        QCOMPARE(window->current_script_path(), resource);
        QVERIFY(window->save_workspace(path));
        // The resource path is written exactly as it is, not made relative to the workspace.
        QCOMPARE(
            root_of(path).firstChildElement(QStringLiteral("comparison_calibration")).attribute("script"),
            resource);
        // Loaded back into the same window, after which the path must be unchanged.
        QVERIFY(window->load_workspace(path));
        QCOMPARE(window->current_script_path(), resource);
    }

    // The comparison script picked in the chooser is the one the workspace keeps, not the one the category
    // was entered with; it comes back from the file alone, on a machine that never chose it.
    void comparison_script_chosen_in_the_category_is_saved() {
        const QString dir = fzm::test::scratch_dir(QStringLiteral("script_chosen"));
        // write_file returns the full path of the script it made.
        const QString chosen =
            fzm::test::write_file(dir, QStringLiteral("series.js"), QStringLiteral("// m\n"));
        const QString path = dir + QStringLiteral("/ws.fzm-xq");
        {
            auto window = fzm::test::make_main_window();
            // Points the script chooser at this folder, so that series.js can be picked.
            fzm::test::use_scripts_folder(*window, dir);
            // Left once, the category remembers its script: the one chosen after coming back replaces it.
            QVERIFY(set_mode(*window, 4));
            QVERIFY(set_mode(*window, 0));
            QVERIFY(set_mode(*window, 4));
            // The script in use before choosing must differ from the one chosen, or the saved name
            // could not tell the two apart.
            QVERIFY(window->current_script_path() != chosen);
            QVERIFY(fzm::test::choose(*window, chosen));
            QVERIFY(window->save_workspace(path));
        }
        cleanup();
        // Both files sit in one folder, so the path is stored as the bare file name.
        QCOMPARE(root_of(path)
                     .firstChildElement(QStringLiteral("comparison_calibration"))
                     .attribute(QStringLiteral("script")),
                 QStringLiteral("series.js"));
        // Settings are cleared again, so that nothing but the file can name the script.
        QSettings().clear();
        auto window = fzm::test::make_main_window();
        QVERIFY(window->load_workspace(path));
        QCOMPARE(window->current_script_path(), chosen);
    }

    void result_level_column_follows_the_loaded_mode_data() {
        QTest::addColumn<QByteArray>("sections");
        QTest::addColumn<QString>("label");
        // An impact section that names ordinary mode 1 as the mode to return to.
        const QByteArray impact =
            "<impact ordinary_mode=\"1\"><config><table kind=\"impact\"/></config></impact>";
        // Mode 1 titles the level column Level Cal and mode 0 Level DUT. The third row is in
        // impact mode 3, but its impact section names ordinary mode 1, so the expected title is
        // Level Cal.
        QTest::newRow("calibration") << QByteArray("<hw><options mode=\"1\"/></hw>") << "Level Cal, V";
        QTest::newRow("measurement") << QByteArray("<hw><options mode=\"0\"/></hw>") << "Level DUT, V";
        QTest::newRow("impact, left from calibration")
            << "<hw><options mode=\"3\"/></hw>" + impact << "Level Cal, V";
    }

    // The level column of the ordinary results is named after the ordinary mode the file was left in, also
    // when it was left in another category.
    void result_level_column_follows_the_loaded_mode() {
        QFETCH(QByteArray, sections);
        QFETCH(QString, label);
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("level_label")) + QStringLiteral("/ws.fzm-xq");
        // The file's result table always titles its level column Level DUT, so only the loaded
        // mode can change the title.
        QVERIFY(
            write_all(path, "<fzm-krel>" + sections +
                                "<result><table><column text=\"Freq, Hz\"/><column text=\"Level DUT, V\"/>"
                                "<record id=\"1\">[160,1]</record></table></result></fzm-krel>"));
        auto window = fzm::test::make_main_window();
        QVERIFY(window->load_workspace(path));
        QCOMPARE(window->result_dock()->result_model()->column_labels().value(1), label);
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("running");
        // Each file switches to impact through `hw` and carries one fault; without the fault it would load.
        const QByteArray hw = "<hw><options mode=\"3\"/></hw>";
        // Puts the hw section, which switches to mode 3, before the sections under test. A load
        // that went ahead would therefore show as mode 3.
        const auto file = [&hw](const QByteArray& sections) {
            return "<fzm-krel version=\"0.9.0\">" + hw + sections + "</fzm-krel>";
        };
        // A valid impact section, for rows that need everything except their one fault to be
        // acceptable.
        const QByteArray impact_ok = "<impact><config><table kind=\"impact\"/></config></impact>";
        // Empty content tells refused() not to write a file at all.
        QTest::newRow("missing file") << QByteArray() << false;
        // Ends inside an unclosed <osc>, so the XML is incomplete.
        QTest::newRow("not XML") << QByteArray("<fzm-krel>" + hw + "<osc>") << false;
        QTest::newRow("wrong root") << QByteArray("<workspace>" + hw + impact_ok + "</workspace>") << false;
        // The comparison section is accepted only with version 1 and a profile that is a JSON
        // object. Each of the next five rows breaks one of those conditions.
        QTest::newRow("comparison version 2")
            << file("<comparison_calibration version=\"2\"><profile>{}</profile></comparison_calibration>")
            << false;
        QTest::newRow("comparison without version")
            << file("<comparison_calibration><profile>{}</profile></comparison_calibration>") << false;
        QTest::newRow("comparison profile an array")
            << file("<comparison_calibration version=\"1\"><profile>[]</profile></comparison_calibration>")
            << false;
        QTest::newRow("comparison profile not JSON")
            << file(
                   "<comparison_calibration "
                   "version=\"1\"><profile>{\"a\":</profile></comparison_calibration>")
            << false;
        QTest::newRow("comparison without profile")
            << file("<comparison_calibration version=\"1\"/>") << false;
        // "1" and "1.0" differ as text but are the same number, so ids must be compared by value.
        QTest::newRow("config duplicate id")
            << file("<config><table><record id=\"1\"/><record id=\"1.0\"/></table></config>") << false;
        // A floating-point parse accepts inf and nan as text, yet neither may serve as an id.
        QTest::newRow("config id infinite")
            << file("<config><table><record id=\"inf\"/></table></config>") << false;
        QTest::newRow("config id not a number")
            << file("<config><table><record id=\"nan\"/></table></config>") << false;
        // The ordinary configuration may not be an impact table.
        QTest::newRow("ordinary config of kind impact")
            << file("<config><table kind=\"impact\"/></config>") << false;
        // The impact configuration must say kind="impact" exactly. An absent kind, or the same
        // word with a capital letter, is refused.
        QTest::newRow("impact config without kind")
            << file("<impact><config><table/></config></impact>") << false;
        QTest::newRow("impact config of another kind")
            << file("<impact><config><table kind=\"Impact\"/></config></impact>") << false;
        QTest::newRow("impact section without config") << file("<impact/>") << false;
        QTest::newRow("impact config duplicate id")
            << file(
                   "<impact><config><table kind=\"impact\"><record id=\"2\"/><record id=\"2\"/></table>"
                   "</config></impact>")
            << false;
        // The captures must be a JSON array. An object or broken JSON refuses the whole file.
        QTest::newRow("captures an object")
            << file(
                   "<impact><config><table "
                   "kind=\"impact\"/></config><p307><captures>{}</captures></p307></impact>")
            << false;
        QTest::newRow("captures not JSON")
            << file(
                   "<impact><config><table "
                   "kind=\"impact\"/></config><p307><captures>[{</captures></p307></impact>")
            << false;
        // tag_of gives max_attributes + 1 attributes and the replace adds id, so the record holds
        // two more than the limit.
        QTest::newRow("a record of too many attributes")
            << file(impact_ok + "<config><table>" +
                    tag_of("record", fzm::xml_file::limits().max_attributes + 1)
                        .replace("<record", "<record id=\"1\"") +
                    "</table></config>")
            << false;
        // A valid file that is refused only because a script is running when it is loaded.
        QTest::newRow("running") << file(impact_ok) << true;
    }

    // A refused file changes nothing in any category, and the load says so.
    void refused() {
        QFETCH(QByteArray, content);
        QFETCH(bool, running);
        const QString dir = fzm::test::scratch_dir(QStringLiteral("refused"));
        const QString path = dir + QStringLiteral("/broken.fzm-xq");
        // Nothing is written for the missing-file row.
        if (!content.isEmpty()) {
            QVERIFY(write_all(path, content));
        }
        auto window = fzm::test::make_main_window();
        // Every category gets content, and the window returns to mode 0, so a switch to mode 3 by
        // the file would be visible.
        QVERIFY(fill_ordinary(*window));
        QVERIFY(fill_impact(*window));
        QVERIFY(set_mode(*window, 0));
        QVERIFY(fill_comparison(*window));
        QVERIFY(set_mode(*window, 0));
        // A second chart besides the one from fill_ordinary. A load that went ahead would take
        // both with it.
        window->script_engine()->plots()->add(QStringLiteral("waves"));
        if (running) {
            QVERIFY(start_waiting_script(*window));
        }
        // The snapshot covers every dock of every category and the window state, so even a partly
        // applied file shows here.
        const QString before = snapshot(*window);
        QVERIFY(!window->load_workspace(path));
        QCOMPARE(snapshot(*window), before);
        if (running) {
            QVERIFY(stop_script(*window));
            // The same file loads once the run has ended, so the refusal was the run's.
            QVERIFY(window->load_workspace(path));
            // Mode 3 comes from the file's hw section and shows that the load went ahead this
            // time.
            QCOMPARE(static_cast<int>(options_of(*window)->mode()), 3);
        }
    }

    void refusal_names_its_reason_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QByteArray deep;
        // 100000 opening <osc> tags, nested far beyond the 32 levels the message names.
        for (int i = 0; i < 100000; ++i) {
            deep += "<osc>";
        }
        QTest::newRow("missing file") << QByteArray() << "No such file";
        QTest::newRow("garbage") << QByteArray("\x7f\x45\x4c\x46\x02\x01\x01\x00", 8) << "line 1, column";
        QTest::newRow("truncated") << QByteArray("<fzm-krel>\n<hw>\n<options mode=\"0\"") << "line 3, column";
        QTest::newRow("wrong root") << QByteArray("<workspace/>") << "root element is \"workspace\"";
        QTest::newRow("nested 100000 levels") << "<fzm-krel>" + deep << "nested deeper than 32 levels";
        QTest::newRow("comparison section")
            << QByteArray("<fzm-krel><comparison_calibration version=\"2\"/></fzm-krel>") << "comparison";
        QTest::newRow("colliding ids") << QByteArray(
                                              "<fzm-krel><config><table><record id=\"1\"/><record "
                                              "id=\"1\"/></table></config></fzm-krel>")
                                       << "record id";
        QTest::newRow("captures") << QByteArray(
                                         "<fzm-krel><impact><config><table kind=\"impact\"/></config>"
                                         "<p307><captures>{}</captures></p307></impact></fzm-krel>")
                                  << "captures";
        QTest::newRow("an element of 100000 attributes")
            << "<fzm-krel>\n<osc>" + tag_of("x", 100000) + "</osc></fzm-krel>"
            << QStringLiteral("An element at line 2 holds more than %1 attributes")
                   .arg(fzm::xml_file::limits().max_attributes);
        // A document type declaration is refused outright, even one that only declares an
        // attribute default.
        QTest::newRow("a document type")
            << QByteArray("<!DOCTYPE fzm-krel [<!ATTLIST fzm-krel a CDATA 'v'>]><fzm-krel/>")
            << "declares a document type";
    }

    // A refusal says what is wrong, and comes quickly: hostile nesting is refused before a tree is built.
    void refusal_names_its_reason() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = fzm::test::scratch_dir(QStringLiteral("reasons")) + QStringLiteral("/ws.fzm-xq");
        if (!content.isEmpty()) {
            QVERIFY(write_all(path, content));
        }
        auto window = fzm::test::make_main_window();
        QString error;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!window->load_workspace(path, &error));
        // The 20-second bound catches a reader that builds the whole tree before it checks depth
        // or attribute counts.
        QVERIFY2(timer.elapsed() < 20000, "a refusal must not take as long as building the tree");
        // Only the expected part is compared, so details such as the column number may vary.
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // The box of a refused Open is in the program's language, with the reason in it.
    void refusal_box_is_translated() {
        QTranslator program;
        QTranslator sdk;
        // The program's and the SDK's Russian catalogues are installed only for this case.
        QVERIFY(program.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QVERIFY(sdk.load(QStringLiteral(":/i18n/fzm_sdk_ru_RU.qm")));
        QCoreApplication::installTranslator(&program);
        QCoreApplication::installTranslator(&sdk);
        const QString bad =
            fzm::test::scratch_dir(QStringLiteral("translated")) + QStringLiteral("/bad.fzm-xq");
        QVERIFY(write_all(bad, "<fzm-krel>\n<hw>"));
        auto window = fzm::test::make_main_window();
        auto& recorder = fzm::test::prompt_recorder::instance();
        recorder.answer_file(bad);
        // open is the Open slot. Called by name, it asks the recorder for a file and gets the path
        // queued above.
        QMetaObject::invokeMethod(window.get(), "open");
        // The catalogues are removed before any check, so a failing check cannot leave them
        // installed for later cases.
        QCoreApplication::removeTranslator(&sdk);
        QCoreApplication::removeTranslator(&program);
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.last_title(), QStringLiteral("Открытие рабочего пространства"));
        // The box holds three lines: the translated failure sentence, the path of the file, and
        // the translated XML position.
        const QStringList lines = recorder.last_text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Не удалось загрузить рабочее пространство."));
        QCOMPARE(lines.at(1), bad);
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("Ошибка XML: строка 2, столбец")),
                 qPrintable(lines.at(2)));
    }

    // A configuration section without a table empties the configuration, without a word, and keeps the
    // units the workspace brings.
    void config_section_without_table_empties_the_table() {
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("no_table")) + QStringLiteral("/ws.fzm-xq");
        // The hw section brings units, and the config section a model name but no table.
        QVERIFY(
            write_all(path,
                      "<fzm-krel><hw><units generator_unit=\"V\" generator_level_type=\"1\" "
                      "quantity_unit=\"m/s^2\" time_unit=\"ms\"/></hw><config model=\"M-2\"/></fzm-krel>"));
        auto window = fzm::test::make_main_window();
        // Rows filled beforehand show that the load emptied the table rather than leaving it as it
        // was.
        QVERIFY(fill_ordinary(*window));
        QVERIFY(window->load_workspace(path));
        QCOMPARE(window->config_dock()->config_model()->rowCount(), 0);
        QCOMPARE(window->config_dock()->model_name(), QStringLiteral("M-2"));
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
        // The units come from the file's hw section, whatever the configuration section did.
        const QJsonObject units = window->settings_dock()->units_view()->snapshot();
        QCOMPARE(units.value(QStringLiteral("generator_unit")).toString(), QStringLiteral("V"));
        QCOMPARE(units.value(QStringLiteral("time_unit")).toString(), QStringLiteral("ms"));
    }

    // A table larger than the program can keep is refused by its dock with a clear message, counted only
    // up to the record that crosses the limit, the rows it had stay, and the workspace saves as before.
    void oversized_table_is_refused_at_load() {
        QByteArray table = "<table>";
        // 2000 columns by 2000 records. The expected message counts only the 50 rows read when the
        // limit was crossed, not the 2000 in the file.
        for (int c = 0; c < 2000; ++c) {
            table += "<column text=\"c\"/>";
        }
        for (int r = 0; r < 2000; ++r) {
            table += "<record id=\"" + QByteArray::number(r) + "\"/>";
        }
        table += "</table>";
        const QString dir = fzm::test::scratch_dir(QStringLiteral("oversized"));
        const QString path = dir + QStringLiteral("/ws.fzm-xq");
        // The same table goes into both the configuration and the reference section, so two docks
        // refuse it and two boxes appear.
        QVERIFY(write_all(
            path, "<fzm-krel><config>" + table + "</config><reference>" + table + "</reference></fzm-krel>"));
        auto window = fzm::test::make_main_window();
        QVERIFY(fill_ordinary(*window));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(window->load_workspace(path));
        const auto& messages = fzm::test::prompt_recorder::instance().messages();
        QCOMPARE(messages.size(), 2);
        for (const auto& m : messages) {
            QCOMPARE(m.title, QStringLiteral("Loading table"));
            QVERIFY2(m.text.contains(QStringLiteral("at least 50 rows")), qPrintable(m.text));
        }
        // What remains is fill_ordinary's two configuration rows and one reference row.
        QCOMPARE(window->config_dock()->config_model()->rowCount(), 2);
        QCOMPARE(window->reference_dock()->response_model()->rowCount(), 1);
        // The save after the refusals must still work, and it falls under the same 60-second bound
        // as the load.
        QVERIFY(window->save_workspace(dir + QStringLiteral("/saved.fzm-xq")));
        QVERIFY2(timer.elapsed() < 60000, "refusing and saving must not take as long as a huge tree");
    }

    // What a table built before it was dropped is given back to the tree's bound: a workspace whose
    // reference table crosses the cells a table holds only at its last columns loads, that table reported
    // and the rest built, within a bound that the dropped table and the rest together would cross.
    void table_dropped_late_gives_back_its_tree() {
        // 40 rows come before 3000 columns, so the table crosses its cell limit only when its
        // columns arrive, after its rows were built.
        QByteArray reference = "<reference><table>" +
                               QByteArray("<record freq=\"1\" sensitivity=\"1\"/>").repeated(40) +
                               QByteArray("<column text=\"c\"/>").repeated(3000) + "</table></reference>";
        QByteArray config = "<config><table>";
        // 2500 configuration records, read after the reference section because they come after it
        // in the file.
        for (int r = 1; r <= 2500; ++r) {
            config += "<record id=\"" + QByteArray::number(r) + "\" freq=\"1\"/>";
        }
        config += "</table></config>";
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("dropped_late")) + QStringLiteral("/ws.fzm-xq");
        QVERIFY(write_all(path, "<fzm-krel>" + reference + config + "</fzm-krel>"));
        auto window = fzm::test::make_main_window();
        QVERIFY(fill_ordinary(*window));
        // The reference records before the load. The dropped table must leave them as they are.
        const QJsonArray kept = window->reference_dock()->response_model()->records();
        // The columns built before the drop take some 7 MB as a tree, the configuration some 8 MB.
        fzm::xml_file::limits limit;
        limit.max_bytes = main_win::max_workspace_bytes;
        // The byte limit stays at the program's own, and only the tree bound is lowered, to 12
        // MiB. That is above the configuration alone (some 8 MB) but below it together with the
        // dropped columns (some 15 MB), so the case passes only if the dropped columns are given
        // back.
        limit.max_tree_bytes = 12 * 1024 * 1024;
        window->set_workspace_limits(limit);
        QString error;
        QVERIFY2(window->load_workspace(path, &error), qPrintable(error));
        const auto& messages = fzm::test::prompt_recorder::instance().messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, QStringLiteral("Loading table"));
        // 40 rows were read before the table was dropped.
        QVERIFY2(messages.first().text.contains(QStringLiteral("at least 40 rows")),
                 qPrintable(messages.first().text));
        QCOMPARE(window->reference_dock()->response_model()->records(), kept);
        QCOMPARE(window->config_dock()->config_model()->rowCount(), 2500);
    }

    void long_texts_in_tables_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("loads");
        // Exactly max_text characters, and one more. The message below gives these numbers as
        // 65536 and 65537.
        const QByteArray at_bound(table::model::max_text, 'x');
        const QByteArray past_bound(table::model::max_text + 1, 'x');
        // Titles are tried through a column's text attribute, and cells through the value of a
        // field in record 1.
        QTest::newRow("title at the bound") << "<column text=\"" + at_bound + "\"/>" << true;
        QTest::newRow("title one past") << "<column text=\"" + past_bound + "\"/>" << false;
        QTest::newRow("cell at the bound")
            << "<column text=\"c\"/><record id=\"1\"><field value=\"" + at_bound + "\"/></record>" << true;
        QTest::newRow("cell one past")
            << "<column text=\"c\"/><record id=\"1\"><field value=\"" + past_bound + "\"/></record>" << false;
    }

    // A title or cell far longer than any the program writes (a hand-made file) would take the view
    // seconds at every paint, or crash it: its table is refused with the reason and keeps its rows; the
    // rest of the workspace loads. Texts up to the bound load whole.
    void long_texts_in_tables() {
        QFETCH(QByteArray, config);
        QFETCH(bool, loads);
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("long_texts")) + QStringLiteral("/ws.fzm-xq");
        QVERIFY(write_all(path, "<fzm-krel><config><table>" + config + "</table></config></fzm-krel>"));
        auto window = fzm::test::make_main_window();
        QVERIFY(fill_ordinary(*window));
        config::model* model = window->config_dock()->config_model();
        // The configuration records before the load. A refused table must keep them.
        const QJsonArray before = model->records();
        QVERIFY(window->load_workspace(path));
        const auto& messages = fzm::test::prompt_recorder::instance().messages();
        if (loads) {
            QVERIFY(messages.isEmpty());
            // The new column is the last. A field row reads row 0's cell there, and a title row
            // reads the header.
            const int column = model->columnCount() - 1;
            const QString text = config.contains("field")
                                     ? model->data(model->index(0, column)).toString()
                                     : model->headerData(column, Qt::Horizontal).toString();
            // The whole text comes back, not cut at the bound.
            QCOMPARE(text, QString(table::model::max_text, QLatin1Char('x')));
            return;
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, QStringLiteral("Loading table"));
        QCOMPARE(messages.first().text,
                 QStringLiteral("The table holds a text of 65537 characters, more than the 65536 a title or "
                                "cell can hold. Current data has been preserved."));
        QCOMPARE(model->records(), before);
    }

    // A workspace longer than a load takes is refused before a byte of it is read, and nothing changes;
    // one of exactly that length is read (here it is no XML, so the XML reader refuses it).
    void workspace_longer_than_a_load_takes_is_not_read() {
        const QString dir = fzm::test::scratch_dir(QStringLiteral("long_workspace"));
        auto window = fzm::test::make_main_window();
        QVERIFY(fill_ordinary(*window));
        const QString before = snapshot(*window);
        // One byte over the bound, then exactly at it. resize fills each file with zero bytes,
        // which are no XML.
        for (const qint64 size : {main_win::max_workspace_bytes + 1, main_win::max_workspace_bytes}) {
            const QString path =
                dir + QStringLiteral("/") + QString::number(size) + QStringLiteral(".fzm-xq");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
            file.close();
            QString error;
            QVERIFY(!window->load_workspace(path, &error));
            const QString too_long =
                QStringLiteral("The file holds %1 bytes, more than the %2 bytes a read takes.")
                    .arg(size)
                    .arg(main_win::max_workspace_bytes);
            // The size message appears exactly when the file is over the bound.
            QCOMPARE(error == too_long, size > main_win::max_workspace_bytes);
            QVERIFY2(size > main_win::max_workspace_bytes || error.contains(QStringLiteral("line 1")),
                     qPrintable(error));
            // Each file is removed at once, so the scratch folder does not keep a file of that
            // size.
            QFile::remove(path);
        }
        // Neither refusal changed anything in the window.
        QCOMPARE(snapshot(*window), before);
    }

    void captures_with_odd_text_survive_data() {
        QTest::addColumn<QString>("text");
        // Markup, an entity and the CDATA end marker, all of which must be escaped in element
        // text.
        QTest::newRow("markup characters and quotes") << QStringLiteral("<a href=\"x\">&amp; 'q' ]]>");
        QTest::newRow("carriage returns and line breaks") << QStringLiteral("a\r\nb\rc\n");
        QTest::newRow("literal escape sequence") << QStringLiteral("P307_x0041_.json");
        QTest::newRow("control character") << QString(QStringLiteral("a") + QChar(1) + QStringLiteral("b"));
        // U+FFFE is a non-character that XML 1.0 does not allow in text.
        QTest::newRow("non-character") << QString(QChar(0xFFFE));
        // Includes a character outside the 16-bit range, held as a surrogate pair in QString.
        QTest::newRow("Russian and a character beyond 16 bits")
            << QString::fromUtf8("Эмуляция \xF0\x9F\x98\x80");
        QTest::newRow("backslashes") << QStringLiteral("C:\\P307\\");
    }

    // The captures, written into the workspace one by one, come back as they were, and the file holds them
    // as one JSON text that a plain tree reader takes, as earlier versions of the program read it.
    void captures_with_odd_text_survive() {
        QFETCH(QString, text);
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("odd_captures")) + QStringLiteral("/ws.fzm-xq");
        // The text appears as a note value and as an object key. The array also holds nested
        // samples with a small exponent, and a bare 7 that is not an object.
        const QJsonArray captures{
            QJsonObject{{"number", 4},
                        {"note", text},
                        {text, 1},
                        {"channels", QJsonArray{QJsonObject{{"samples", QJsonArray{0.125, -2.5e-7, 3}}}}}},
            QJsonObject{{"number", 5}, {"file", "b.json"}}, 7};
        {
            auto window = fzm::test::make_main_window();
            QVERIFY(set_mode(*window, 3));
            QDomDocument document;
            QDomElement p307 = document.createElement(QStringLiteral("p307"));
            QDomElement list = document.createElement(QStringLiteral("captures"));
            list.appendChild(document.createTextNode(
                QString::fromUtf8(QJsonDocument(captures).toJson(QJsonDocument::Compact))));
            p307.appendChild(list);
            QVERIFY(window->p307_dock()->load(p307));
            // The panel must hold the array unchanged before saving, so any change seen later
            // comes from the file.
            QCOMPARE(window->p307_dock()->captures(), captures);
            QVERIFY(window->save_workspace(path));
        }
        // Removes the first window's autosave, so the later window loads only the saved file.
        cleanup();
        const QDomElement stored = root_of(path)
                                       .firstChildElement(QStringLiteral("impact"))
                                       .firstChildElement(QStringLiteral("p307"))
                                       .firstChildElement(QStringLiteral("captures"));
        QJsonParseError error{};
        // The stored text goes through xml_file::unescape and must then parse as JSON equal to the
        // original array.
        const QJsonDocument json =
            QJsonDocument::fromJson(fzm::xml_file::unescape(stored.text()).toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json.array(), captures);

        auto window = fzm::test::make_main_window();
        QVERIFY(window->load_workspace(path));
        QCOMPARE(window->p307_dock()->captures(), captures);
        // One past the highest capture number, 5. The bare 7 is not an object with a number and
        // does not count.
        QCOMPARE(window->p307_dock()->next_capture_number(), 6);
    }

    // The edge files that must pass the checks.
    void accepted_data() {
        QTest::addColumn<QByteArray>("content");
        // Neither a missing version nor an unknown one refuses the file.
        QTest::newRow("no version") << QByteArray("<fzm-krel/>");
        QTest::newRow("other version") << QByteArray("<fzm-krel version=\"7\"/>");
        QTest::newRow("captures an empty array") << QByteArray(
            "<fzm-krel><impact><config><table kind=\"impact\"/></config>"
            "<p307><captures>[]</captures></p307></impact></fzm-krel>");
        QTest::newRow("impact without captures") << QByteArray(
            "<fzm-krel><impact><config><table kind=\"impact\"/></config><p307/></impact></fzm-krel>");
        QTest::newRow("config with distinct ids") << QByteArray(
            "<fzm-krel><config><table><record id=\"1\"/><record id=\"2\"/></table></config></fzm-krel>");
        // tag_of gives max_attributes - 1 attributes and the replace adds id, so the record holds
        // exactly max_attributes, the largest count accepted.
        QTest::newRow("a record at the attribute bound")
            << "<fzm-krel><config><table>" +
                   tag_of("record", fzm::xml_file::limits().max_attributes - 1)
                       .replace("<record", "<record id=\"1\"") +
                   "</table></config></fzm-krel>";
    }

    void accepted() {
        QFETCH(QByteArray, content);
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("accepted")) + QStringLiteral("/ws.fzm-xq");
        QVERIFY(write_all(path, content));
        auto window = fzm::test::make_main_window();
        // Added before the load. Every file accepted here leaves no charts behind.
        window->script_engine()->plots()->add(QStringLiteral("waves"));
        QVERIFY(window->load_workspace(path));
        QCOMPARE(window->script_engine()->plots()->count(), 0);
    }

    void refused_autosave_is_kept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("colliding ids") << QByteArray(
                                              "<fzm-krel><config><table><record id=\"3\"/><record "
                                              "id=\"3\"/></table></config></fzm-krel>")
                                       << "record id";
        // Binary bytes that are not XML.
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\x01\x02") << "line 1, column";
        QTest::newRow("truncated") << QByteArray("<fzm-krel><hw><options mode=\"0\"/></hw><config>")
                                   << "line 1, column";
        QTest::newRow("wrong root") << QByteArray("<workspace/>") << "workspace";
        // Two megabytes that the parser alone would take over a minute for, before the window shows.
        QTest::newRow("an element of 200000 attributes")
            << "<fzm-krel>" + tag_of("x", 200000) + "</fzm-krel>"
            << QStringLiteral("holds more than %1 attributes").arg(fzm::xml_file::limits().max_attributes);
    }

    // A refused autosave is kept under a name of its own, reported in the log and in a box, and the
    // autosave goes on at every later exit.
    void refused_autosave_is_kept() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QString autosave;
        QDir folder;
        // Learns the autosave path and removes copies left by earlier rows.
        QVERIFY(fresh_autosave(&autosave, &folder));
        // The row's content replaces the autosave before the window that loads it at start is
        // built.
        QVERIFY(write_all(autosave, content));
        auto& recorder = fzm::test::prompt_recorder::instance();
        {
            auto window = fzm::test::make_main_window();
            // Once the refused file has been moved aside, the autoload does not count as failed.
            // Compare unmovable_refused_autosave_is_left_alone, where it does.
            QVERIFY(!window->autoload_failed());
            QCOMPARE(recorder.messages().size(), 1);
            QCOMPARE(recorder.messages().first().kind, fzm::gui::prompt::message_kind::warning);
            QCOMPARE(recorder.last_title(), QStringLiteral("Autosave workspace"));
            QVERIFY2(recorder.last_text().contains(reason), qPrintable(recorder.last_text()));
            const QStringList kept =
                folder.entryList({QStringLiteral("workspace-refused-*.fzm-krel")}, QDir::Files);
            // Exactly one copy was made, and it holds the original bytes.
            QCOMPARE(kept.size(), 1);
            QCOMPARE(read_all(folder.filePath(kept.first())), content);
            QVERIFY(recorder.last_text().contains(folder.filePath(kept.first())));
            bool logged = false;
            // The copy's path must appear in one of the logger's recent lines.
            for (const QString& line : fzm::logger::recent_lines()) {
                logged = logged || line.contains(folder.filePath(kept.first()));
            }
            QVERIFY(logged);
            // Gives the autosave at exit something to write.
            QVERIFY(fill_ordinary(*window));
        }
        // The exit wrote a new autosave, which the next start loads without a word.
        recorder.reset();
        QVERIFY(QFileInfo::exists(autosave));
        {
            auto window = fzm::test::make_main_window();
            QVERIFY(!window->autoload_failed());
            QVERIFY(recorder.messages().isEmpty());
            QCOMPARE(window->config_dock()->config_model()->rowCount(), 2);
        }
        // The second start made no further copy.
        QCOMPARE(folder.entryList({QStringLiteral("workspace-refused-*")}, QDir::Files).size(), 1);
    }

    void autosave_with_a_refused_section_is_kept_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("owner_title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("config");  // the records of the ordinary configuration table
        QTest::addColumn<int>("config_rows");    // what the window shows of them
        const QByteArray two = "<record id=\"1\"/><record id=\"2\"/>";
        const QByteArray past_bound(table::model::max_text + 1, 'x');
        // Result records written as a JSON object instead of an array. The result dock's own box
        // is titled Result.
        QTest::newRow("result rows of another form")
            << QByteArray(
                   "<result><table><column text=\"Note\"/><record id=\"1\">{\"v\":1}</record>"
                   "</table></result>")
            << "Result"
            << "result" << two << 2;
        QTest::newRow("impact result with colliding ids")
            << QByteArray(
                   "<impact><config><table kind=\"impact\"/></config><result><table>"
                   "<record id=\"2\">[1]</record><record id=\"2\">[2]</record></table></result>"
                   "</impact>")
            << "Result"
            << "impact/result" << two << 2;
        QByteArray rows;
        // 50001 reference rows, more than these tables hold according to the row names.
        for (int r = 0; r < 50001; ++r) {
            rows += "<record freq=\"" + QByteArray::number(r + 1) + "\" sensitivity=\"1\"/>";
        }
        QTest::newRow("reference table larger than a table holds")
            << "<reference><table>" + rows + "</table></reference>"
            << "Loading table"
            << "reference" << two << 2;
        QTest::newRow("calibration table larger than a table holds")
            << "<calibration><table>" + rows + "</table></calibration>"
            << "Loading table"
            << "calibration" << two << 2;
        QTest::newRow("reproduction table larger than a table holds")
            << "<source><table>" + rows + "</table></source>"
            << "Loading table"
            << "source" << two << 2;
        // Here the broken table is the ordinary configuration itself. The window starts with no
        // rows of its own, so keeping its rows means keeping none, and config_rows is 0.
        QTest::newRow("configuration title longer than a title holds")
            << QByteArray() << "Loading table"
            << "config"
            << "<column text=\"" + past_bound + "\"/>" + two << 0;
        QTest::newRow("impact configuration title longer than a title holds")
            << "<impact><config><table kind=\"impact\"><column text=\"" + past_bound +
                   "\"/></table></config></impact>"
            << "Loading table"
            << "impact/config" << two << 2;
        // A layout is left out without a box of its own; the autosave's box names it and why.
        fzm::test::states::header columns_of_another_table;
        // Two saved column sizes for a reference table that has two columns.
        columns_of_another_table.sizes = {100, 100};
        // An item count of 2^31-1, which the reason quotes as 2147483647 columns.
        columns_of_another_table.item_count = 0x7FFFFFFF;
        // An empty owner title means the part has no box of its own. Only the autosave box
        // appears, and it names the part as reference/view.
        QTest::newRow("a header layout of 2^31-1 columns")
            << "<reference><table/><view state=\"" +
                   fzm::test::states::header_state(columns_of_another_table).toBase64() + "\"/></reference>"
            << ""
            << "reference/view (The saved layout has 2147483647 columns, the table 2.)" << two << 2;
        // The hardware settings have no box of their own; the autosave's box names them and why.
        QTest::newRow("a channel setting the bench refuses")
            << QByteArray(
                   "<hw><hardware><device path=\"Vornix_VX-1001\"><channel key=\"ai2\" scale=\"0\"/>"
                   "</device></hardware></hw>")
            << ""
            << "hw/hardware (" << two << 2;
        // Two devices, of which only the first is expected on the bench. The reason names the
        // second.
        QTest::newRow("a device not on this bench")
            << QByteArray(
                   "<hw><hardware><device path=\"Vornix_VX-1001\"/><device path=\"Gone_G-1\"/>"
                   "</hardware></hw>")
            << ""
            << "hw/hardware (Saved devices that are not on this bench were left out: Gone_G-1)" << two << 2;
        // The rows that used it lose it, and the exit would write its settings away.
        QTest::newRow("a channel the unit no longer has")
            << QByteArray(
                   "<hw><hardware><device path=\"Vornix_VX-1001\"><channel key=\"ai9\" name=\"DUT-A\" "
                   "sensitivity=\"3\"/></device></hardware></hw>")
            << ""
            << "hw/hardware (Saved channels that are not on this bench were left out: Vornix_VX-1001/ai9)"
            << QByteArray("<record id=\"0\" freq=\"100\" dut_channel=\"Vornix_VX-1001/ai9\"/>") << 1;
    }

    // An autosave that loads but has a section its owner refuses is copied aside before anything is
    // written over it, so the exit's autosave does not take that section's data with it.
    void autosave_with_a_refused_section_is_kept() {
        QFETCH(QByteArray, section);
        QFETCH(QString, owner_title);
        QFETCH(QString, name);
        QFETCH(QByteArray, config);
        QFETCH(int, config_rows);
        QString autosave;
        QDir folder;
        QVERIFY(fresh_autosave(&autosave, &folder));
        // The configuration records come first, then the section under test.
        const QByteArray content =
            "<fzm-krel><config><table>" + config + "</table></config>" + section + "</fzm-krel>";
        QVERIFY(write_all(autosave, content));
        auto& recorder = fzm::test::prompt_recorder::instance();
        {
            auto window = fzm::test::make_main_window();
            QVERIFY(!window->autoload_failed());
            // config_rows is what the window shows of the file's configuration.
            QCOMPARE(window->config_dock()->config_model()->rowCount(), config_rows);
            // One box when the owner has none of its own. Otherwise the owner's box comes first
            // and the autosave box last.
            QCOMPARE(recorder.messages().size(), owner_title.isEmpty() ? 1 : 2);
            QCOMPARE(recorder.messages().first().title,
                     owner_title.isEmpty() ? QStringLiteral("Autosave workspace") : owner_title);
            QCOMPARE(recorder.last_title(), QStringLiteral("Autosave workspace"));
            // In the autosave box, each part name follows a line break.
            QVERIFY2(recorder.last_text().contains(QLatin1Char('\n') + name),
                     qPrintable(recorder.last_text()));
            const QStringList kept =
                folder.entryList({QStringLiteral("workspace-refused-*.fzm-krel")}, QDir::Files);
            QCOMPARE(kept.size(), 1);
            QVERIFY2(recorder.last_text().contains(folder.filePath(kept.first())),
                     qPrintable(recorder.last_text()));
        }
        // After the window has closed, the copy still holds the original bytes, while the autosave
        // itself was rewritten at exit.
        const QStringList kept =
            folder.entryList({QStringLiteral("workspace-refused-*.fzm-krel")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(read_all(folder.filePath(kept.first())), content);
        QVERIFY(read_all(autosave) != content);
        // The copy is removed here, so the next row starts with none.
        QVERIFY(QFile::remove(folder.filePath(kept.first())));
    }

    // When the refused autosave cannot be moved aside it is left alone: no autosave overwrites it, and the
    // box says so; a later successful load brings the autosave back.
    void unmovable_refused_autosave_is_left_alone() {
        QString autosave;
        {
            auto window = fzm::test::make_main_window();
            autosave = window->autosave_path();
        }
        const QString folder = QFileInfo(autosave).absolutePath();
        // The lock is tried once to see whether this file system and user allow it. If not, the
        // case is skipped.
        if (!folder_lock(folder, true)) {
            QSKIP("the folder cannot be closed to renames here");
        }
        // Unlocked at once, so that the broken autosave can be written.
        folder_lock(folder, false);
        // An impact table as the ordinary configuration, which open_through_the_dialog shows a
        // load refuses.
        const QByteArray broken = "<fzm-krel><config><table kind=\"impact\"/></config></fzm-krel>";
        QVERIFY(write_all(autosave, broken));
        auto& recorder = fzm::test::prompt_recorder::instance();
        {
            // The folder is closed only while the window is built, which is when the refused
            // autosave would be moved aside. It is opened again before the window closes.
            QVERIFY(folder_lock(folder, true));
            auto window = fzm::test::make_main_window();
            folder_lock(folder, false);
            // The copy could not be made, so the autoload counts as failed.
            QVERIFY(window->autoload_failed());
            QCOMPARE(recorder.messages().size(), 1);
            QVERIFY(recorder.last_text().contains(QStringLiteral("no autosave will be written")));
        }
        // The exit did not overwrite the refused file.
        QCOMPARE(read_all(autosave), broken);

        const QString good =
            fzm::test::scratch_dir(QStringLiteral("autoload")) + QStringLiteral("/good.fzm-xq");
        QVERIFY(write_all(good, good_file()));
        {
            QVERIFY(folder_lock(folder, true));
            auto window = fzm::test::make_main_window();
            folder_lock(folder, false);
            QVERIFY(window->autoload_failed());
            // A successful load clears the failed state, so the exit writes an autosave again.
            QVERIFY(window->load_workspace(good));
            QVERIFY(!window->autoload_failed());
        }
        // The autosave is now a workspace the program wrote, with its hw section.
        QCOMPARE(root_of(autosave).tagName(), QStringLiteral("fzm-krel"));
        QVERIFY(section_names(autosave).contains(QStringLiteral("hw")));
    }

    // An autosave that cannot be written is logged at exit.
    void failed_autosave_is_logged() {
        QString autosave;
        {
            auto window = fzm::test::make_main_window();
            autosave = window->autosave_path();
            // A folder in the file's place refuses every write, whoever runs the program.
            QVERIFY(QDir().mkpath(autosave));
        }
        // The logger's recent lines are searched for the autosave path after the window has
        // closed.
        bool logged = false;
        for (const QString& line : fzm::logger::recent_lines()) {
            logged = logged || line.contains(autosave);
        }
        // The folder is removed before the check, so a failing check does not leave it to block
        // later autosaves.
        QVERIFY(QDir(autosave).removeRecursively());
        QVERIFY(logged);
    }

    void save_into_unwritable_place_data() {
        QTest::addColumn<QString>("place");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("disk refuses the data") << "limit";
    }

    // A Save that cannot write reports it, keeps the old file and does not remember the path.
    void save_into_unwritable_place() {
        QFETCH(QString, place);
        const QString dir = fzm::test::scratch_dir(QStringLiteral("unwritable"));
        // Permissions do not stop the superuser, so the read-only row cannot fail a write there.
        if (place == QLatin1String("read-only") && geteuid() == 0) {
            QSKIP("folder permissions do not stop the superuser");
        }
        // The missing row points into a subfolder that does not exist.
        const QString target = place == QLatin1String("missing") ? dir + QStringLiteral("/none/ws.fzm-xq")
                                                                 : dir + QStringLiteral("/ws.fzm-xq");
        const QByteArray old = "<fzm-krel/>";
        if (place != QLatin1String("missing")) {
            QVERIFY(write_all(target, old));
        }
        const QString remembered = dir + QStringLiteral("/earlier.fzm-xq");
        // The Save dialog must start from this path, and a failed save must not replace it.
        QSettings().setValue(last_path_key, remembered);

        auto window = fzm::test::make_main_window();
        QVERIFY(fill_ordinary(*window));
        auto& recorder = fzm::test::prompt_recorder::instance();
        recorder.answer_file(target);

        rlimit saved_limit{};
        if (place == QLatin1String("read-only")) {
            // Read and search only, so the folder takes no new entries.
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (place == QLatin1String("limit")) {
            // Writes beyond a few bytes fail as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved_limit);
            rlimit small = saved_limit;
            // Writes are capped at 64 bytes. SIGXFSZ is ignored above, so a write past the cap
            // fails with an error instead of ending the process.
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        // save_ is the Save slot. It asks the recorder for the file queued above.
        QMetaObject::invokeMethod(window.get(), "save_");
        if (place == QLatin1String("read-only")) {
            // Permissions and the size limit are restored before any check, so a failing check
            // leaves the folder and the process as they were.
            QFile::setPermissions(dir,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else if (place == QLatin1String("limit")) {
            setrlimit(RLIMIT_FSIZE, &saved_limit);
        }

        QCOMPARE(recorder.file_requests().size(), 1);
        QCOMPARE(recorder.file_requests().first().kind, fzm::gui::prompt::file_kind::save);
        // The dialog started from the remembered path.
        QCOMPARE(recorder.file_requests().first().dir, remembered);
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.messages().first().kind, fzm::gui::prompt::message_kind::critical);
        QCOMPARE(recorder.last_title(), QStringLiteral("Saving workspace file"));
        QVERIFY(recorder.last_text().startsWith(QStringLiteral("Cannot save workspace.\n") + target));
        // A failed save does not replace the remembered path.
        QCOMPARE(QSettings().value(last_path_key).toString(), remembered);
        if (place == QLatin1String("missing")) {
            QVERIFY(!QFileInfo::exists(target));
        } else {
            // The old bytes are intact.
            QCOMPARE(read_all(target), old);
            // Nothing half-written is left beside it.
            QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList{QStringLiteral("ws.fzm-xq")}));
        }
    }

    // A Save that would write a workspace larger than a load takes back is refused and reported, the old
    // file kept; the autosave at exit still writes the session rather than lose it.
    void save_larger_than_a_load_takes_is_refused_data() {
        QTest::addColumn<bool>("by_bytes");
        QTest::newRow("elements") << false;
        QTest::newRow("bytes") << true;
    }

    void save_larger_than_a_load_takes_is_refused() {
        QFETCH(bool, by_bytes);
        const QString dir = fzm::test::scratch_dir(QStringLiteral("too_large"));
        const QString target = dir + QStringLiteral("/bench ws.fzm-xq");
        QString autosave;
        {
            auto window = fzm::test::make_main_window();
            autosave = window->autosave_path();
            QVERIFY(fill_ordinary(*window));
            QVERIFY(window->save_workspace(target));
            const QByteArray old = read_all(target);
            qint64 elements = 0;
            QXmlStreamReader reader(old);
            // Counts the start elements of the file just saved.
            while (!reader.atEnd()) {
                elements += reader.readNext() == QXmlStreamReader::StartElement ? 1 : 0;
            }
            QVERIFY(!reader.hasError());
            fzm::xml_file::limits limit;
            // The limit equals exactly what the saved file holds. The record added below pushes
            // the next save over it.
            if (by_bytes) {
                limit.max_bytes = old.size();
            } else {
                limit.max_elements = elements;
            }
            window->set_workspace_limits(limit);
            // The file at the bound still loads, so the bound is inclusive.
            QVERIFY(window->load_workspace(target));
            QSettings().setValue(last_path_key, target);

            // A third record, with frequency 320 and the note "third", makes the next save larger
            // than the limit.
            window->result_dock()->result_model()->set_values(3, QJsonArray{320, "third"});
            auto& recorder = fzm::test::prompt_recorder::instance();
            recorder.answer_file(target);
            QMetaObject::invokeMethod(window.get(), "save_");
            QCOMPARE(recorder.messages().size(), 1);
            QCOMPARE(recorder.messages().first().kind, fzm::gui::prompt::message_kind::critical);
            QVERIFY(recorder.last_text().startsWith(QStringLiteral("Cannot save workspace.\n") + target));
            // The box gives the limit in the form that was crossed: the old file's byte count or
            // its element count.
            QVERIFY2(recorder.last_text().contains(QString::number(by_bytes ? old.size() : elements)),
                     qPrintable(recorder.last_text()));
            QCOMPARE(read_all(target), old);
            QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList{QStringLiteral("bench ws.fzm-xq")}));
        }
        // Nobody is there to be told at exit: the session is written all the same.
        QVERIFY(read_all(autosave).contains("third"));
        // Boxes from the first window are cleared. The lowered limits belonged to that window, so
        // this one loads the larger autosave without a word and shows three records.
        fzm::test::prompt_recorder::instance().reset();
        auto window = fzm::test::make_main_window();
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(window->result_dock()->result_model()->rowCount(), 3);
    }

    // A Save that writes remembers the name as given and reports nothing; a cancelled one does nothing.
    void save_remembers_the_path() {
        const QString dir = fzm::test::scratch_dir(QStringLiteral("save"));
        // A name without the .fzm-xq ending, which must be remembered as given.
        const QString target = dir + QStringLiteral("/bench");
        auto window = fzm::test::make_main_window();
        auto& recorder = fzm::test::prompt_recorder::instance();
        // No file is queued, so this Save dialog is cancelled and nothing is remembered.
        QMetaObject::invokeMethod(window.get(), "save_");
        QCOMPARE(recorder.file_requests().size(), 1);
        QVERIFY(!QSettings().contains(last_path_key));

        recorder.answer_file(target);
        QMetaObject::invokeMethod(window.get(), "save_");
        QCOMPARE(recorder.file_requests().last().caption, QStringLiteral("Saving workspace file"));
        QCOMPARE(recorder.file_requests().last().filter, QStringLiteral("FZM-XQ workspace files (*.fzm-xq)"));
        QVERIFY(recorder.messages().isEmpty());
        // The file was written under exactly the name given.
        QCOMPARE(root_of(target).tagName(), QStringLiteral("fzm-krel"));
        QCOMPARE(QSettings().value(last_path_key).toString(), target);
    }

    // Open answers through the dialog: a good file loads and is remembered, a bad one is reported.
    void open_through_the_dialog() {
        const QString dir = fzm::test::scratch_dir(QStringLiteral("open"));
        const QString good = dir + QStringLiteral("/good.fzm-xq");
        const QString bad = dir + QStringLiteral("/bad.fzm-xq");
        // The good file switches to mode 3 and carries a valid impact section. The bad one puts an
        // impact table in the ordinary configuration.
        QVERIFY(write_all(good,
                          "<fzm-krel><hw><options mode=\"3\"/></hw>"
                          "<impact><config><table kind=\"impact\"/></config></impact></fzm-krel>"));
        QVERIFY(write_all(bad, "<fzm-krel><config><table kind=\"impact\"/></config></fzm-krel>"));
        auto window = fzm::test::make_main_window();
        auto& recorder = fzm::test::prompt_recorder::instance();

        QMetaObject::invokeMethod(window.get(), "open");  // cancelled
        QCOMPARE(recorder.file_requests().size(), 1);
        QCOMPARE(recorder.file_requests().first().kind, fzm::gui::prompt::file_kind::open);
        QCOMPARE(recorder.file_requests().first().caption, QStringLiteral("Select workspace file"));
        QCOMPARE(recorder.file_requests().first().filter,
                 QStringLiteral("FZM-XQ workspace files (*.fzm-xq)"));
        QVERIFY(recorder.messages().isEmpty());

        recorder.answer_file(good);
        QMetaObject::invokeMethod(window.get(), "open");
        QVERIFY(recorder.messages().isEmpty());
        QCOMPARE(static_cast<int>(options_of(*window)->mode()), 3);
        QCOMPARE(QSettings().value(last_path_key).toString(), good);

        const QString before = snapshot(*window);
        recorder.answer_file(bad);
        QMetaObject::invokeMethod(window.get(), "open");
        // The dialog started from the path remembered by the previous Open.
        QCOMPARE(recorder.file_requests().last().dir, good);
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.messages().first().kind, fzm::gui::prompt::message_kind::warning);
        QCOMPARE(recorder.last_title(), QStringLiteral("Open workspace"));
        // The box says what is wrong.
        QCOMPARE(recorder.last_text(),
                 QStringLiteral("Cannot load workspace.\n") + bad +
                     QStringLiteral(
                         "\nThe configuration table of the ordinary modes is an impact configuration."));
        // A refused Open leaves the remembered path as it was.
        QCOMPARE(QSettings().value(last_path_key).toString(), good);
        QCOMPARE(snapshot(*window), before);
    }

    void pipes_and_devices_are_not_opened_data() {
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pipe");  // else a link to /dev/zero
        // Each door is a way a file comes in: Open for the workspace, and open_table on the
        // reference and result docks, each both in its own format and as an .xlsx workbook.
        const QList<std::pair<const char*, const char*>> doors = {
            {"workspace", "ws.fzm-xq"},           {"reference table", "table.fzm-xq-reference"},
            {"reference workbook", "table.xlsx"}, {"result table", "table.fzm-xq-result"},
            {"result workbook", "table.xlsx"},
        };
        // Two rows per door: a FIFO, and a symbolic link to /dev/zero.
        for (const auto& [door, name] : doors) {
            QTest::addRow("%s, pipe", door) << door << name << true;
            QTest::addRow("%s, endless device", door) << door << name << false;
        }
    }

    // A pipe would hold the window until someone writes to it and /dev/zero would fill the memory: picked in
    // an Open dialog, either is refused with its reason before it is opened, and everything stays.
    void pipes_and_devices_are_not_opened() {
        QFETCH(QString, door);
        QFETCH(QString, name);
        QFETCH(bool, pipe);
        const QString dir = fzm::test::scratch_dir(QStringLiteral("special"));
        const QString path = dir + QLatin1Char('/') + name;
        std::unique_ptr<fzm::test::unblocked_fifo> fifo;
        if (pipe) {
            // Makes the FIFO at the path. readers() is checked at the end and must still be 0.
            fifo = std::make_unique<fzm::test::unblocked_fifo>(path);
            QVERIFY(fifo->made());
        } else {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        }
        auto window = fzm::test::make_main_window();
        // Content in the reference and result docks, so any load that went ahead would show in the
        // snapshot.
        QVERIFY(window->reference_dock()->model()->insert_record(0));
        window->result_dock()->result_model()->set_columns(QJsonArray{"Frequency"});
        window->result_dock()->result_model()->set_values(1, QJsonArray{100});
        const QString before = snapshot(*window);
        auto& recorder = fzm::test::prompt_recorder::instance();

        recorder.answer_file(path);
        if (door == QLatin1String("workspace")) {
            QMetaObject::invokeMethod(window.get(), "open");
        } else if (door.startsWith(QLatin1String("reference"))) {
            QVERIFY(QMetaObject::invokeMethod(window->reference_dock(), "open_table"));
        } else {
            QVERIFY(QMetaObject::invokeMethod(window->result_dock(), "open_table"));
        }
        QCOMPARE(recorder.messages().size(), 1);
        // The expected reason is built through the program's own translation context and filled
        // with the path.
        const QString reason =
            QCoreApplication::translate("fzm::input_file", "%1 is a pipe or a device, not a file.").arg(path);
        QVERIFY2(recorder.last_text().contains(reason), qPrintable(recorder.last_text()));
        QCOMPARE(snapshot(*window), before);
        if (fifo) {
            QCOMPARE(fifo->readers(), 0);
        }
    }

    void tables_of_another_shape_are_dropped_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("title");  // of the owner's box
        QTest::addColumn<QString>("text");   // its text
        QTest::addColumn<QString>("kept");   // the table that refuses the section and keeps its rows
        // A thousand records, five times the 200 elements the case lets a load take.
        const QByteArray many = QByteArray("<record id=\"1\" freq=\"1\"/>").repeated(1000);
        const QString shape = QStringLiteral(
            "The table holds an element <%1> (line 1) that a table does not have. Current data has been "
            "preserved.");
        QTest::newRow("configuration rows wrapped in another element")
            << "<config><table><table>" + many + "</table></table></config>"
            << "Loading table" << shape.arg("table") << "config";
        QTest::newRow("reference rows within a row")
            << "<reference><table><record freq=\"1\">" + many + "</record></table></reference>"
            << "Loading table" << shape.arg("record") << "reference";
        // The result dock puts its own heading line before the shared text.
        QTest::newRow("result rows wrapped in another element")
            << "<result><table><rows>" + QByteArray("<record id=\"1\">[1]</record>").repeated(1000) +
                   "</rows></table></result>"
            << "Result"
            << "Error loading result table\n" + shape.arg("rows") << "result";
    }

    // A table of another shape in a workspace is dropped at its first such tag: nothing behind it is
    // built or counted (here a thousand rows, past the elements the load takes), its owner refuses it and
    // keeps its rows, and the rest of the workspace loads.
    void tables_of_another_shape_are_dropped() {
        QFETCH(QByteArray, section);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, kept);
        const QString path = fzm::test::scratch_dir(QStringLiteral("shapes")) + "/ws.fzm-xq";
        QByteArray content = "<fzm-krel>" + section;
        // When the broken section is not the configuration, the file brings a one-row
        // configuration, so 2 rows against 1 tells which configuration is in the window.
        if (kept != "config") {
            content += "<config><table><record id=\"7\" freq=\"70\"/></table></config>";
        }
        // A source table always comes after the broken section, to show that the load went on past
        // it.
        content += "<source><table><record freq=\"5\" sensitivity=\"1\"/></table></source></fzm-krel>";
        QVERIFY(write_all(path, content));
        auto window = fzm::test::make_main_window();
        QVERIFY(fill_ordinary(*window));
        fzm::xml_file::limits limit;
        limit.max_bytes = main_win::max_workspace_bytes;
        // 200 elements is far fewer than the thousand records, so the row passes only if nothing
        // after the unexpected tag is counted.
        limit.max_elements = 200;
        window->set_workspace_limits(limit);
        const QJsonArray reference = window->reference_dock()->response_model()->records();
        QString error;
        QVERIFY2(window->load_workspace(path, &error), qPrintable(error));
        const auto& messages = fzm::test::prompt_recorder::instance().messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, title);
        QCOMPARE(messages.first().text, text);
        QCOMPARE(window->config_dock()->config_model()->rowCount(), kept == "config" ? 2 : 1);
        // The reference records equal the earlier ones only in the row that breaks the reference
        // table.
        QCOMPARE(window->reference_dock()->response_model()->records() == reference, kept == "reference");
        // The sections the file leaves out are emptied; a refused result table keeps its columns (its rows
        // follow the configuration, which the load replaces).
        QCOMPARE(window->result_dock()->result_model()->columnCount(), kept == "result" ? 2 : 0);
        // The source table after the broken section loaded.
        QCOMPARE(window->reprod_dock()->response_model()->rowCount(), 1);
    }

    void hostile_layouts_are_left_out_data() {
        QTest::addColumn<QByteArray>("root_state");      // Base64 of the window layout; empty: none
        QTest::addColumn<QByteArray>("view_state");      // Base64 of the reference header's layout
        QTest::addColumn<QByteArray>("splitter_state");  // Base64 of the configuration's splitter
        QTest::addColumn<QString>("named");              // the part and its reason, as the box names them
        namespace states = fzm::test::states;
        states::header header;  // the reference table below has three columns
        header.item_count = 0x7FFFFFFF;
        QTest::newRow("a header of 2^31-1 columns")
            << QByteArray() << states::header_state(header).toBase64() << QByteArray()
            << "reference/view (The saved layout has 2147483647 columns, the table 3.)";
        header = {};
        header.sizes = {100, 100};
        QTest::newRow("a header of another table")
            << QByteArray() << states::header_state(header).toBase64() << QByteArray()
            << "reference/view (The saved layout has 2 columns, the table 3.)";
        header = {};
        // A middle column of 2000000000 pixels, against the 1048575 that the reason names.
        header.sizes = {100, 2000000000, 100};
        QTest::newRow("a column two billion pixels wide")
            << QByteArray() << states::header_state(header).toBase64() << QByteArray()
            << "reference/view (The saved layout makes a column 2000000000 pixels wide, more than 1048575.)";
        QByteArray splitter;
        {
            // A splitter state in Qt 5 stream form: the marker 0xff, version 1, then a size list
            // that claims 2^31-1 entries and holds none.
            QDataStream out(&splitter, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_0);
            out << qint32(0xff) << qint32(1) << quint32(0x7FFFFFFF);
        }
        QTest::newRow("a splitter of 2^31-1 panes")
            << QByteArray() << QByteArray() << splitter.toBase64()
            << "config/view (The saved layout has 2147483647 panes, the dock 2.)";
        QTest::newRow("a window of 2^31-1 tool bar lines")
            << states::window_state_with_tool_bars(0x7FFFFFFF, 0).toBase64() << QByteArray() << QByteArray()
            << "state (The saved layout holds more than 256 docks and tool bars.)";
        QTest::newRow("a window reaching past its dock areas")
            << states::window_state_with_docks(9, 0).toBase64() << QByteArray() << QByteArray()
            << "state (The saved layout is damaged.)";
    }

    // A layout the widgets would take as it stands (counts that make them allocate or loop without
    // bound, a column billions of pixels wide, another table's columns) is left out with the reason in
    // Open's box; the tables and every other section load, the window keeps its layout and answers.
    void hostile_layouts_are_left_out() {
        QFETCH(QByteArray, root_state);
        QFETCH(QByteArray, view_state);
        QFETCH(QByteArray, splitter_state);
        QFETCH(QString, named);
        const QString path = fzm::test::scratch_dir(QStringLiteral("hostile_layouts")) + "/ws.fzm-xq";
        // One line of workspace: an optional root state, a configuration with one row and an
        // optional splitter, a three-column reference table with an optional view state, and one
        // result record.
        QByteArray content = "<fzm-krel" +
                             (root_state.isEmpty() ? QByteArray() : " state=\"" + root_state + "\"") +
                             "><config advanced_view=\"0\"><table><record id=\"5\" freq=\"40\"/></table>";
        if (!splitter_state.isEmpty()) {
            content += "<splitter state=\"" + splitter_state + "\"/>";
        }
        content +=
            "</config><reference><table><column text=\"n\"/><record freq=\"80\" sensitivity=\"2\">"
            "<field value=\"x\"/></record></table>";
        if (!view_state.isEmpty()) {
            content += "<view state=\"" + view_state + "\"/>";
        }
        content +=
            "</reference><result><table><column text=\"Note\"/><record id=\"1\">[\"r\"]</record>"
            "</table></result></fzm-krel>";
        QVERIFY(write_all(path, content));
        auto window = fzm::test::make_main_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QHeaderView* header = window->reference_dock()->header();
        // Column 0 is set to 61 pixels before the Open. A header layout that was left out must
        // leave it at 61.
        header->resizeSection(0, 61);
        // The window layout before the Open. It is compared afterwards in the rows whose root
        // state is left out.
        const QByteArray layout = window->saveState(0);
        auto& recorder = fzm::test::prompt_recorder::instance();
        recorder.answer_file(path);
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(window.get(), "open");
        QVERIFY2(timer.elapsed() < 20000, "leaving a layout out must not take as long as restoring it");
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.last_title(), QStringLiteral("Open workspace"));
        // The box text: the heading line, the path, then the part and its reason.
        QCOMPARE(recorder.last_text(), "Parts of the workspace could not be loaded:\n" + path + "\n" + named);
        // The Open still counts as a success, so its path is remembered.
        QCOMPARE(QSettings().value(last_path_key).toString(), path);
        QCOMPARE(window->config_dock()->config_model()->rowCount(), 1);
        QCOMPARE(window->reference_dock()->response_model()->rowCount(), 1);
        QCOMPARE(window->result_dock()->result_model()->records().size(), 1);
        QCOMPARE(header->count(), 3);
        QCOMPARE(header->sectionSize(0), 61);
        if (!root_state.isEmpty()) {
            QCOMPARE(window->saveState(0), layout);
        }
        // The window answers: a command of a dock acts at once.
        QTest::qWait(10);
        QVERIFY(window->isVisible());
        // Adding a row must take effect at once.
        window->reference_dock()->add_record_action()->trigger();
        QCOMPARE(window->reference_dock()->response_model()->rowCount(), 2);
    }

    // A workspace the program saved opens without a word about its layouts, whatever the views showed:
    // every header, splitter and window layout fits what it is restored into.
    void own_layouts_open_without_a_word_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("advanced");
        QTest::newRow("measurement") << 0 << false;
        QTest::newRow("calibration, advanced view") << 1 << true;
        QTest::newRow("impact, advanced view") << 3 << true;
        QTest::newRow("comparison") << 4 << false;
    }

    void own_layouts_open_without_a_word() {
        QFETCH(int, mode);
        QFETCH(bool, advanced);
        const QString path = fzm::test::scratch_dir(QStringLiteral("own_layouts")) + "/ws.fzm-xq";
        {
            auto window = fzm::test::make_main_window();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(fill_ordinary(*window));
            QVERIFY(set_mode(*window, mode));
            // Both configuration docks follow the row's advanced view, so their splitter layouts
            // are saved as the row left them.
            window->config_dock()->advanced_view_action()->setChecked(advanced);
            window->impact_config_dock()->advanced_view_action()->setChecked(advanced);
            // A column width of 140 pixels that the reopened header must keep.
            window->reference_dock()->header()->resizeSection(1, 140);
            QVERIFY(window->save_workspace(path));
        }
        cleanup();
        auto window = fzm::test::make_main_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto& recorder = fzm::test::prompt_recorder::instance();
        // Boxes from the first window's life are cleared, so any box seen comes from this Open.
        recorder.reset();
        recorder.answer_file(path);
        QMetaObject::invokeMethod(window.get(), "open");
        QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.last_text()));
        QCOMPARE(window->reference_dock()->header()->sectionSize(1), 140);
        QCOMPARE(window->config_dock()->advanced_view_action()->isChecked(), advanced);
    }

    // Hardware settings that Open could not apply are named in a box: nothing else would tell of them.
    void open_names_the_hardware_it_left_out() {
        const QString path =
            fzm::test::scratch_dir(QStringLiteral("hardware")) + QStringLiteral("/other.fzm-xq");
        QVERIFY(write_all(path,
                          "<fzm-krel><hw><hardware><device path=\"Gone_G-1\"/></hardware></hw></fzm-krel>"));
        auto window = fzm::test::make_main_window();
        auto& recorder = fzm::test::prompt_recorder::instance();
        recorder.answer_file(path);
        QMetaObject::invokeMethod(window.get(), "open");
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.last_title(), QStringLiteral("Open workspace"));
        // The reason is worded as in the autosave box of autosave_with_a_refused_section_is_kept,
        // but without the hw/hardware prefix.
        QCOMPARE(recorder.last_text(),
                 "Parts of the workspace could not be loaded:\n" + path +
                     "\nSaved devices that are not on this bench were left out: Gone_G-1");
    }

    // While a script runs Open does nothing at all, and Save still writes.
    void open_refused_while_running() {
        const QString dir = fzm::test::scratch_dir(QStringLiteral("running"));
        const QString good = dir + QStringLiteral("/good.fzm-xq");
        const QString saved = dir + QStringLiteral("/saved.fzm-xq");
        QVERIFY(write_all(good, good_file()));
        auto window = fzm::test::make_main_window();
        auto& recorder = fzm::test::prompt_recorder::instance();
        QVERIFY(start_waiting_script(*window));

        recorder.answer_file(good);
        QMetaObject::invokeMethod(window.get(), "open");
        // No dialog is even shown while the script runs.
        QVERIFY(recorder.file_requests().isEmpty());
        QVERIFY(recorder.messages().isEmpty());
        QVERIFY(!QSettings().contains(last_path_key));

        recorder.reset();
        recorder.answer_file(saved);
        // Save still asks for a file and writes it during the run.
        QMetaObject::invokeMethod(window.get(), "save_");
        QCOMPARE(root_of(saved).tagName(), QStringLiteral("fzm-krel"));
        QCOMPARE(QSettings().value(last_path_key).toString(), saved);
        // The run is stopped before the window is destroyed.
        QVERIFY(stop_script(*window));
    }
};

FZM_TEST_MAIN(tst_workspace)
#include "tst_workspace.moc"
