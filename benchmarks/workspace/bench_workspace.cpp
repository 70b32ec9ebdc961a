#include "app/main_win.h"
#include "benchmarks/support/impact_series.h"
#include "benchmarks/support/process_run.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/gui/prompt.h"
#include "settings/dock.h"
#include "settings/options_view.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// Times a workspace load and save the way the operator pays for them (the main window's Open and Save,
// the file opened and written included), each beside Qt's own path on the same bytes: QDomDocument for
// the tree and QJsonDocument for the impact captures. A load's peak memory is measured in a process of
// its own per case. The many-capture workspaces are made once by the real impact scenario and method in
// demonstration on the simulated bench (with --real, outside demonstration on the simulated P307 and
// acquisition unit), with the default script limits, then saved by the window; they are kept in the
// data folder, and the making prints its peak and what it held per shot.
//
//   bench_workspace [--dir FOLDER] [--runs N] [--captures 150,500] [--real]
//   bench_workspace --make FILE N [--real]  make one workspace of N shots (0: a fresh start)
//   bench_workspace --peak load|qt FILE  one load in this process; prints the peak growth in KiB
//   bench_workspace --peak save FILE     a load, then a save: the save's peak growth over the loaded state
//
// Profiles: valgrind --tool=callgrind --toggle-collect='main_win::load_workspace*' (or save_workspace*,
// or *qt_load* with --peak qt) bench_workspace --peak load FILE for the instruction counts of one load,
// heaptrack or valgrind --tool=massif on the same command for the memory.
namespace {

double median(const std::vector<double>& values) {
    return fzm::bench::median(values, -1);
}

double seconds(const std::function<bool()>& work) {
    QElapsedTimer clock;
    clock.start();
    if (!work()) {
        std::fprintf(stderr, "a timed step failed\n");
        std::_Exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// The process's peak resident size. getrusage's ru_maxrss survives exec (a child started by a large
// parent begins at the parent's peak), so the kernel's high-water mark of this image is read instead,
// with ru_maxrss as the fallback.
long peak_kib() {
    const long peak = fzm::bench::status_kib("VmHWM:");
    if (peak >= 0) {
        return peak;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void quiet_prompts() {
    fzm::gui::prompt::set_message_handler([](const fzm::gui::prompt::message& m) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(m.title), qPrintable(m.text));
        return QMessageBox::Ok;
    });
}

// The workspace of a series of shots: an impact series run by the window (in demonstration on the
// ordinary clock, or in real mode on the simulated bench's clock advanced by hand), with the default
// script limits, then saved by the window. Prints what the making held per shot.
int make(const QString& path, int shots, bool real) {
    if (real) {
        fzm::sim::clock::set_manual(true);
    }
    auto window = std::make_unique<main_win>();
    window->settings_dock()->set_settle_ms(20);
    if (shots > 0) {
        if (!fzm::bench::prepare_impact_series(*window, shots, !real)) {
            std::fprintf(stderr, "the impact series could not be prepared\n");
            return 1;
        }
        fzm::bench::settle_events();
        const double before = fzm::bench::resident_mb();
        QElapsedTimer clock;
        clock.start();
        const int rows = fzm::bench::run_impact_series(*window, !real);
        const qsizetype stored = window->p307_dock()->captures().size();
        const double held = fzm::bench::resident_mb() - before;
        std::fprintf(stderr, "%lld %s shots in %.1f s; peak %.0f MB, %.2f MB held per shot\n",
                     static_cast<long long>(stored), real ? "real" : "demonstration",
                     double(clock.elapsed()) / 1000.0, fzm::bench::peak_resident_mb(),
                     held / double(std::max<qsizetype>(1, stored)));
        if (rows != shots || stored != shots) {
            std::fprintf(stderr, "the series stopped: %s\n", qPrintable(window->p307_dock()->status_text()));
            return 1;
        }
    }
    QString error;
    if (!window->save_workspace(path, &error)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    std::_Exit(0);  // the window's own exit would write an autosave of it
}

// Qt's own reading of a workspace: the file read whole, the tree built, the captures parsed once.
struct qt_workspace {
    QDomDocument document;
    QDomText captures_text;
    QJsonArray captures;
};

bool qt_load(const QString& path, qt_workspace& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QDomDocument document;
    if (!document.setContent(file.readAll())) {
        return false;
    }
    out.document = document;
    const QDomElement list = document.documentElement()
                                 .firstChildElement(QStringLiteral("impact"))
                                 .firstChildElement(QStringLiteral("p307"))
                                 .firstChildElement(QStringLiteral("captures"));
    out.captures_text = list.firstChild().toText();
    if (list.isNull()) {
        return true;
    }
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(list.text().toUtf8(), &error);
    out.captures = json.array();
    return error.error == QJsonParseError::NoError && json.isArray();
}

// Qt's own writing of the same data: the captures to JSON text, the tree to bytes, the file written.
bool qt_save_dom(qt_workspace& in, const QString& path) {
    if (!in.captures_text.isNull()) {
        in.captures_text.setData(
            QString::fromUtf8(QJsonDocument(in.captures).toJson(QJsonDocument::Compact)));
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(in.document.toByteArray(0)) >= 0 && file.commit();
}

void stream_node(QXmlStreamWriter& writer, const QDomNode& node) {
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            const QDomElement element = child.toElement();
            writer.writeStartElement(element.tagName());
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr attribute = attributes.item(i).toAttr();
                writer.writeAttribute(attribute.name(), attribute.value());
            }
            stream_node(writer, child);
            writer.writeEndElement();
        } else if (child.isText()) {
            writer.writeCharacters(child.toText().data());
        }
    }
}

bool qt_save_stream(qt_workspace& in, const QString& path) {
    if (!in.captures_text.isNull()) {
        in.captures_text.setData(
            QString::fromUtf8(QJsonDocument(in.captures).toJson(QJsonDocument::Compact)));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(0);
    stream_node(writer, in.document);
    writer.writeEndDocument();
    return !writer.hasError() && file.commit();
}

int peak(const QString& how, const QString& path) {
    if (how == QLatin1String("qt")) {
        const long before = peak_kib();
        qt_workspace workspace;
        if (!qt_load(path, workspace)) {
            return 1;
        }
        std::printf("%ld\n", peak_kib() - before);
        std::fflush(stdout);
        std::_Exit(0);
    }
    auto window = std::make_unique<main_win>();
    QCoreApplication::processEvents();
    const long before = peak_kib();
    if (!window->load_workspace(path)) {
        return 1;
    }
    if (how == QLatin1String("save")) {
        // The growth over what the loaded workspace holds; 0 when the save stays below the load's peak.
        const long resident = fzm::bench::status_kib("VmRSS:");
        const long load_peak = peak_kib();
        if (!window->save_workspace(path + QStringLiteral(".saved"))) {
            return 1;
        }
        QFile::remove(path + QStringLiteral(".saved"));
        std::printf("%ld\n", peak_kib() > load_peak ? peak_kib() - resident : 0);
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::printf("%ld\n", peak_kib() - before);
    std::fflush(stdout);
    std::_Exit(0);
}

long peak_in_process(const QString& dir, const QString& how, const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--dir"), dir, QStringLiteral("--peak"), how, path});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the %s peak process failed: %s\n", qPrintable(how),
                     child.readAllStandardError().constData());
        return -1;
    }
    const QByteArray out = child.readAllStandardOutput().trimmed();
    bool ok = false;
    const long kib = out.toLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "the %s peak process said: %s\n", qPrintable(how), out.constData());
    }
    return ok ? kib : -1;
}

bool run_child(const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    return child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

void compare(const char* what, double ours, double peer) {
    std::printf("  %-34s %9.3f s %9.3f s %7.2fx\n", what, ours, peer, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the window keeps (settings, autosave, capture files) stays in the data folder.
    QString dir = QDir::tempPath() + QStringLiteral("/fzm-xq-bench-workspace");
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--dir") {
            dir = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    fzm::bench::use_own_home(dir);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Quandor"));
    QCoreApplication::setApplicationName(QStringLiteral("fzm-xq-bench"));
    quiet_prompts();
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                  QStringLiteral("/workspace.fzm-krel"));

    const QStringList arguments = app.arguments();
    const auto value_after = [&arguments](const char* name) {
        const qsizetype at = arguments.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--make"));
        at > 0 && at + 2 < arguments.size()) {
        return make(arguments.at(at + 1), arguments.at(at + 2).toInt(),
                    arguments.contains(QStringLiteral("--real")));
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--peak"));
        at > 0 && at + 2 < arguments.size()) {
        return peak(arguments.at(at + 1), arguments.at(at + 2));
    }
    const int runs = std::max(1, value_after("--runs").isEmpty() ? 5 : value_after("--runs").toInt());
    QList<int> sizes{150, 500};
    if (!value_after("--captures").isEmpty()) {
        sizes.clear();
        for (const QString& n : value_after("--captures").split(QLatin1Char(','))) {
            sizes.append(n.toInt());
        }
    }

    // The workspaces, made once and kept.
    const bool real = arguments.contains(QStringLiteral("--real"));
    QList<std::pair<QString, QString>> cases;
    const auto ensure = [&](const QString& name, int shots) {
        const QString path = dir + QLatin1Char('/') + name;
        QStringList make_arguments{QStringLiteral("--dir"), dir, QStringLiteral("--make"), path,
                                   QString::number(shots)};
        if (real) {
            make_arguments << QStringLiteral("--real");
        }
        if (!QFileInfo::exists(path) && !run_child(make_arguments)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(path));
            std::exit(1);
        }
        cases.append({shots == 0 ? QStringLiteral("fresh start")
                                 : QStringLiteral("%1 %2captures").arg(shots).arg(real ? "real " : ""),
                      path});
    };
    ensure(QStringLiteral("fresh.fzm-xq"), 0);
    for (int n : sizes) {
        ensure(
            (real ? QStringLiteral("real_captures_%1.fzm-xq") : QStringLiteral("captures_%1.fzm-xq")).arg(n),
            n);
    }

    std::printf("median of %d runs; ours beside Qt's own path on the same bytes\n", runs);
    std::printf("  %-34s %11s %11s %8s\n", "", "ours", "Qt", "ratio");
    // On screen with the settings open, as the operator has it: rebuilt views are laid out and painted.
    auto window = std::make_unique<main_win>();
    window->show();
    window->settings_dock()->show();
    QCoreApplication::processEvents();
    const QString out = dir + QStringLiteral("/saved.fzm-xq");
    const QString peer_out = dir + QStringLiteral("/saved_qt.fzm-xq");
    for (const auto& [name, path] : cases) {
        const double mb = double(QFileInfo(path).size()) / 1e6;
        std::printf("%s (%.2f MB)\n", qPrintable(name), mb);
        std::vector<double> load, qt_load_s, save, qt_dom, qt_stream;
        for (int run = 0; run < runs; ++run) {
            load.push_back(seconds([&] { return window->load_workspace(path); }));
            qt_workspace workspace;
            qt_load_s.push_back(seconds([&] { return qt_load(path, workspace); }));
            save.push_back(seconds([&] { return window->save_workspace(out); }));
            qt_dom.push_back(seconds([&] { return qt_save_dom(workspace, peer_out); }));
            qt_stream.push_back(seconds([&] { return qt_save_stream(workspace, peer_out); }));
        }
        compare("load (QDomDocument + QJsonDocument)", median(load), median(qt_load_s));
        compare("save (QDomDocument::toByteArray)", median(save), median(qt_dom));
        compare("save (QXmlStreamWriter)", median(save), median(qt_stream));
        const long ours = peak_in_process(dir, QStringLiteral("load"), path);
        const long qt = peak_in_process(dir, QStringLiteral("qt"), path);
        std::printf("  %-34s %9.1f MB %9.1f MB   file %.1f MB: %.2fx and %.2fx the file\n",
                    "peak growth of a load", double(ours) / 1024.0, double(qt) / 1024.0, mb / 1.048576,
                    double(ours) * 1024.0 / (mb * 1e6), double(qt) * 1024.0 / (mb * 1e6));
        std::fflush(stdout);
    }
    QFile::remove(out);
    QFile::remove(peer_out);
    std::_Exit(0);  // the window's own exit would write an autosave
}
