#include "app/main_win.h"
#include "app/process_lock.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/termination_signals.h"
#include "comparison_calibration/dock.h"
#include "reference/dock.h"
#include "reference/model.h"
#include "sdk/core/logger.h"
#include "tests/app/window_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QDomDocument>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSessionManager>
#include <QSettings>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>

#include <csignal>

#include <sys/resource.h>

#include "tests/support/prompt_recorder.h"
#include "tests/support/read_only.h"
#include "tests/support/test_main.h"

using namespace fzm::test;

namespace {

const QString started_line = QStringLiteral("Приложение запущено");
const QString finished_line = QStringLiteral("Приложение завершено");
const QString already_running = QStringLiteral("Программа уже запущена");
const QString autosave_refused = QStringLiteral("Не удалось загрузить автосохранённое рабочее пространство");

int log_count(const QString& tail) {
    int n = 0;
    for (const QString& line : fzm::logger::recent_lines()) {
        n += line.endsWith(tail) ? 1 : 0;
    }
    return n;
}

// What the window showed while it wrote the autosave: for the note that says so, whether the window was
// on screen and the autosave written when the note came and when it went.
class saving_note_watch final : public QObject {
public:
    explicit saving_note_watch(const QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~saving_note_watch() override { qApp->removeEventFilter(this); }

    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("workspace_saving")) {
            seen << state(QStringLiteral("shown"));
            connect(watched, &QObject::destroyed, this, [this] { seen << state(QStringLiteral("gone")); });
        }
        return false;
    }

private:
    QString state(const QString& what) const {
        return what +
               (window_->isVisible() ? QStringLiteral(", window shown") : QStringLiteral(", window gone")) +
               (QFile::exists(autosave_file()) ? QStringLiteral(", saved") : QStringLiteral(", unsaved"));
    }

    const QWidget* window_;
};

// The program itself, started in a configuration folder of the test's own.
class program final {
public:
    explicit program(const QString& home) : home_(home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(environment);
        process_.setProgram(QStringLiteral(FZM_PROGRAM));
    }
    ~program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    static QString folder(const QString& home) { return home + QStringLiteral("/config/Quandor/fzm-xq"); }
    static QString autosave(const QString& home) {
        return folder(home) + QStringLiteral("/workspace.fzm-krel");
    }
    static QString lock(const QString& home) {
        return folder(home) + QLatin1Char('/') + app::single_instance::file_name;
    }
    // How often the program's log says text.
    static int logged(const QString& home, const QString& text) {
        return read_file(folder(home) + QStringLiteral("/logs/fzm.log")).count(text);
    }

    bool start() {
        process_.start();
        return process_.waitForStarted(30000);
    }
    // Only to the program: a process id of 0 would signal the whole process group, the test among it.
    void send(int signal_number) const {
        if (const auto pid = static_cast<pid_t>(process_.processId()); pid > 0) {
            ::kill(pid, signal_number);
        }
    }
    bool finished(int timeout_ms = 60000) { return process_.waitForFinished(timeout_ms); }
    QString error_output() {
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_;
    }
    QProcess& process() { return process_; }

private:
    QString home_;
    QProcess process_;
    QString errors_;
};

// The window as the program sets it up: shown, and closed by each way the program ends.
std::unique_ptr<main_win> shown_window(app::termination_signals& termination) {
    auto window = make_main_window();
    app::close_on_end_requests(*window, termination);
    window->show();
    return window;
}

// A workspace whose comparison profile carries a serial number that the next autosave must carry too.
void write_marked_autosave(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArrayLiteral(
        "<fzm-krel version=\"0.9.0\"><config><table/></config><comparison_calibration version=\"1\">"
        "<profile>{\"serial_number\":\"SN-4711\"}</profile></comparison_calibration></fzm-krel>"));
}

// A workspace whose reference table of 50,001 rows keeps its load going for a while, and whose
// comparison profile tells it from any other.
void write_long_workspace(const QString& path) {
    QByteArray rows;
    for (int r = 0; r <= 50000; ++r) {
        rows += "<record freq=\"" + QByteArray::number(r + 1) + "\" sensitivity=\"1\"/>";
    }
    write_file(QFileInfo(path).absolutePath(), QFileInfo(path).fileName(),
               QString::fromLatin1("<fzm-krel version=\"0.9.0\"><osc window_ms=\"250\"/><reference><table>" +
                                   rows +
                                   "</table></reference><config><table/></config>"
                                   "<comparison_calibration version=\"1\"><profile>"
                                   "{\"serial_number\":\"SN-0815\"}</profile></comparison_calibration>"
                                   "</fzm-krel>"));
}

bool is_workspace_with_marker(const QString& path) {
    QDomDocument document;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && document.setContent(&file) &&
           document.documentElement().tagName() == QLatin1String("fzm-krel") &&
           document.documentElement()
               .firstChildElement(QStringLiteral("comparison_calibration"))
               .text()
               .contains(QStringLiteral("SN-4711"));
}

}  // namespace

// Ending the program: each way out writes the autosave once, while the window still shows that it is
// saving; only one program runs per configuration folder.
class tst_shutdown final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { install_russian(); }

    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
    }

    void each_way_out_saves_once_on_screen_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("window closed") << QStringLiteral("close");
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
        QTest::newRow("SIGINT") << QStringLiteral("SIGINT");
        QTest::newRow("event loop ended") << QStringLiteral("exit");
    }

    // The window stays on screen with its saving note until the autosave is written; the window's end
    // afterwards writes nothing again.
    void each_way_out_saves_once_on_screen() {
        QFETCH(QString, way);
        auto termination = std::make_unique<app::termination_signals>();
        auto window = shown_window(*termination);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!QFile::exists(autosave_file()));
        const int finished_before = log_count(finished_line);

        saving_note_watch watch(window.get());
        if (way == QLatin1String("close")) {
            window->close();
        } else if (way == QLatin1String("exit")) {
            // Unlike quit, which closes the windows first, exit only ends the loop.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        } else {
            std::raise(way == QLatin1String("SIGTERM") ? SIGTERM : SIGINT);
            QTRY_VERIFY(window->is_shut_down());
        }
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(watch.seen, (QStringList{"shown, window shown, unsaved", "gone, window shown, saved"}));
        QCOMPARE(log_count(finished_line), finished_before + 1);

        QVERIFY(QFile::remove(autosave_file()));
        window.reset();
        QVERIFY(!QFile::exists(autosave_file()));
        QCOMPARE(log_count(finished_line), finished_before + 1);
    }

    void failed_autosave_is_never_silent_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("kept open, then saved") << QStringLiteral("keep");
        QTest::newRow("closed without it") << QStringLiteral("discard");
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
    }

    // A termination signal while a box of Open waits (a table of the file refused) ends the program only
    // once the load has ended: the autosave holds the opened workspace whole, not part of it over the
    // session before.
    void signal_during_a_box_of_open_waits_for_the_load() {
        write_marked_autosave(autosave_file());
        const QString path = scratch_dir(QStringLiteral("open box")) + QStringLiteral("/opened.fzm-xq");
        write_long_workspace(path);
        auto termination = std::make_unique<app::termination_signals>();
        auto window = shown_window(*termination);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(
            window->comparison_dock()->stored_profile().value(QStringLiteral("serial_number")).toString(),
            QStringLiteral("SN-4711"));

        const auto restore = qScopeGuard([] { prompt_recorder::install_default(); });
        QStringList boxes;
        fzm::gui::prompt::set_message_handler([&boxes](const fzm::gui::prompt::message& box) {
            boxes << box.title;
            if (boxes.size() == 1) {
                std::raise(SIGTERM);
                QTest::qWait(300);  // the box's own event loop, which serves the signal
            }
            return QMessageBox::Ok;
        });
        prompt_recorder::instance().answer_file(path);
        QMetaObject::invokeMethod(window.get(), "open");
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(boxes, QStringList{QStringLiteral("Загрузка таблицы")});
        const QString saved = read_file(autosave_file());
        QVERIFY(saved.contains(QStringLiteral("SN-0815")));
        QVERIFY(!saved.contains(QStringLiteral("SN-4711")));
        QVERIFY(saved.contains(QStringLiteral("window_ms=\"250\"")));
    }

    // An autosave that cannot be written (a folder stands where it goes) would take the session with the
    // window: the operator is asked, No being the default, and No keeps the window so that the session
    // can still be saved, its comparison monitor still going. A signal cannot wait for an answer: the
    // program ends and the log keeps why.
    void failed_autosave_is_never_silent() {
        QFETCH(QString, way);
        auto termination = std::make_unique<app::termination_signals>();
        auto window = shown_window(*termination);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        options(*window)->set_mode(4);
        QVERIFY(window->comparison_dock()->monitoring());
        const auto unblock = qScopeGuard([] { QDir(autosave_file()).removeRecursively(); });
        QVERIFY(QDir().mkpath(autosave_file() + QStringLiteral("/in the way")));
        const int finished_before = log_count(finished_line);
        const auto failures_logged = [] {
            return fzm::logger::recent_lines()
                .filter(QStringLiteral("Cannot write the autosave workspace: ") + autosave_file())
                .size();
        };
        const qsizetype failures_before = failures_logged();
        auto& prompts = prompt_recorder::instance();

        if (way == QLatin1String("SIGTERM")) {
            std::raise(SIGTERM);
            QTRY_VERIFY(!window->isVisible());
            QVERIFY(prompts.messages().isEmpty());
        } else {
            prompts.answer_message(way == QLatin1String("keep") ? QMessageBox::No : QMessageBox::Yes);
            window->close();
            QCOMPARE(prompts.messages().size(), 1);
            const auto& asked = prompts.messages().first();
            QVERIFY2(asked.text.startsWith(QStringLiteral("Не удалось сохранить рабочее пространство:\n") +
                                           autosave_file() + QLatin1Char('\n')),
                     qPrintable(asked.text));
            QCOMPARE(asked.default_button, QMessageBox::No);
            if (way == QLatin1String("keep")) {
                QVERIFY(window->isVisible());
                QVERIFY(!window->is_shut_down());
                QVERIFY(window->comparison_dock()->monitoring());
                QCOMPARE(log_count(finished_line), finished_before);
                // Space freed: the next close writes the session.
                QVERIFY(QDir(autosave_file()).removeRecursively());
                window->close();
                QCOMPARE(prompts.messages().size(), 1);
                QVERIFY(QFileInfo(autosave_file()).isFile());
            }
            QVERIFY(!window->isVisible());
        }
        QCOMPARE(log_count(finished_line), finished_before + 1);
        QCOMPARE(failures_logged(), failures_before + 1);
        window.reset();
        QCOMPARE(log_count(finished_line), finished_before + 1);
    }

    // A unit typed but not confirmed is applied as the end moves the focus; its refusal cannot wait for
    // an answer nobody gives: it is logged, and the autosave is written. The close button still asks.
    void refusal_while_ending_unattended_is_logged() {
        auto termination = std::make_unique<app::termination_signals>();
        auto window = shown_window(*termination);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->settings_dock()->show();
        window->settings_dock()->findChild<QTabWidget*>()->setCurrentIndex(2);
        QComboBox* field = nullptr;
        QTRY_VERIFY([&] {
            for (auto* c : window->settings_dock()->findChildren<QComboBox*>()) {
                if (c->isVisible() && c->isEditable()) {
                    field = c;
                    return true;
                }
            }
            return false;
        }());
        field->lineEdit()->setFocus();
        QTRY_VERIFY(field->lineEdit()->hasFocus());
        QTest::keySequence(field->lineEdit(), QKeySequence(QKeySequence::SelectAll));
        QTest::keyClicks(field->lineEdit(), QStringLiteral("xyz"));
        const QString refusal = QString::fromUtf8("Невозможно пересчитать эти единицы");
        const qsizetype logged_before = fzm::logger::recent_lines().filter(refusal).size();

        std::raise(SIGTERM);
        QTRY_VERIFY(!window->isVisible());
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(fzm::logger::recent_lines().filter(refusal).size(), logged_before + 1);
        QVERIFY(QFileInfo(autosave_file()).isFile());

        // Boxes are shown again once the end is over.
        fzm::gui::prompt::warning(nullptr, QStringLiteral("t"), QStringLiteral("shown"));
        QCOMPARE(prompt_recorder::instance().last_text(), QStringLiteral("shown"));
    }

    // A termination signal ends the program in order: the workspace it loaded is written back and the
    // log says it finished.
    void signals_end_the_program_in_order_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signals_end_the_program_in_order() {
        QFETCH(int, signal_number);
        const QString home = scratch_dir(QStringLiteral("signals"));
        write_marked_autosave(program::autosave(home));
        program running(home);
        QVERIFY(running.start());
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, started_line) == 1, 60000);
        QVERIFY(QFile::remove(program::autosave(home)));

        running.send(signal_number);
        QVERIFY(running.finished());
        QCOMPARE(running.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.process().exitCode(), 0);
        QVERIFY(is_workspace_with_marker(program::autosave(home)));
        QCOMPARE(program::logged(home, finished_line), 1);
        QVERIFY(!QFile::exists(program::lock(home)));
    }

    // A file size limit too small for the autosave makes its write fail as on a full disk: the program
    // ends in order, saying why, and the old autosave stays, instead of being killed by SIGXFSZ.
    void file_size_limit_does_not_kill_the_program() {
        const QString home = scratch_dir(QStringLiteral("file size limit"));
        write_marked_autosave(program::autosave(home));
        const QString old = read_file(program::autosave(home));
        program running(home);
        running.process().setChildProcessModifier([] {
            // The program's own handling is checked, not one inherited from the test.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        QVERIFY(running.start());
        QTRY_VERIFY_WITH_TIMEOUT(
            program::logged(home, started_line) == 1 || running.process().state() == QProcess::NotRunning,
            60000);
        QCOMPARE(running.process().state(), QProcess::Running);

        running.send(SIGTERM);
        QVERIFY(running.finished());
        QCOMPARE(running.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.process().exitCode(), 0);
        QCOMPARE(program::logged(home, QStringLiteral("Cannot write the autosave workspace: ") +
                                           program::autosave(home) + QStringLiteral(": ")),
                 1);
        QCOMPARE(program::logged(home, finished_line), 1);
        QCOMPARE(read_file(program::autosave(home)), old);
    }

    // A second start while the program runs says so and leaves the autosave alone; the first one's
    // session is what the autosave holds in the end.
    void second_copy_refuses_and_touches_nothing() {
        const QString home = scratch_dir(QStringLiteral("second"));
        write_marked_autosave(program::autosave(home));
        program first(home);
        QVERIFY(first.start());
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, started_line) == 1, 60000);
        QVERIFY(QFile::remove(program::autosave(home)));

        program second(home);
        QVERIFY(second.start());
        QTRY_VERIFY_WITH_TIMEOUT(second.error_output().contains(already_running), 60000);
        // Its box is up; the logout that ends it leaves nothing behind either.
        second.send(SIGTERM);
        QVERIFY(second.finished());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 1);
        QCOMPARE(program::logged(home, started_line), 1);
        QVERIFY(!QFile::exists(program::autosave(home)));

        first.send(SIGTERM);
        QVERIFY(first.finished());
        QVERIFY(is_workspace_with_marker(program::autosave(home)));
    }

    // A start waits for a copy that is still closing instead of refusing at once.
    void start_waits_for_a_closing_copy() {
        const QString home = scratch_dir(QStringLiteral("closing"));
        QDir().mkpath(program::folder(home));
        app::process_lock closing(program::lock(home));
        QVERIFY(closing.try_lock() == app::process_lock::outcome::locked);
        program next(home);
        QVERIFY(next.start());
        QTest::qWait(500);
        closing.unlock();
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, started_line) == 1, 60000);
        QVERIFY(!next.error_output().contains(already_running));
        next.send(SIGTERM);
        QVERIFY(next.finished());
        QCOMPARE(next.process().exitCode(), 0);
    }

    // The lock of a copy that was killed does not keep the program from starting.
    void lock_of_a_killed_copy_is_taken_over() {
        const QString home = scratch_dir(QStringLiteral("killed"));
        program killed(home);
        QVERIFY(killed.start());
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, started_line) == 1, 60000);
        killed.send(SIGKILL);
        QVERIFY(killed.finished());
        QVERIFY(QFile::exists(program::lock(home)));

        program next(home);
        QVERIFY(next.start());
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, started_line) == 2, 60000);
        next.send(SIGTERM);
        QVERIFY(next.finished());
        QCOMPARE(next.process().exitCode(), 0);
        QVERIFY(!next.error_output().contains(already_running));
    }

    void left_lock_never_blocks_a_start_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("read_only");
        const QByteArray another_host("999999\nfzm-xq\nanother-host\n");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("another host") << another_host << QString();
        QTest::newRow("a process gone, this host") << QByteArray("gone") << QString();
        QTest::newRow("read-only folder") << QByteArray() << QStringLiteral("folder");
        QTest::newRow("read-only file") << another_host << QStringLiteral("file");
    }

    // A lock file that a copy no longer running left behind (a power cut just after a start, a home folder
    // shared by two hosts, a folder since made read-only) never blocks a start: the program comes up at
    // once, without the box, and holds the lock itself until it ends.
    void left_lock_never_blocks_a_start() {
        QFETCH(QByteArray, content);
        QFETCH(QString, read_only);
        const QString home = scratch_dir(QStringLiteral("left lock"));
        QVERIFY(QDir().mkpath(program::folder(home) + QStringLiteral("/logs")));
        if (content == "gone") {
            QProcess gone;
            gone.start(QStringLiteral("/bin/true"));
            QVERIFY(gone.waitForStarted());
            content = QByteArray::number(gone.processId()) + "\nfzm-xq\n" +
                      QSysInfo::machineHostName().toUtf8() + '\n';
            QVERIFY(gone.waitForFinished());
        }
        write_file(program::folder(home), app::single_instance::file_name, QString::fromUtf8(content));
        std::unique_ptr<fzm::test::read_only> closed;
        if (!read_only.isEmpty()) {
            closed = std::make_unique<fzm::test::read_only>(
                read_only == QLatin1String("folder") ? program::folder(home) : program::lock(home));
            if (!closed->made()) {
                QSKIP("Nothing can be made read-only here");
            }
        }

        program next(home);
        QVERIFY(next.start());
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, started_line) == 1 ||
                                     next.process().state() == QProcess::NotRunning ||
                                     next.error_output().contains(already_running),
                                 60000);
        QVERIFY(!next.error_output().contains(already_running));
        QCOMPARE(next.process().state(), QProcess::Running);
        QVERIFY(!next.error_output().contains(already_running));
        // It keeps a second copy out.
        app::process_lock second(program::lock(home));
        QVERIFY(second.try_lock() == app::process_lock::outcome::held_elsewhere);
        if (read_only != QLatin1String("file")) {
            QVERIFY(read_file(program::lock(home))
                        .startsWith(QString::number(next.process().processId()) + QLatin1Char('\n')));
        }

        next.send(SIGTERM);
        QVERIFY(next.finished());
        QCOMPARE(next.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.process().exitCode(), 0);
        QCOMPARE(program::logged(home, finished_line), 1);
        QCOMPARE(QFile::exists(program::lock(home)), !read_only.isEmpty());
    }

    // A read-only folder with no lock file in it cannot take one: the program starts all the same,
    // unguarded, and its log says why.
    void read_only_folder_without_a_lock_starts_unguarded() {
        const QString home = scratch_dir(QStringLiteral("unguarded"));
        QVERIFY(QDir().mkpath(program::folder(home) + QStringLiteral("/logs")));
        const fzm::test::read_only closed(program::folder(home));
        if (!closed.made()) {
            QSKIP("Nothing can be made read-only here");
        }
        program running(home);
        QVERIFY(running.start());
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, started_line) == 1 ||
                                     running.process().state() == QProcess::NotRunning ||
                                     running.error_output().contains(already_running),
                                 60000);
        QVERIFY(!running.error_output().contains(already_running));
        QCOMPARE(running.process().state(), QProcess::Running);
        QCOMPARE(
            program::logged(home, QStringLiteral("Cannot lock the configuration folder, a second copy of "
                                                 "the program is not kept out: ") +
                                      program::lock(home) + QStringLiteral(": ")),
            1);
        QVERIFY(!running.error_output().contains(already_running));
        running.send(SIGTERM);
        QVERIFY(running.finished());
        QCOMPARE(running.process().exitCode(), 0);
        QCOMPARE(program::logged(home, finished_line), 1);
    }

    void session_save_request_keeps_the_program_going_data() {
        QTest::addColumn<bool>("comparison");
        QTest::addColumn<QString>("script_key");
        QTest::newRow("script run") << false << QStringLiteral("options/current_script");
        QTest::newRow("comparison monitor") << true << QStringLiteral("options/current_comparison_script");
    }

    // A session manager asks the program to save its data at a checkpoint, or at a logout that another
    // program may still cancel: the session (the autosave and the chosen script of the mode) is written
    // and nothing ends, neither the window nor a run nor the live monitor. The end of the session, when
    // it comes, writes it again.
    void session_save_request_keeps_the_program_going() {
        QFETCH(bool, comparison);
        QFETCH(QString, script_key);
        auto* manager = qApp->findChild<QSessionManager*>();
        QVERIFY(manager);
        const QString folder = scratch_dir(QStringLiteral("session"));
        const QString waiting = write_file(folder, QStringLiteral("wait.js"),
                                           QStringLiteral("fzm.set_timeout(60000, function () {});"));
        auto termination = std::make_unique<app::termination_signals>();
        auto window = shown_window(*termination);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* reference = window->reference_dock()->response_model();
        reference->insert_record(-1);
        QVERIFY(reference->setData(reference->index(0, 0), 87.5));
        use_scripts_folder(*window, folder);
        if (comparison) {
            options(*window)->set_mode(4);
            QVERIFY(window->comparison_dock()->monitoring());
            QVERIFY(choose(*window, waiting));
        } else {
            QVERIFY(choose(*window, waiting));
            window->run_action()->trigger();
            QVERIFY(window->running());
        }
        const int finished_before = log_count(finished_line);
        QVERIFY(!QFile::exists(autosave_file()));
        QVERIFY(QSettings().value(script_key).toString() != waiting);

        emit qApp->commitDataRequest(*manager);
        QCOMPARE(QSettings().value(script_key).toString(), waiting);
        QTest::qWait(200);
        QVERIFY(window->isVisible());
        QVERIFY(!window->is_shut_down());
        QCOMPARE(window->running(), !comparison);
        QCOMPARE(window->script_engine()->running(), !comparison);
        QCOMPARE(window->comparison_dock()->monitoring(), comparison);
        QCOMPARE(log_count(finished_line), finished_before);
        QDomDocument saved;
        QVERIFY(saved.setContent(read_file(autosave_file())));
        const QDomElement record = saved.documentElement()
                                       .firstChildElement(QStringLiteral("reference"))
                                       .firstChildElement(QStringLiteral("table"))
                                       .firstChildElement(QStringLiteral("record"));
        QVERIFY2(record.attribute(QStringLiteral("freq")) == QLatin1String("87.5"),
                 qPrintable(read_file(autosave_file())));

        QVERIFY(QFile::remove(autosave_file()));
        window->close_unattended();
        QVERIFY(!window->isVisible());
        QVERIFY(QFileInfo(autosave_file()).isFile());
        QCOMPARE(log_count(finished_line), finished_before + 1);
    }

    // A save request while a box of Open waits (half the opened workspace restored) writes nothing then:
    // the autosave would mix the opened workspace with the session before. One after the load writes the
    // opened workspace whole.
    void session_save_request_during_a_load_writes_nothing_half_done() {
        auto* manager = qApp->findChild<QSessionManager*>();
        QVERIFY(manager);
        write_marked_autosave(autosave_file());
        const QString before = read_file(autosave_file());
        const QString path = scratch_dir(QStringLiteral("session load")) + QStringLiteral("/opened.fzm-xq");
        write_long_workspace(path);
        auto termination = std::make_unique<app::termination_signals>();
        auto window = shown_window(*termination);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        const auto restore = qScopeGuard([] { prompt_recorder::install_default(); });
        QStringList during;
        fzm::gui::prompt::set_message_handler([&during, manager](const fzm::gui::prompt::message& box) {
            emit qApp->commitDataRequest(*manager);
            during << box.title << read_file(autosave_file());
            return QMessageBox::Ok;
        });
        prompt_recorder::instance().answer_file(path);
        QMetaObject::invokeMethod(window.get(), "open");
        QCOMPARE(during, (QStringList{QStringLiteral("Загрузка таблицы"), before}));
        QVERIFY(window->isVisible());

        emit qApp->commitDataRequest(*manager);
        const QString saved = read_file(autosave_file());
        QVERIFY(saved.contains(QStringLiteral("SN-0815")));
        QVERIFY(saved.contains(QStringLiteral("window_ms=\"250\"")));
        QVERIFY(window->isVisible());
    }

    // A termination signal while the start waits on the box about an autosave it could not load ends the
    // program in order too: the box goes, the refused file stays kept aside and the session is written.
    void signal_during_the_start_box_ends_the_program() {
        const QString home = scratch_dir(QStringLiteral("start box"));
        QDir().mkpath(program::folder(home));
        write_file(program::folder(home), QStringLiteral("workspace.fzm-krel"),
                   QStringLiteral("<fzm-krel><broken"));
        program running(home);
        QVERIFY(running.start());
        QTRY_VERIFY_WITH_TIMEOUT(program::logged(home, autosave_refused) == 1, 60000);

        running.send(SIGTERM);
        QVERIFY(running.finished(30000));
        QCOMPARE(running.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.process().exitCode(), 0);
        QCOMPARE(program::logged(home, finished_line), 1);
        QDomDocument written;
        QVERIFY(written.setContent(read_file(program::autosave(home))));
        QCOMPARE(written.documentElement().tagName(), QStringLiteral("fzm-krel"));
        const QStringList kept =
            QDir(program::folder(home)).entryList({QStringLiteral("workspace-refused-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(read_file(program::folder(home) + QLatin1Char('/') + kept.first()),
                 QStringLiteral("<fzm-krel><broken"));
        QVERIFY(!QFile::exists(program::lock(home)));
    }
};

FZM_TEST_MAIN(tst_shutdown)
#include "tst_shutdown.moc"
