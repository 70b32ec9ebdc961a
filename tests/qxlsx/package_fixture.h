#pragma once

#include "qxlsx/zip_package.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QString>

#include <zlib.h>

#include <optional>

// Hand-made workbook packages for tests: a minimal valid set of parts that a test then bends.
namespace fzm::test::xlsx {

using parts = QMap<QString, QByteArray>;

inline QByteArray sheet_xml(const QByteArray& sheet_data, const QByteArray& after = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" +
           sheet_data + "</sheetData>" + after + "</worksheet>";
}

// One worksheet "Data" at xl/worksheets/sheet1.xml, shared strings when given.
inline parts minimal_parts(const QByteArray& sheet, const QByteArray& shared_strings = {}) {
    parts p;
    p["[Content_Types].xml"] =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    p["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    p["xl/workbook.xml"] =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!shared_strings.isEmpty()) {
        rels +=
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        p["xl/sharedStrings.xml"] = shared_strings;
    }
    p["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    p["xl/worksheets/sheet1.xml"] = sheet;
    return p;
}

// Minimal parts whose worksheets are "Data", "Data2", "Data3" and so on, one part each.
inline parts sheets_parts(const QList<QByteArray>& sheets) {
    parts p = minimal_parts(sheets.value(0));
    QByteArray list;
    QByteArray rels;
    for (int i = 1; i <= sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        list += "<sheet name=\"Data" + (i > 1 ? n : QByteArray()) + "\" sheetId=\"" + n + "\" r:id=\"rId" +
                n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        p["xl/worksheets/sheet" + QString::number(i) + ".xml"] = sheets.at(i - 1);
    }
    p["xl/workbook.xml"].replace("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>", list);
    p["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
        "</Relationships>";
    return p;
}

inline bool write_package(const QString& path, const parts& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QXlsx::detail::zip_writer zip(&file);
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        zip.add(it.key(), it.value());
    }
    return zip.finish();
}

// An entry of a zip written byte by byte, so a test can make it lie: a CRC, a size or a compressed size
// other than the true one, stored instead of deflated, a symbolic link, or a long run of one byte in its
// middle that is deflated piece by piece (a huge part from a small file, never held whole in memory).
struct raw_entry {
    QString name;
    QByteArray head;
    qint64 run_length = 0;
    char run_byte = ' ';
    QByteArray tail;
    bool stored = false;
    bool symlink = false;  // made on Unix with the mode of a link
    std::optional<quint32> crc;
    std::optional<quint32> size;
    std::optional<quint32> compressed_size;
    QByteArray central_extra;  // the directory record's extra field
};

inline void put16(QByteArray* out, quint32 v) {
    out->append(char(v & 0xFF));
    out->append(char((v >> 8) & 0xFF));
}

inline void put32(QByteArray* out, quint32 v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline QByteArray raw_zip(const QList<raw_entry>& entries) {
    QByteArray out;
    QByteArray directory;
    for (const raw_entry& e : entries) {
        quint32 crc = quint32(crc32(0, nullptr, 0));
        quint64 size = 0;
        QByteArray data;
        auto feed = [&](const QByteArray& piece, z_stream* z, int flush) {
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(piece.constData()), uInt(piece.size())));
            size += quint64(piece.size());
            if (!z) {
                data += piece;
                return;
            }
            z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
            z->avail_in = uInt(piece.size());
            char buffer[65536];
            do {
                z->next_out = reinterpret_cast<Bytef*>(buffer);
                z->avail_out = sizeof buffer;
                deflate(z, flush);
                data.append(buffer, qsizetype(sizeof buffer - z->avail_out));
            } while (z->avail_out == 0);
        };
        z_stream z{};
        z_stream* deflater = nullptr;
        if (!e.stored) {
            deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            deflater = &z;
        }
        // Made only for a run, so a package of many small entries is made at once.
        const QByteArray run = e.run_length > 0 ? QByteArray(1 << 20, e.run_byte) : QByteArray();
        qint64 left = e.run_length;
        // Whole pieces of a deflated run are deflated once, after a full flush, and that output repeated:
        // each copy stands alone, so a part of hundreds of MB costs a few hundred KB and no time.
        const bool repeated = deflater && !run.isEmpty() && left >= 2 * run.size();
        feed(e.head, deflater, repeated ? Z_FULL_FLUSH : Z_NO_FLUSH);
        if (repeated) {
            // The piece is squeezed as tightly as deflate can: about 1 KB for 1 MB.
            deflateParams(deflater, Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY);
            const qsizetype before = data.size();
            feed(run, deflater, Z_FULL_FLUSH);
            const QByteArray piece = data.mid(before);
            const uLong piece_crc = crc32(crc32(0, nullptr, 0),
                                          reinterpret_cast<const Bytef*>(run.constData()), uInt(run.size()));
            for (left -= run.size(); left >= run.size(); left -= run.size()) {
                data += piece;
                crc = quint32(crc32_combine(crc, piece_crc, z_off_t(run.size())));
                size += quint64(run.size());
            }
        }
        for (; left > 0; left -= run.size()) {
            feed(left >= run.size() ? run : run.left(left), deflater, Z_NO_FLUSH);
        }
        feed(e.tail, deflater, Z_FINISH);
        if (deflater) {
            deflateEnd(deflater);
        }
        const QByteArray name = e.name.toUtf8();
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray* h, bool central) {
            put32(h, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                put16(h, e.symlink ? 3 << 8 | 20 : 20);
            }
            put16(h, 20);
            put16(h, 0);
            put16(h, e.stored ? 0 : 8);
            put16(h, 0);
            put16(h, 0x21);
            put32(h, e.crc.value_or(crc));
            put32(h, e.compressed_size.value_or(quint32(data.size())));
            put32(h, e.size.value_or(quint32(size)));
            put16(h, quint32(name.size()));
            put16(h, central ? quint32(e.central_extra.size()) : 0);
            if (central) {
                put16(h, 0);
                put16(h, 0);
                put16(h, 0);
                put32(h, e.symlink ? 0120777u << 16 : 0);
                put32(h, offset);
            }
            *h += name;
            if (central) {
                *h += e.central_extra;
            }
        };
        header(&out, false);
        out += data;
        header(&directory, true);
    }
    const quint32 directory_offset = quint32(out.size());
    out += directory;
    put32(&out, 0x06054b50);
    put16(&out, 0);
    put16(&out, 0);
    put16(&out, quint32(entries.size()));
    put16(&out, quint32(entries.size()));
    put32(&out, quint32(directory.size()));
    put32(&out, directory_offset);
    put16(&out, 0);
    return out;
}

// The parts as raw entries, deflated and honest, for a test to bend.
inline QList<raw_entry> raw_entries(const parts& content) {
    QList<raw_entry> entries;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        raw_entry e;
        e.name = it.key();
        e.head = it.value();
        entries.append(e);
    }
    return entries;
}

// The workbook of one sheet "Data" whose part is <worksheet><sheetData>, the head, a run of one byte and the
// tail: a part far larger than the file, or one that breaks off.
inline QByteArray workbook_with_run(const QByteArray& head, qint64 run_length = 0,
                                    const QByteArray& tail = {}, char run_byte = 'x') {
    QList<raw_entry> entries = raw_entries(minimal_parts(QByteArray()));
    for (raw_entry& e : entries) {
        if (e.name == QLatin1String("xl/worksheets/sheet1.xml")) {
            e.head =
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                head;
            e.run_length = run_length;
            e.run_byte = run_byte;
            e.tail = tail;
        }
    }
    return raw_zip(entries);
}

inline bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace fzm::test::xlsx
