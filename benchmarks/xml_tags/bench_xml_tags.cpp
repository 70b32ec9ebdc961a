#include "qxlsx/xml_reader.h"
#include "result/protocol.h"
#include "sdk/core/xml_file.h"
#include "sdk/core/xml_tag_scan.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// What a tag of many attributes costs each XML reader of the program, beside a sound file of the same
// size: the program's files (xml_file::read from a file, as every dock and the workspace read them), a
// template part (as both protocol exports parse it) and a sheet part (as the spreadsheet library reads
// it). The sound file is a table of records with fields, as the program writes them; the hostile one is
// the same size as one element of as many attributes as fit. Beside them: the count of attributes alone
// over the sound bytes, and Qt's parser alone over them, the share the count adds to a sound read; and
// Qt's parser alone over hostile tags of growing size, the time the count spares.
//
//   bench_xml_tags [--runs N] [--megabytes M]   (a template part takes 500000 nodes: M up to 3)
namespace {

double median_seconds(int runs, const std::function<bool()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!work()) {
            std::fprintf(stderr, "a timed step failed\n");
            std::_Exit(1);
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Records of six fields, as a table file holds them, to about that many bytes.
QByteArray sound_table(qint64 bytes) {
    QByteArray xml = "<fzm-xq-reference>";
    for (int c = 0; c < 6; ++c) {
        xml += "<column text=\"c" + QByteArray::number(c) + "\"/>";
    }
    for (int r = 0; xml.size() < bytes; ++r) {
        xml += "<record freq=\"" + QByteArray::number(r + 1) + "\" sensitivity=\"1.25\">";
        for (int c = 0; c < 6; ++c) {
            xml += "<field value=\"" + QByteArray::number(r * 0.5 + c) + "\"/>";
        }
        xml += "</record>";
    }
    return xml + "</fzm-xq-reference>";
}

QByteArray attributes(qint64 bytes) {
    QByteArray out;
    for (int i = 0; out.size() < bytes; ++i) {
        out += " a" + QByteArray::number(i) + "=\"\"";
    }
    return out;
}

QByteArray sound_sheet(qint64 bytes) {
    QByteArray xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; xml.size() < bytes; ++r) {
        xml += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < 6; ++c) {
            xml += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r) + "\"><v>" +
                   QByteArray::number(r * 0.5 + c) + "</v></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

bool read_sheet(const QByteArray& bytes, bool expect_ok) {
    QXlsx::detail::memory_source source(bytes);
    QXlsx::detail::xml_reader xml(source);
    while (!xml.at_end()) {
        xml.next();
    }
    return xml.has_error() != expect_ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    int runs = 5;
    qint64 megabytes = 2;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs"));
        at > 0 && at + 1 < arguments.size()) {
        runs = std::max(1, arguments.at(at + 1).toInt());
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--megabytes"));
        at > 0 && at + 1 < arguments.size()) {
        megabytes = std::max(1, arguments.at(at + 1).toInt());
    }
    const qint64 size = megabytes << 20;
    QTemporaryDir dir;
    const QByteArray table = sound_table(size);
    const QByteArray hostile_table =
        "<fzm-xq-reference><record" + attributes(size - 40) + "/></fzm-xq-reference>";
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::_Exit(1);
        }
        return file.fileName();
    };
    const QString table_path = write("table.xml", table);
    const QString hostile_path = write("hostile.xml", hostile_table);
    const QByteArray sheet = sound_sheet(size);
    const QByteArray hostile_sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData" +
        attributes(size - 100) + "/></worksheet>";

    std::printf("%d runs each, median; files of %.1f MB\n\n", runs, double(table.size()) / (1 << 20));
    std::printf("  %-58s %10s\n", "read", "seconds");
    const auto row = [](const char* what, double seconds) { std::printf("  %-58s %10.4f\n", what, seconds); };
    const int bound = fzm::xml_file::limits().max_attributes;

    // The program's files, from a file as the docks and the workspace read them.
    const double table_read = median_seconds(runs, [&] {
        QDomDocument document;
        return fzm::xml_file::read_file(table_path, document);
    });
    row("xml_file::read_file, sound table", table_read);
    row("xml_file::read_file, one tag as large (refused)", median_seconds(runs, [&] {
            QDomDocument document;
            return !fzm::xml_file::read_file(hostile_path, document);
        }));
    const double scan = median_seconds(runs, [&] {
        fzm::xml_file::tag_scan scanner(bound);
        return scanner.feed(table) && scanner.finish();
    });
    row("  the count of attributes alone over the sound table", scan);
    const double qt_alone = median_seconds(runs, [&] {
        QXmlStreamReader reader(table);
        while (!reader.atEnd()) {
            reader.readNext();
        }
        return !reader.hasError();
    });
    row("  Qt's parser alone over the sound table", qt_alone);
    std::printf("  %-58s %9.1f%%\n", "  the count's share of the sound read", 100.0 * scan / table_read);

    // Template parts, as both protocol exports parse them.
    row("protocol::parse_xml, sound sheet", median_seconds(runs, [&] {
            QDomDocument document;
            return result::protocol::parse_xml(sheet, document);
        }));
    row("protocol::parse_xml, one tag as large (refused)", median_seconds(runs, [&] {
            QDomDocument document;
            return !result::protocol::parse_xml(hostile_sheet, document);
        }));
    // Parts the spreadsheet library reads with its own parser.
    row("spreadsheet library's reader, sound sheet",
        median_seconds(runs, [&] { return read_sheet(sheet, true); }));
    row("spreadsheet library's reader, one tag as large (refused)",
        median_seconds(runs, [&] { return read_sheet(hostile_sheet, false); }));

    // What the count spares: Qt's parser alone over one tag of growing size.
    std::printf("\n  %-58s %10s\n", "Qt's parser alone over one tag of N attributes", "seconds");
    for (const int count : {1000, 4000, 16000}) {
        QByteArray tag = "<x";
        for (int i = 0; i < count; ++i) {
            tag += " a" + QByteArray::number(i) + "=\"\"";
        }
        tag += "/>";
        const double seconds = median_seconds(1, [&] {
            QXmlStreamReader reader(tag);
            while (!reader.atEnd()) {
                reader.readNext();
            }
            return !reader.hasError();
        });
        std::printf("  %-58d %10.4f\n", count, seconds);
    }
    return 0;
}
