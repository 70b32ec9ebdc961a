// Any bytes through the one reader of the program's XML files, with the bounds and checks of each kind of
// file; a tree it builds must write back within the same bounds and read again.
#include "sdk/core/xml_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDomDocument>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

// The bounds of a read, small enough that the fuzzer meets them.
fzm::xml_file::limits bounds(std::uint8_t kind) {
    fzm::xml_file::limits limit;
    limit.max_depth = 8 + kind % 8;
    limit.max_elements = 64 + (kind >> 3) * 16;
    limit.max_bytes = 1 << 20;
    limit.max_tree_bytes = qint64(64 + kind) * 1024;
    return limit;
}

// Every text of a tree, attribute values included, goes out and comes back unchanged.
void check_texts(const QDomNode& node) {
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isCharacterData()) {
            const QString text = child.toCharacterData().data();
            if (fzm::xml_file::unescape(fzm::xml_file::escape(text)) != text) {
                std::abort();
            }
        }
        const QDomNamedNodeMap attributes = child.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QString value = attributes.item(i).nodeValue();
            if (fzm::xml_file::unescape(fzm::xml_file::escape(value)) != value) {
                std::abort();
            }
        }
        check_texts(child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t kind = data[0];
    const std::uint8_t check = data[1];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    fzm::xml_file::limits limit = bounds(kind);

    // An element check as the table checks make them: some start tags drop their parent's content or the
    // whole file, others are taken aside whole, as a result file's rows are; and one element's texts taken
    // aside, as the impact captures are.
    QByteArray taken;
    bool taking = false;
    std::deque<QByteArray> rows;
    if (check & (1 | 16)) {
        limit.check_element = [check, &rows](const QXmlStreamReader& reader, int depth) {
            fzm::xml_file::verdict verdict;
            const QStringView name = reader.qualifiedName();
            if ((check & 1) && depth > 1 && !name.isEmpty() && name.at(0) == QLatin1Char('x')) {
                verdict.reason = QStringLiteral("dropped");
                verdict.drop_depth = (check & 2) ? 0 : depth - 1 - (check >> 5) % 3;
            } else if ((check & 16) && depth > 1 && !name.isEmpty() && name.at(0) == QLatin1Char('r')) {
                rows.emplace_back();
                verdict.take = &rows.back();
            }
            return verdict;
        };
    }
    if (check & 4) {
        limit.take_text = [&](const QXmlStreamReader& reader, int) -> QByteArray* {
            if (taking || reader.qualifiedName() != QLatin1String("t")) {
                return nullptr;
            }
            taking = true;
            return &taken;
        };
    }

    QDomDocument document;
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    const bool read = fzm::xml_file::read(device, document, nullptr, limit);
    // Bytes in memory are scanned whole before the parser takes them, a device as it streams: the same
    // file is taken or refused alike (the reason may differ: the stream stops at what it meets first).
    rows.clear();
    taken.clear();
    taking = false;
    QDomDocument from_bytes;
    if (fzm::xml_file::read(bytes, from_bytes, nullptr, limit) != read) {
        std::abort();
    }
    if (!read) {
        return 0;
    }
    check_texts(document);

    // What read built, write puts out within the same bounds, and read takes back.
    fzm::xml_file::limits plain = bounds(kind);
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (!fzm::xml_file::write(out, document, (check & 8) ? 0 : -1, nullptr, plain)) {
        return 0;  // a dropped part's reason may take it past the bounds
    }
    QDomDocument back;
    QString error;
    if (!fzm::xml_file::read(written, back, &error, plain)) {
        std::abort();
    }
    return 0;
}
