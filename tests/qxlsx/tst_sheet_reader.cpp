/*
 * Tests the streaming worksheet reader of QXlsx::Document, read_sheet_sax, which calls a cell
 * function once per delivered cell and returns whether the read succeeded. Each test writes a
 * package to a scratch directory, usually with the six shared strings below, then opens it as a
 * Document. It compares each delivered cell, rendered by describe as "row,column=typed value",
 * with an expected list. The refill tests first measure with first_window how many bytes the XML
 * reader holds at once. They then use placed and refill_positions to put every byte that matters
 * right after that window, write the package with quick_zip, and check both the streamed cells and
 * what Document::read returns. initTestCase must run first, since it sets dir_ and window_, which
 * the other slots use.
 */
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xml_reader.h"
#include "tests/qxlsx/package_fixture.h"
#include "tests/support/test_main.h"

#include <QtTest>

#include <algorithm>

using fzm::test::xlsx::minimal_parts;
using fzm::test::xlsx::sheet_xml;

namespace {

// Six shared strings, indexes 0 to 5. Index 3 joins two runs into "three", index 4 carries a
// phonetic run that the expected lists leave out ("kanji"), and index 5 holds an escape that the
// expected lists read as a tab. Index 6 is thus the first one past the list.
const QByteArray shared_strings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si>"
    "<si><r><t>th</t></r><r><t>ree</t></r></si>"
    "<si><t>kanji</t><rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh></si><si><t>tab_x0009_here</t></si></sst>";

// "row,column=typed value" per delivered cell, in order.
QString describe(const QXlsx::sax_cell& cell) {
    // Only double, bool and string values get a tag of their own. Any other type shows as "?:"
    // with its string form, so an unexpected type such as a date cannot match an expected entry.
    const QVariant& v = cell.value;
    QString typed;
    switch (v.typeId()) {
        case QMetaType::Double:
            // QString::number uses its default format here, so 12.50 renders as "12.5" and -2.5E-3
            // as "-0.0025", which is how the expected lists write them.
            typed = "d:" + QString::number(v.toDouble());
            break;
        case QMetaType::Bool:
            typed = v.toBool() ? QStringLiteral("b:true") : QStringLiteral("b:false");
            break;
        case QMetaType::QString:
            typed = "s:" + v.toString();
            break;
        default:
            typed = "?:" + v.toString();
    }
    return QStringLiteral("%1,%2=%3").arg(cell.row).arg(cell.column).arg(typed);
}

// How many bytes of a part the XML reader holds before it first refills its buffer: the length of the
// first piece of a text that runs past it. -1 when the text comes whole.
qsizetype first_window() {
    // One tag around a mebibyte of x: long enough that a reader whose window is any smaller must
    // cut the text into pieces.
    const QByteArray probe = "<a>" + QByteArray(qsizetype(1) << 20, 'x') + "</a>";
    QXlsx::detail::memory_source source(probe);
    QXlsx::detail::xml_reader xml(source);
    // The first piece is whole when its size plus the seven bytes of "<a>" and "</a>" reaches the
    // probe's size. No refill then happens inside this text and -1 is returned, which
    // values_across_a_refill turns into a failure.
    if (xml.next() != QXlsx::detail::xml_reader::start_element ||
        xml.next() != QXlsx::detail::xml_reader::characters ||
        xml.text().size() + 7 >= size_t(probe.size())) {
        return -1;
    }
    // The window counts the three bytes of "<a>" before the text: a first piece of n characters,
    // each a single byte x, means the refill comes after byte n + 3 of the part.
    return qsizetype(3 + xml.text().size());
}

// A stretch of a value that holds each thing a refill may cut: references of every form, characters of
// two and four bytes, a CR LF pair, a lone CR, an escape and brackets. Its text as a cell shows it, and as
// a formula keeps it (escapes are decoded in values only).
const QByteArray dense_xml = "&amp;&#x4E2D;&#20013;\xC3\xA9\xF0\x9F\x98\x80\r\n_x000D_]]\rz";
// XML line ends are normalized on reading: CR LF and the lone CR each become LF, while _x000D_
// decodes to a CR. That is why this text holds \n\r where dense_xml holds CR LF and then the
// escape.
const QString dense_text = QStringLiteral("&\u4E2D\u4E2D\u00E9\U0001F600\n\r]]\nz");
// The formula form differs only in keeping _x000D_ as written.
const QString dense_formula = QStringLiteral("&\u4E2D\u4E2D\u00E9\U0001F600\n_x000D_]]\nz");
// Five thousand x come in front of the dense stretch, so the bytes that matter sit deep in a long
// text; refill_positions keeps only six positions of this run.
const QByteArray long_run(5000, 'x');

// The bytes of a target where the refill may fall, each the first byte after the window: all of them but
// the inside of long runs of x, whose bytes all read alike; a few at each end of a run stay.
QList<qsizetype> refill_positions(const QByteArray& target) {
    QList<qsizetype> positions;
    // The bound is inclusive, so the position just past the target, where the refill falls right
    // after it, is tested too.
    for (qsizetype i = 0; i <= target.size();) {
        if (i == target.size() || target[i] != 'x') {
            positions << i++;
            continue;
        }
        qsizetype end = i;
        while (end < target.size() && target[end] == 'x') {
            ++end;
        }
        for (qsizetype k = i; k < end; ++k) {
            // Keeps the first three and the last three bytes of each run of x. For a run of 5000
            // starting at i, that is i to i+2 and i+4997 to i+4999. A run of six or fewer is kept
            // whole.
            if (k - i < 3 || end - k <= 3) {
                positions << k;
            }
        }
        i = end;
    }
    return positions;
}

// A part of head, a comment, target, after, another comment and close, the first comment sized so that
// the first byte after the window is target byte at. That comment is read by the token after it, so the
// target is read on the token by token path however near the refill it starts; the second one is as
// long as the window, so the refill writes over all that the window held.
QByteArray placed(const QByteArray& head, const QByteArray& target, const QByteArray& after,
                  const QByteArray& close, qsizetype window, qsizetype at) {
    // Seven is the length of "<!--" plus "-->", so head and the first comment fill window - at
    // bytes and target byte at lands first after the window. With window 100, a head of 20 and at
    // 5, the filler is 68 spaces: 20 + 4 + 68 + 3 = 95 bytes come before the target, whose byte 5
    // then sits at offset 100.
    const qsizetype filler = window - at - head.size() - 7;
    if (filler < 0) {
        // An empty part tells the caller that the head is too long for this position;
        // values_across_a_refill checks for it.
        return {};
    }
    QByteArray part;
    part.reserve(2 * window + target.size() + after.size() + close.size());
    part.append(head).append("<!--").append(filler, ' ').append("-->").append(target).append(after);
    part.append("<!--").append(window, ' ').append("-->").append(close);
    return part;
}

// The parts as a zip, deflated as fast as zlib goes: the sweeps below write many packages of long runs
// of one byte, which then cost little to write and to read.
QByteArray quick_zip(const fzm::test::xlsx::parts& content) {
    using fzm::test::xlsx::put16;
    using fzm::test::xlsx::put32;
    // out gathers each local header followed by its compressed data; directory gathers the
    // matching central directory entries, which are appended after all the data.
    QByteArray out;
    QByteArray directory;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray& data = it.value();
        // The CRC is taken over the uncompressed bytes, as the zip format requires.
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        z_stream z{};
        // Negative window bits make zlib write raw deflate data, without its own header and
        // checksum, which is the form a zip entry stores under method 8.
        deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the largest size deflate can produce for this input, so one deflate
        // call with Z_FINISH finishes inside this buffer; the buffer is then cut to total_out.
        QByteArray packed(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = uInt(packed.size());
        deflate(&z, Z_FINISH);
        packed.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        // The local header's offset is taken before that header is written, since the central
        // entry records where it starts.
        const quint32 offset = quint32(out.size());
        // The same fields go once into the local header and once into the central entry. The
        // central entry adds a version-made-by field before them and five fields after them, the
        // last being the local header's offset.
        for (QByteArray* header : {&out, &directory}) {
            const bool central = header == &directory;
            // These are the zip signatures of a central directory entry and of a local file
            // header.
            put32(header, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                put16(header, 20);
            }
            put16(header, 20);
            put16(header, 0);
            // Method 8 is deflate; the general purpose flags before it are zero.
            put16(header, 8);
            put32(header, 0x210000);
            put32(header, crc);
            // Compressed size, then uncompressed size; both are known before writing because the
            // data is deflated whole first.
            put32(header, quint32(packed.size()));
            put32(header, quint32(data.size()));
            put16(header, quint32(name.size()));
            put16(header, 0);
            if (central) {
                put16(header, 0);
                put16(header, 0);
                put16(header, 0);
                put32(header, 0);
                put32(header, offset);
            }
            header->append(name);
        }
        out.append(packed);
    }
    // The end record follows the entries. It holds its signature, two zero disk numbers, the entry
    // count for this disk and in total, the directory's size, its offset from the start of the
    // archive, and an empty comment.
    const quint32 directory_offset = quint32(out.size());
    out.append(directory);
    put32(&out, 0x06054b50);
    put32(&out, 0);
    put16(&out, quint32(content.size()));
    put16(&out, quint32(content.size()));
    put32(&out, quint32(directory.size()));
    put32(&out, directory_offset);
    put16(&out, 0);
    return out;
}

// Where two lists of cells first differ, briefly: long texts are cut.
QString first_difference(const QStringList& seen, const QStringList& expected) {
    // Texts of up to 60 characters show whole. Longer ones show their first 30 and last 20
    // characters and their length, so a 6000-character text stays readable in a failure message.
    const auto brief = [](const QString& text) {
        return text.size() <= 60 ? text
                                 : QStringLiteral("%1...%2 (%3 characters)")
                                       .arg(text.left(30), text.right(20))
                                       .arg(text.size());
    };
    // Runs to the end of the longer list; value() gives an empty string past the end of a list, so
    // a missing or extra cell shows as an empty text.
    for (qsizetype i = 0; i < std::max(seen.size(), expected.size()); ++i) {
        if (seen.value(i) != expected.value(i)) {
            return QStringLiteral("cell %1 is \"%2\", not \"%3\"")
                .arg(i + 1)
                .arg(brief(seen.value(i)), brief(expected.value(i)));
        }
    }
    // An empty result means the lists are equal.
    return {};
}

// A text of several thousand characters, its length and words set by row and column: words of several
// scripts and characters markup escapes; with escapes also what only an escape carries in a workbook.
QString long_text(int row, int column, bool escapes) {
    // These words carry a comma, an ampersand, angle brackets, quotes, a character outside the
    // basic plane, a tab and a line break, so writers must escape or encode each one.
    static const QStringList words{QStringLiteral("Частота, Гц"), QStringLiteral("a & b"),
                                   QStringLiteral("<tag>"),       QStringLiteral("\"quoted\""),
                                   QStringLiteral("\U0001F600"),  QStringLiteral("tab\there"),
                                   QStringLiteral("line\nbreak"), QStringLiteral("plain")};
    // Text that looks like an escape, a CR LF pair and a control character: a writer must escape
    // each of these to keep it, and a reader must decode it back.
    static const QStringList escaped{QStringLiteral("_x0041_ as written"), QStringLiteral("cr\r\nlf"),
                                     QStringLiteral("bell\x07")};
    // Lengths run from 4100 to 8099 characters; row 1, column 1 gives 4100 + (613 + 389) % 4000 =
    // 5102.
    const qsizetype length = 4100 + (row * 613 + column * 389) % 4000;
    QString text;
    // Starting the word cycle at row + column changes which word falls where from one cell to the
    // next.
    for (int k = row + column; text.size() < length; ++k) {
        text += words.at(k % words.size()) + u' ';
        // With escapes on, every fifth word is followed by one of the escaped texts.
        if (escapes && k % 5 == 0) {
            text += escaped.at(k % escaped.size()) + u' ';
        }
    }
    // Truncation may cut the emoji's surrogate pair. Dropping a trailing high surrogate keeps the
    // text valid UTF-16, at one character shorter than length.
    text.truncate(length);
    if (text.back().isHighSurrogate()) {
        text.chop(1);
    }
    return text;
}

}  // namespace

// The streaming reader of one worksheet: references, value types, options and stopping.
class tst_sheet_reader final : public QObject {
    Q_OBJECT

    QString dir_;
    // Counts written packages, so that each write gets a file of its own.
    int file_ = 0;
    // Bytes the XML reader holds before its first refill, or -1 when it holds a long text whole;
    // set by initTestCase.
    qsizetype window_ = 0;

    // Writes the sheet with the shared strings above into a new package and returns its path. A
    // failed write stops the whole run through qFatal, since no later step could mean anything
    // without it.
    QString write(const QByteArray& sheet) {
        const QString path = dir_ + QStringLiteral("/sheet_%1.xlsx").arg(++file_);
        if (!fzm::test::xlsx::write_package(path, minimal_parts(sheet, shared_strings))) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
    void initTestCase() {
        dir_ = fzm::test::scratch_dir(QStringLiteral("sheet_reader"));
        window_ = first_window();
    }

    void edge_cases_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<bool>("resolve");
        QTest::addColumn<bool>("formula_as_value");
        QTest::addColumn<bool>("stop_after_sheet_data");
        QTest::addColumn<int>("stop_at");  // the cell function returns false at this cell (0: never)
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("cells");

        // Wraps cells in row 1 of a whole worksheet, for rows that need no other rows.
        auto row = [](const QByteArray& cells) { return sheet_xml("<row r=\"1\">" + cells + "</row>"); };
        // AB is 1 × 26 + 2 = 28.
        QTest::newRow("AB12 is row 12, column 28") << row("<c r=\"AB12\"><v>1</v></c>") << false << false
                                                   << false << 0 << true << QStringList{"12,28=d:1"};
        // Lower case letters in a reference, or row 0, make the cell be skipped rather than read
        // at some other place.
        QTest::newRow("lower case and row 0 are skipped")
            << row("<c r=\"ab12\"><v>1</v></c><c r=\"A0\"><v>3</v></c><c r=\"B2\"><v>4</v></c>") << false
            << false << false << 0 << true << QStringList{"2,2=d:4"};
        // Cells without a reference take the column after the previous cell in their row: 1, 2,
        // then 6 after E3. A row without r follows row 3 as row 4. The row r="x" and its cell are
        // dropped.
        QTest::newRow("a cell without a reference follows the previous one of its row")
            << sheet_xml(
                   "<row r=\"3\"><c><v>1</v></c><c><v>2</v></c><c r=\"E3\"><v>5</v></c><c><v>6</v></c></row>"
                   "<row><c><v>7</v></c></row><row r=\"x\"><c><v>8</v></c></row>")
            << false << false << false << 0 << true
            << QStringList{"3,1=d:1", "3,2=d:2", "3,5=d:5", "3,6=d:6", "4,1=d:7"};
        // Once a row number cannot be read, later rows without a number have no known place and
        // are dropped until row 6 names itself.
        QTest::newRow("rows after one of unreadable number stay unknown")
            << sheet_xml(
                   "<row r=\"2\"><c><v>1</v></c></row><row r=\"x\"><c><v>8</v></c></row>"
                   "<row><c><v>9</v></c></row><row><c><v>10</v></c></row><row r=\"6\"><c><v>6</v></c></row>")
            << false << false << false << 0 << true << QStringList{"2,1=d:1", "6,1=d:6"};
        // A large integer cached for a t="str" formula, and 12.50 in an inline string, stay text
        // as written; only the untyped C1 becomes the number 12.5.
        QTest::newRow("formula strings and inline strings stay text")
            << row("<c r=\"A1\" t=\"str\"><f>T(B1)</f><v>-8086931554011838357</v></c>"
                   "<c r=\"B1\" t=\"inlineStr\"><is><t>12.50</t></is></c><c r=\"C1\"><v>12.50</v></c>")
            << false << false << false << 0 << true
            << QStringList{"1,1=s:-8086931554011838357", "1,2=s:12.50", "1,3=d:12.5"};
        // Booleans allow surrounding spaces. A blank number, an empty shared string reference and
        // an error all keep text. t="d" values become serials, 2024-02-29 being 45351 and noon
        // 0.5, while an unreadable date stays text.
        QTest::newRow("values read as the document reads them")
            << row("<c r=\"A1\" t=\"b\"><v> true </v></c><c r=\"B1\" t=\"b\"><v>false</v></c>"
                   "<c r=\"C1\"><v> </v></c><c r=\"D1\" t=\"s\"><v/></c><c r=\"E1\" t=\"e\"><v> 1</v></c>"
                   "<c r=\"F1\" t=\"d\"><v>2024-02-29</v></c><c r=\"G1\" t=\"d\"><v> 12:00:00 </v></c>"
                   "<c r=\"H1\" t=\"d\"><v>no date</v></c>")
            << false << false << false << 0 << true
            << QStringList{"1,1=b:true", "1,2=b:false", "1,3=s:",    "1,4=s:",
                           "1,5=s: 1",   "1,6=d:45351", "1,7=d:0.5", "1,8=s:no date"};
        QTest::newRow("the inline string wins over a stray value")
            << row("<c r=\"A1\" t=\"inlineStr\"><v>stray</v><is><t>kept</t></is></c>") << false << false
            << false << 0 << true << QStringList{"1,1=s:kept"};
        // _x005F_ decodes to an underscore, so the x0041_ after it stays literal, giving
        // a_x0041_B. B1 resolves index 5, whose _x0009_ becomes a tab.
        QTest::newRow("escapes in strings are decoded")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>a_x005F_x0041__x0042_</t></is></c>"
                   "<c r=\"B1\" t=\"s\"><v>5</v></c>")
            << true << false << false << 0 << true << QStringList{"1,1=s:a_x0041_B", "1,2=s:tab\there"};
        // A comment inside v joins the text around it into 12. The inline string joins an entity,
        // a character reference and CDATA, whose & is taken literally.
        QTest::newRow("values split by comments, entities and CDATA")
            << row("<c r=\"A1\"><v>1<!-- note -->2</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>&lt;&#x41;"
                   "<![CDATA[&b]]></t></is></c>")
            << false << false << false << 0 << true << QStringList{"1,1=d:12", "1,2=s:<A&b"};
        // XFD1048576 is the last cell a sheet allows: its column is 24 × 676 + 6 × 26 + 4 = 16384,
        // its row 1048576. A column past int and a row of eleven digits are dropped.
        QTest::newRow("column beyond int and row overflow are skipped")
            << row("<c r=\"ZZZZZZZZZZZZZZ1\"><v>1</v></c><c r=\"A99999999999\"><v>2</v></c>"
                   "<c r=\"XFD1048576\"><v>3</v></c>")
            << false << false << false << 0 << true << QStringList{"1048576,16384=d:3"};
        // A twenty-digit shared string index stays its text. A twenty-digit reference or row
        // number drops the cell or the row, while row 2 after it reads normally.
        QTest::newRow("numbers of twenty digits are refused as they are read")
            << sheet_xml(
                   "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99999999999999999999</v></c>"
                   "<c r=\"B99999999999999999999\"><v>2</v></c></row>"
                   "<row r=\"99999999999999999999\"><c><v>3</v></c></row><row r=\"2\"><c><v>4</v></c></row>")
            << true << false << false << 0 << true << QStringList{"1,1=s:99999999999999999999", "2,1=d:4"};
        // Index 3 is the string made of two runs.
        QTest::newRow("shared string resolved") << row("<c r=\"A1\" t=\"s\"><v>3</v></c>") << true << false
                                                << false << 0 << true << QStringList{"1,1=s:three"};
        QTest::newRow("shared string unresolved gives its index text")
            << row("<c r=\"A1\" t=\"s\"><v>3</v></c>") << false << false << false << 0 << true
            << QStringList{"1,1=s:3"};
        // An index past the six strings gives the index as text, like an unresolved one.
        QTest::newRow("shared string beyond the list gives its index text")
            << row("<c r=\"A1\" t=\"s\"><v>17</v></c>") << true << false << false << 0 << true
            << QStringList{"1,1=s:17"};
        QTest::newRow("negative shared string index gives its text")
            << row("<c r=\"A1\" t=\"s\"><v>-1</v></c>") << true << false << false << 0 << true
            << QStringList{"1,1=s:-1"};
        // Index 5 is the last string; 6 is one past it.
        QTest::newRow("shared string one past the list gives its index text")
            << row("<c r=\"A1\" t=\"s\"><v>5</v></c><c r=\"B1\" t=\"s\"><v>6</v></c>") << true << false
            << false << 0 << true << QStringList{"1,1=s:tab\there", "1,2=s:6"};
        QTest::newRow("booleans") << row("<c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c><c "
                                         "r=\"C1\" t=\"b\"><v>true</v>"
                                         "</c>")
                                  << false << false << false << 0 << true
                                  << QStringList{"1,1=b:true", "1,2=b:false", "1,3=b:true"};
        // A styled cell without a value is still delivered, as an empty text.
        QTest::newRow("number and styled cell without value")
            << row("<c r=\"A1\"><v>2.5</v></c><c r=\"B1\" s=\"3\"/><c r=\"C1\" t=\"e\"><v>#N/A</v></c>")
            << false << false << false << 0 << true << QStringList{"1,1=d:2.5", "1,2=s:", "1,3=s:#N/A"};
        QTest::newRow("inline string runs joined")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><t>cd</t></r></is></c>") << false
            << false << false << 0 << true << QStringList{"1,1=s:abcd"};
        // The rPh text is left out of both the inline string and shared string 4.
        QTest::newRow("phonetic runs are no text")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>ab</t><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c>"
                   "<c r=\"B1\" t=\"s\"><v>4</v></c>")
            << true << false << false << 0 << true << QStringList{"1,1=s:ab", "1,2=s:kanji"};
        // With stop_at 3 the function returns false on the third cell. The read still reports
        // success, and D1 is never delivered.
        QTest::newRow("function stops at the third cell")
            << row("<c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c><c "
                   "r=\"D1\"><v>4</v></c>")
            << false << false << false << 3 << true << QStringList{"1,1=d:1", "1,2=d:2", "1,3=d:3"};
        // With stop_after_sheet_data, the broken markup after sheetData is not read, so the result
        // is true.
        QTest::newRow("error after sheetData ignored when stopping there")
            << sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<broken></worksheet>") << false
            << false << true << 0 << true << QStringList{"1,1=d:1"};
        QTest::newRow("error after sheetData counts otherwise")
            << sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<broken></worksheet>") << false
            << false << false << 0 << false << QStringList{"1,1=d:1"};
        // B1 lacks its closing tag, so the error comes before B1 is whole: only A1 is delivered,
        // and the result is false.
        QTest::newRow("malformed sheet delivers the cells before the error")
            << QByteArray(
                   "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></row>")
            << false << false << false << 0 << false << QStringList{"1,1=d:1"};
        // With formula_as_value, a cached value wins over the formula; a cell with only a formula
        // delivers its formula text.
        QTest::newRow("formula as value, cached result wins")
            << row("<c r=\"A1\"><f>SUM(B1:C1)</f><v>5</v></c><c r=\"B1\"><f>NOW()</f></c>") << false << true
            << false << 0 << true << QStringList{"1,1=d:5", "1,2=s:NOW()"};
        // The formula 1 is delivered as text, while B1's cached value keeps its boolean type from
        // t="b".
        QTest::newRow("formula as value is text, the cached value keeps its type")
            << row("<c r=\"A1\"><f>1</f></c><c r=\"B1\" t=\"b\"><f>TRUE()</f><v>1</v></c>") << false << true
            << false << 0 << true << QStringList{"1,1=s:1", "1,2=b:true"};
        // Without the option, a formula-only cell is delivered empty.
        QTest::newRow("formula ignored without the option")
            << row("<c r=\"A1\"><f>1+1</f></c>") << false << false << false << 0 << true
            << QStringList{"1,1=s:"};
        // A c element outside sheetData is not a cell of the sheet: nothing is delivered, yet the
        // read succeeds.
        QTest::newRow("cells outside sheetData are not delivered")
            << QByteArray("<worksheet><c r=\"A1\"><v>1</v></c><sheetData/></worksheet>") << false << false
            << false << 0 << true << QStringList{};
        // Covers single quotes, spaces around =, xml:space and a shared formula. Also a v nested
        // in an unknown element, several is elements (their texts join) and several v elements
        // (the last wins), an escape in a str value and a two-byte character.
        QTest::newRow("cells read whole in their usual forms")
            << row("<c r='A1' t = \"s\" ><v>1</v></c><c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t "
                   "xml:space=\"preserve\"> a </t><t>b</t></is></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/>"
                   "<v>4</v></c><c r=\"D1\"><x><v>5</v></x></c><c r=\"E1\" t=\"inlineStr\"><v>7</v><is/></c>"
                   "<c r=\"F1\" t=\"inlineStr\"><is>loose</is></c><c r=\"G1\" t=\"inlineStr\"><is><t>x</t>"
                   "</is><is><t>y</t></is></c><c r=\"H1\"><v>1</v><v>2</v></c><c r=\"I1\" t=\"b\"><v>1</v>"
                   "<f>x</f></c><c r=\"J1\" xml:space=\"preserve\"><v> 3 </v></c><c "
                   "r=\"K1\"><v>\xC3\xA9</v></c>"
                   "<c r=\"L1\" t=\"str\"><v>_x0041_</v></c><c r=\"M1\" t=\"e\"><v>#DIV/0!</v></c>")
            << true << false << false
            << 0 << true << QStringList{"1,1=s:one",     "1,2=s: a b", "1,3=d:4",       "1,4=d:5",
                                        "1,5=s:",        "1,6=s:",     "1,7=s:xy",      "1,8=d:2",
                                        "1,9=b:true",    "1,10=d:3",   "1,11=s:\u00e9", "1,12=s:A",
                                        "1,13=s:#DIV/0!"};
        // Plain cells sit beside forms that leave the plain path. These include an empty typed
        // cell, ], &amp;, a tab, a two-byte character, an unknown attribute cm, and an unknown
        // element c2 that is skipped, so H1 is missing. The row also has an empty t, a 6000-byte v
        // that is no number and stays text, and a t="s" cell whose is is ignored while v 1 gives
        // "one".
        QTest::newRow("cells in the plain form and next to it")
            << row("<c r=\"A1\" s=\"2\" t=\"s\"/><c r=\"B1\"></c><c r=\"C1\" t=\"inlineStr\"><is><t>a]b</t>"
                   "</is></c><c r=\"D1\" t=\"inlineStr\"><is><t>a&amp;b</t></is></c><c r=\"E1\" "
                   "t=\"inlineStr\"><is><t>a\tb</t></is></c><c r=\"F1\" t=\"inlineStr\"><is><t>\xC3\xA9</t>"
                   "</is></c><c r=\"G1\" cm=\"1\"><v>7</v></c><c2 r=\"H1\"><v>8</v></c2><c r=\"I1\" "
                   "t=\"inlineStr\"><is><t></t></is></c><c r=\"J1\"><v>" +
                   QByteArray(6000, 'x') + "</v></c><c r=\"K1\" t=\"s\"><is><t>no</t></is><v>1</v></c>")
            << true << false << false << 0 << true
            << QStringList{"1,1=s:",    "1,2=s:",     "1,3=s:a]b",
                           "1,4=s:a&b", "1,5=s:a\tb", "1,6=s:\u00e9",
                           "1,7=d:7",   "1,9=s:",     "1,10=s:" + QString(6000, u'x'),
                           "1,11=s:one"};
        // A repeated attribute is a well-formedness error: the read stops there, after A1, with
        // false.
        QTest::newRow("a repeated attribute is refused")
            << row("<c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\" t=\"s\"><v>1</v></c>") << true << false
            << false << 0 << false << QStringList{"1,1=d:1"};
        // Elements with a namespace prefix are read by their local names; C3 places the cell at
        // row 3, column 3 although its row has no r.
        QTest::newRow("prefixed elements")
            << QByteArray(
                   "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                   "<x:sheetData><x:row><x:c r=\"C3\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c>"
                   "</x:row></x:sheetData></x:worksheet>")
            << false << false << false << 0 << true << QStringList{"3,3=s:p"};
    }

    void edge_cases() {
        QFETCH(QByteArray, sheet);
        QFETCH(bool, resolve);
        QFETCH(bool, formula_as_value);
        QFETCH(bool, stop_after_sheet_data);
        QFETCH(int, stop_at);
        QFETCH(bool, result);
        QFETCH(QStringList, cells);

        // The usual cell is read whole in one pass; a comment in each cell leaves every one to the token
        // by token path instead, which must read the same.
        QByteArray token_by_token = sheet;
        // The pattern ends with >, so the </c2> in one row is left alone.
        token_by_token.replace("</c>",
                               "<!-- -->"
                               "</c>");
        // Both forms must give the same cells and the same result.
        for (const QByteArray& form : {sheet, token_by_token}) {
            // The document loads a sound package; the sheet under test replaces it on disk, since the
            // reader reads the package afresh and must cope with what the full loader refuses.
            const QString path = write(sheet_xml({}));
            // Opening needs the sound package; the bytes under test then replace it at the same
            // path.
            QXlsx::Document doc(path);
            QVERIFY(doc.isLoadPackage());
            QVERIFY(fzm::test::xlsx::write_package(path, minimal_parts(form, shared_strings)));
            QXlsx::sax_options options;
            options.resolve_shared_strings = resolve;
            options.formula_as_value = formula_as_value;
            options.stop_after_sheet_data = stop_after_sheet_data;
            QStringList seen;
            // The sheet is chosen by the name Data; its lower case form is refused in
            // refused_without_calling.
            const bool ok =
                doc.read_sheet_sax(QStringLiteral("Data"), options, [&](const QXlsx::sax_cell& cell) {
                    // No expected list contains this marker, so any cell whose text field is
                    // filled fails the comparison.
                    if (!cell.text.isEmpty()) {
                        seen << QStringLiteral("text not empty");
                    }
                    seen << describe(cell);
                    // Returns false once seen holds stop_at entries, which stops the read; with 0
                    // it never stops.
                    return stop_at == 0 || seen.size() < stop_at;
                });
            QCOMPARE(ok, result);
            QCOMPARE(seen, cells);
        }
    }

    // Values of every kind with the reader's refill at each byte that matters: in their tags, at their
    // start and end, inside references, characters of several bytes, line ends and escapes, and in the
    // shared string a cell names. Each is read whole by the streaming reader and by the document.
    void values_across_a_refill_data() {
        QTest::addColumn<QByteArray>("cells");   // the cells of row 1, from A1 on
        QTest::addColumn<QByteArray>("shared");  // shared string 10, placed across its part's refill
        QTest::addColumn<bool>("formula_as_value");
        QTest::addColumn<QStringList>("streamed");
        QTest::addColumn<QVariantList>("document");  // what the document reads in A1, B1 and on

        // Each value puts the dense stretch after 5000 x, so the positions tested cover both ends
        // of the run and every dense byte.
        const QByteArray value = long_run + dense_xml;
        const QString text = QString::fromLatin1(long_run) + dense_text;
        const QByteArray formula = "LEN(\"" + long_run + "\")";
        // Cell A1 names shared string 10, the first after the ten plain strings that
        // values_across_a_refill writes.
        const QByteArray string_10 = "<c r=\"A1\" t=\"s\"><v>10</v></c>";
        const QDate leap_day(2024, 2, 29);

        QTest::newRow("formula text after its formula")
            << "<c r=\"A1\" t=\"str\"><f>" + formula + "</f><v>" + value + "</v></c>" << QByteArray() << false
            << QStringList{"1,1=s:" + text} << QVariantList{text};
        QTest::newRow("formula text alone")
            << "<c r=\"A1\" t=\"str\"><v>" + value + "</v></c>" << QByteArray() << false
            << QStringList{"1,1=s:" + text} << QVariantList{text};
        // The document reads no value for a formula without a cached value, so its expected value
        // is a null QVariant.
        QTest::newRow("formula read as the value")
            << "<c r=\"A1\" t=\"str\"><f>" + value + "</f></c>" << QByteArray() << true
            << QStringList{"1,1=s:" + QString::fromLatin1(long_run) + dense_formula}
            << QVariantList{QVariant()};
        QTest::newRow("shared string") << string_10 << "<si><t>" + value + "</t></si>" << false
                                       << QStringList{"1,1=s:" + text} << QVariantList{text};
        // A run's rPr properties are no text: ab joins the value directly.
        QTest::newRow("shared string of runs")
            << string_10
            << "<si><r><t>ab</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">" + value + "</t></r></si>"
            << false << QStringList{"1,1=s:ab" + text} << QVariantList{"ab" + text};
        QTest::newRow("inline string")
            << "<c r=\"A1\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>" << QByteArray() << false
            << QStringList{"1,1=s:" + text} << QVariantList{text};
        QTest::newRow("inline string of runs")
            << "<c r=\"A1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><rPr><b/></rPr><t>" + value +
                   "</t></r></is></c>"
            << QByteArray() << false << QStringList{"1,1=s:ab" + text} << QVariantList{"ab" + text};
        // The long formula pushes the v past the refill for most positions; the number must still
        // read as -0.0025.
        QTest::newRow("number after a long formula")
            << "<c r=\"A1\"><f>" + formula + "</f><v>-2.5E-3</v></c>" << QByteArray() << false
            << QStringList{"1,1=d:-0.0025"} << QVariantList{-0.0025};
        QTest::newRow("boolean after a long formula")
            << "<c r=\"A1\" t=\"b\"><f>" + formula + "</f><v>1</v></c>" << QByteArray() << false
            << QStringList{"1,1=b:true"} << QVariantList{true};
        QTest::newRow("error after a long formula")
            << "<c r=\"A1\" t=\"e\"><f>" + formula + "</f><v>#DIV/0!</v></c>" << QByteArray() << false
            << QStringList{"1,1=s:#DIV/0!"} << QVariantList{QStringLiteral("#DIV/0!")};
        // Style 1 is a date format, so the document reads the serial 45351 as 2024-02-29, while
        // the stream delivers the plain number.
        QTest::newRow("date serial after a long formula")
            << "<c r=\"A1\" s=\"1\"><f>" + formula + "</f><v>45351</v></c>" << QByteArray() << false
            << QStringList{"1,1=d:45351"} << QVariantList{leap_day};
        // An ISO date streams as the same serial.
        QTest::newRow("date in ISO form after a long formula")
            << "<c r=\"A1\" t=\"d\"><f>" + formula + "</f><v>2024-02-29</v></c>" << QByteArray() << false
            << QStringList{"1,1=d:45351"} << QVariantList{leap_day};
    }

    void values_across_a_refill() {
        QFETCH(QByteArray, cells);
        QFETCH(QByteArray, shared);
        QFETCH(bool, formula_as_value);
        QFETCH(QStringList, streamed);
        QFETCH(QVariantList, document);

        // window_ is -1 when the reader held the probe whole, and nothing can then be placed
        // across a refill.
        const qsizetype window = window_;
        QVERIFY2(window > 0, "the reader holds a long text whole: there is no refill to place values across");
        const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const QByteArray sheet_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                                      "\"><sheetData><row r=\"1\">";
        const QByteArray sheet_tail = "</row></sheetData>";
        QByteArray strings_head = "<sst xmlns=\"" + main + "\">";
        // Strings 0 to 9 are the digits, so a cell naming 10 reaches the string placed across the
        // refill.
        for (int i = 0; i < 10; ++i) {
            strings_head += "<si><t>" + QByteArray::number(i) + "</t></si>";
        }

        // Style 1 shows a date.
        const QByteArray styles =
            "<styleSheet xmlns=\"" + main +
            "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>"
            "</styleSheet>";

        // Positions come from both targets and shift both parts at once: one position puts that
        // byte of cells and that byte of shared first after their respective windows.
        QList<qsizetype> positions = refill_positions(cells);
        if (!shared.isEmpty()) {
            positions += refill_positions(shared);
        }
        // Sorting and then unique drops positions the two targets share, so each package is
        // written once.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

        const QString path = dir_ + "/across.xlsx";
        for (const qsizetype at : positions) {
            const QByteArray sheet =
                placed(sheet_head, cells, sheet_tail, "</worksheet>", window, std::min(at, cells.size()));
            // Without a shared target, the strings part ends straight after the ten digits.
            const QByteArray strings = shared.isEmpty() ? strings_head + "</sst>"
                                                        : placed(strings_head, shared, {}, "</sst>", window,
                                                                 std::min(at, shared.size()));
            // placed returns empty when its head is too long for the window.
            QVERIFY(!sheet.isEmpty() && !strings.isEmpty());
            fzm::test::xlsx::parts parts = minimal_parts(sheet, strings);
            // styles.xml is added and linked from the workbook relationships, so style 1 reaches
            // the document and the date row reads as a date.
            parts["xl/styles.xml"] = styles;
            parts["xl/_rels/workbook.xml.rels"].replace(
                "</Relationships>",
                "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/styles\" Target=\"styles.xml\"/></Relationships>");
            // quick_zip is used because this loop writes one package per position.
            QVERIFY(fzm::test::xlsx::write_bytes(path, quick_zip(parts)));

            // Each failure names the position, that is, the byte of the target first after the
            // refill.
            const QString where = QStringLiteral("byte %1 first after the refill: ").arg(at);
            QXlsx::Document doc(path);
            QXlsx::sax_options options;
            options.resolve_shared_strings = true;
            options.formula_as_value = formula_as_value;
            QStringList seen;
            // Sheet 0 is read by position, with shared strings resolved, so string 10 is read
            // across its own part's refill.
            const bool ok = doc.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
                seen << describe(cell);
                return true;
            });
            QVERIFY2(ok, qPrintable(where + "the streaming read failed"));
            // Compared by hand so that only the first differing cell is reported, briefly, rather
            // than two lists of long texts.
            if (seen != streamed) {
                QFAIL(qPrintable(where + first_difference(seen, streamed)));
            }
            // The document loads the same package in full; load_error explains a failed load.
            QVERIFY2(doc.isLoadPackage(), qPrintable(where + doc.load_error()));
            // Column c + 1 of row 1 is compared with the c-th expected value.
            for (qsizetype c = 0; c < document.size(); ++c) {
                const QVariant read = doc.read(1, int(c) + 1);
                if (read != document.at(c)) {
                    QFAIL(qPrintable(where + "the document's " +
                                     first_difference({read.toString()}, {document.at(c).toString()})));
                }
            }
        }
    }

    // A workbook our writer saves, long texts of every kind in many rows, so that the reader's refills fall
    // into them wherever they come: every cell is streamed as it was written.
    void long_texts_our_writer_saves() {
        // 120 rows of several thousand characters per cell make the parts far longer than one
        // window, so refills fall at many places inside texts.
        const int rows = 120;
        // Formula texts come only from a workbook read in; the writer then saves them, with their formula
        // or without one.
        QByteArray data;
        for (int r = 1; r <= rows; ++r) {
            const QByteArray n = QByteArray::number(r);
            // toHtmlEscaped escapes &, <, > and quotes so the texts can sit in the v element;
            // columns A and B leave out the escaped list, since a plain v would not carry it.
            data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"str\"><f>REPT(\"a\"," + n + ")</f><v>" +
                    long_text(r, 1, false).toHtmlEscaped().toUtf8() + "</v></c><c r=\"B" + n +
                    "\" t=\"str\"><v>" + long_text(r, 2, false).toHtmlEscaped().toUtf8() + "</v></c></row>";
        }
        const QString source = dir_ + "/formula_texts.xlsx";
        QVERIFY(fzm::test::xlsx::write_package(source, minimal_parts(sheet_xml(data))));
        const QString path = dir_ + "/long_texts.xlsx";
        const QDate first_day(2024, 1, 1);
        {
            // The document is loaded, edited and saved in its own scope, so it is gone before the
            // saved file is read back.
            QXlsx::Document doc(source);
            QVERIFY(doc.isLoadPackage());
            for (int r = 1; r <= rows; ++r) {
                // Column C gets long texts through write and D through writeInlineString, both
                // with the escaped list; E to G get a number, a boolean and a date.
                QVERIFY(doc.write(r, 3, long_text(r, 3, true)));
                QVERIFY(doc.currentWorksheet()->writeInlineString(r, 4, long_text(r, 4, true)));
                QVERIFY(doc.write(r, 5, r + 0.25));
                QVERIFY(doc.write(r, 6, r % 2 == 0));
                QVERIFY(doc.write(r, 7, first_day.addDays(r)));
            }
            QVERIFY(doc.saveAs(path));
        }
        // The value written to each of the seven columns; column 7, and any other, falls to the
        // date.
        const auto expected = [&](int r, int c) -> QVariant {
            switch (c) {
                case 1:
                case 2:
                    return long_text(r, c, false);
                case 3:
                case 4:
                    return long_text(r, c, true);
                case 5:
                    return r + 0.25;
                case 6:
                    return r % 2 == 0;
                default:
                    return first_day.addDays(r);
            }
        };

        QXlsx::Document doc(path);
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        int cells = 0;
        QString wrong;
        QVERIFY(doc.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
            ++cells;
            QVariant want = expected(cell.row, cell.column);
            // The stream delivers dates as serials counted from 1899-12-30; row 1's 2024-01-02 is
            // 45293.
            if (want.typeId() == QMetaType::QDate) {
                want = double(QDate(1899, 12, 30).daysTo(want.toDate()));
            }
            // Only the first wrong cell is kept; the read goes on so that every cell is counted.
            if (wrong.isEmpty() && cell.value != want) {
                wrong = QStringLiteral("cell %1,%2: %3")
                            .arg(cell.row)
                            .arg(cell.column)
                            .arg(first_difference({cell.value.toString()}, {want.toString()}));
            }
            return true;
        }));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Seven cells per row, 840 in all: none dropped, none repeated.
        QCOMPARE(cells, rows * 7);
        // The document's own load must read the same values.
        QVERIFY(doc.isLoadPackage());
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= 7; ++c) {
                QVERIFY2(doc.read(r, c) == expected(r, c), qPrintable(QStringLiteral("%1,%2").arg(r).arg(c)));
            }
        }
    }

    void refused_without_calling_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("unknown name") << 0;
        QTest::newRow("name in other case") << 1;
        QTest::newRow("position outside the list") << 2;
        QTest::newRow("negative position") << 3;
        QTest::newRow("document without a file") << 4;
        QTest::newRow("file gone since loading") << 5;
    }

    void refused_without_calling() {
        QFETCH(int, how);
        // A one-sheet package, so position 1 is outside the list and Data is its only name.
        const QString path = write(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
        QXlsx::Document doc(path);
        // A document made in memory and never saved has no file to read.
        QXlsx::Document fresh;
        QVERIFY(fresh.write(1, 1, 1.0));
        int calls = 0;
        // Counts calls; it always returns true, so any call at all would show in calls.
        const auto count = [&](const QXlsx::sax_cell&) { return ++calls > 0; };
        bool ok = true;
        switch (how) {
            case 0:
                ok = doc.read_sheet_sax(QStringLiteral("Missing"), {}, count);
                break;
            case 1:
                // Sheet names are matched with their case.
                ok = doc.read_sheet_sax(QStringLiteral("data"), {}, count);
                break;
            case 2:
                ok = doc.read_sheet_sax(1, {}, count);
                break;
            case 3:
                ok = doc.read_sheet_sax(-1, {}, count);
                break;
            case 4:
                ok = fresh.read_sheet_sax(0, {}, count);
                break;
            default:
                // Removing the file after loading shows that the reader opens the package afresh
                // rather than using what was loaded.
                QVERIFY(QFile::remove(path));
                ok = doc.read_sheet_sax(0, {}, count);
        }
        QVERIFY(!ok);
        // Every refusal comes before the first cell.
        QCOMPARE(calls, 0);
    }

    void empty_function_reads_the_sheet() {
        QXlsx::Document doc(write(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
        // An empty cell function still reads the whole sheet and reports success.
        QVERIFY(doc.read_sheet_sax(0, {}, {}));
        const QString path = write(sheet_xml({}));
        QXlsx::Document broken(path);
        // A part cut off inside a row makes the read fail even with no function to call.
        QVERIFY(fzm::test::xlsx::write_package(path, minimal_parts("<worksheet><sheetData><row>")));
        QVERIFY(!broken.read_sheet_sax(0, {}, {}));
    }

    void reads_the_file_not_the_edits() {
        const QString path = dir_ + "/saved.xlsx";
        {
            QXlsx::Document doc;
            QVERIFY(doc.addSheet(QStringLiteral("first")));
            QVERIFY(doc.addSheet(QStringLiteral("second")));
            // These writes land on the second sheet, as the expected cells show.
            QVERIFY(doc.write(2, 3, QStringLiteral("shared")));
            QVERIFY(doc.write(2, 4, QDate(2024, 1, 1)));
            QVERIFY(doc.saveAs(path));
        }
        QXlsx::Document doc(path);
        // An edit after loading that is never saved: the stream must not deliver cell 5,5.
        QVERIFY(doc.write(5, 5, 1.0));
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        QStringList seen;
        QVERIFY(doc.read_sheet_sax(QStringLiteral("second"), options, [&](const QXlsx::sax_cell& cell) {
            seen << describe(cell);
            return true;
        }));
        // The date comes back as its serial, 45292 for 2024-01-01, and the string reads back whole
        // with shared strings resolved.
        QCOMPARE(seen, (QStringList{"2,3=s:shared", "2,4=d:45292"}));
    }
};

FZM_TEST_MAIN_CORE(tst_sheet_reader)
#include "tst_sheet_reader.moc"
