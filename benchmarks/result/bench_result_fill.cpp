#include "app/main_win.h"
#include "app/scripts_options_widget.h"
#include "benchmarks/support/process_run.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/logger.h"
#include "sdk/gui/prompt.h"
#include "settings/dock.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>
#include <QTableView>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// Times filling the result table row by row, the way a run files its results, beside opening a result
// file of the same rows through the result dock's Open. Every case runs in a process of its own on a
// fresh main window on screen, so the dock's view takes each row as at the bench and no case inherits
// another's heap:
//   open     the dock's Open of the file the dock's Save wrote;
//   fill     set_values from the program's side, as the comparison dock files its rows;
//   run      Run of a script whose loop files the rows through fzm.xq.result (the run guard's time limit
//            switched off, so the figure is the whole loop whatever it takes).
// Ids ascend, as the rows of a run do; rows hold eight values: numbers, a text, a flag and a null.
//
//   bench_result_fill [--rows N] [--runs R] [--dir FOLDER]
//   bench_result_fill --case open|fill|run [--rows N] [--dir FOLDER]   one case; prints its seconds
namespace {

QJsonArray row_values(int i) {
    return QJsonArray{
        i,          100 + i % 1000, i * 0.001, std::sqrt(double(i)), -i, QStringLiteral("row %1").arg(i),
        i % 2 == 0, QJsonValue()};
}

const QJsonArray labels{"Frequency, Hz", "A", "B", "C", "D", "Note", "Flag", "Empty"};

const char* const script = R"(
var r = fzm.xq.result;
r.columns = ["Frequency, Hz", "A", "B", "C", "D", "Note", "Flag", "Empty"];
for (var i = 0; i < %1; ++i)
    r.set_values(i, [i, 100 + i % 1000, i * 0.001, Math.sqrt(i), -i, "row " + i, i % 2 == 0, null]);
fzm.stop();
)";

double seconds(const char* what, const std::function<bool()>& work) {
    QElapsedTimer clock;
    clock.start();
    const bool ok = work();
    const double s = double(clock.nsecsElapsed()) / 1e9;
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what);
        for (const QString& line : fzm::logger::recent_lines().mid(
                 std::max<qsizetype>(0, fzm::logger::recent_lines().size() - 5))) {
            std::fprintf(stderr, "  %s\n", qPrintable(line));
        }
        std::_Exit(1);
    }
    return s;
}

void answer_files_with(const QString& path) {
    fzm::gui::prompt::set_file_handler([path](const fzm::gui::prompt::file_request&) {
        return fzm::gui::prompt::file_answer{path, QStringLiteral("Result files (*.fzm-xq-result)")};
    });
}

// A main window on screen with the scripts folder in place and the run guard's time limit off.
std::unique_ptr<main_win> shown_window(const QString& scripts) {
    auto window = std::make_unique<main_win>();
    window->settings_dock()->set_settle_ms(20);
    QSettings settings;
    settings.setValue(QStringLiteral("options/script/path"), scripts);
    settings.setValue(QStringLiteral("options/script/time_limit_s"), 0);
    window->scripts_page()->restore(&settings);
    window->scripts_page()->apply();
    window->show();
    window->result_dock()->show();
    QCoreApplication::processEvents();
    return window;
}

// One case in this process; the file and the script are in folder already.
int run_case(const QString& which, int rows, const QString& folder) {
    const QString scripts = folder + QStringLiteral("/scripts");
    const QString path = folder + QStringLiteral("/rows.fzm-xq-result");
    auto window = shown_window(scripts);
    result::model* m = window->result_dock()->result_model();
    double s = -1;
    if (which == QLatin1String("make")) {
        m->set_columns(labels);
        for (int i = 0; i < rows; ++i) {
            m->set_values(i, row_values(i));
        }
        answer_files_with(path);
        window->result_dock()->save_action()->trigger();
        s = 0;
    } else if (which == QLatin1String("open")) {
        answer_files_with(path);
        s = seconds("open", [&] {
            window->result_dock()->open_action()->trigger();
            return m->rowCount() == rows;
        });
    } else if (which == QLatin1String("fill")) {
        m->set_columns(labels);
        s = seconds("fill", [&] {
            for (int i = 0; i < rows; ++i) {
                m->set_values(i, row_values(i));
            }
            return m->rowCount() == rows;
        });
    } else if (which == QLatin1String("run")) {
        const int index = window->script_chooser()->findData(scripts + QStringLiteral("/fill.js"));
        if (index < 0) {
            std::fprintf(stderr, "the script is not in the chooser\n");
            return 1;
        }
        window->script_chooser()->setCurrentIndex(index);
        s = seconds("run", [&] {
            window->run_action()->trigger();
            while (window->running()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            }
            return m->rowCount() == rows;
        });
    }
    std::printf("%.6f\n", s);
    std::fflush(stdout);
    std::_Exit(s < 0 ? 1 : 0);  // no autosave of the filled table on the way out
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int rows = 200000;
    int runs = 3;
    QString folder = QDir::tempPath() + QStringLiteral("/bench_result_fill");
    QString which;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--rows") {
            rows = QByteArray(argv[i + 1]).toInt();
        } else if (a == "--runs") {
            runs = QByteArray(argv[i + 1]).toInt();
        } else if (a == "--dir") {
            folder = QString::fromLocal8Bit(argv[i + 1]);
        } else if (a == "--case") {
            which = QString::fromLatin1(argv[i + 1]);
        }
    }
    // Settings, autosave and logs of the windows stay in the bench's own folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/data")));
    if (!which.isEmpty()) {
        QApplication app(argc, argv);
        fzm::gui::prompt::set_message_handler([](const fzm::gui::prompt::message& m) {
            std::fprintf(stderr, "box: %s: %s\n", qPrintable(m.title), qPrintable(m.text));
            return QMessageBox::Ok;
        });
        return run_case(which, rows, folder);
    }

    QDir().mkpath(folder + QStringLiteral("/scripts"));
    {
        QFile file(folder + QStringLiteral("/scripts/fill.js"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 1;
        }
        file.write(QString::fromLatin1(script).arg(rows).toUtf8());
    }
    const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    const auto one = [&](const char* which_case) {
        const fzm::bench::process_sample sample = fzm::bench::run_process(
            {self, "--case", which_case, "--rows", std::to_string(rows), "--dir", folder.toStdString()});
        if (!sample.ok) {
            std::fprintf(stderr, "case %s failed\n", which_case);
            std::exit(1);
        }
        return std::stod(sample.output);
    };
    one("make");
    const QString path = folder + QStringLiteral("/rows.fzm-xq-result");
    std::printf("%d rows of 8 values, file %.1f MB; median of %d runs, each case a process of its own\n",
                rows, double(QFileInfo(path).size()) / 1e6, runs);
    std::vector<double> opened;
    std::vector<double> filled;
    std::vector<double> run;
    for (int k = 0; k < runs; ++k) {
        opened.push_back(one("open"));
        filled.push_back(one("fill"));
        run.push_back(one("run"));
    }
    const double o = fzm::bench::median(opened, -1);
    const double f = fzm::bench::median(filled, -1);
    const double r = fzm::bench::median(run, -1);
    std::printf("  open the file        %7.2f s\n", o);
    std::printf("  set_values           %7.2f s   %.2fx the open\n", f, f / o);
    std::printf("  a script's run       %7.2f s   %.2fx the open\n", r, r / o);
    QFile::remove(path);
    return 0;
}
