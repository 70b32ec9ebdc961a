/*
 * Tests the XML reader by turning a document into one flat list of string tokens in two
 * independent ways, through xml_reader and through QXmlStreamReader, and comparing the lists. The
 * data-driven check runs each row through both parsers and requires them to agree on whether it is
 * well formed and, when it is, on every token. It then rereads the row with the reader's fast
 * lanes tried before each general step, and again through sources that hand out 1, 2, 3 or 7 bytes
 * at a time, and expects the same tokens each time. Further tests cover the nesting, attribute and
 * namespace bounds with their error messages and offsets, UTF-16 input, and the simple-child and
 * simple-text lanes one call at a time.
 */
#include "qxlsx/xml_reader.h"
#include "tests/support/test_main.h"

#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <span>

using QXlsx::detail::xml_reader;

namespace {

// Hands out a document a few bytes at a time, so every token meets the end of the buffer somewhere.
class trickle_source final : public QXlsx::detail::byte_source {
public:
    // The bytes are moved in and owned here, and step caps how much any single read hands back.
    trickle_source(QByteArray bytes, qint64 step) : bytes_(std::move(bytes)), step_(step) {}
    qint64 read(char* data, qint64 max) override {
        // n is the smallest of the requested size, the step and the bytes left; with 10 bytes,
        // step 3 and pos_ at 9 it is 1, and once pos_ reaches the size every later read returns 0.
        const qint64 n = std::min({max, step_, qint64(bytes_.size()) - pos_});
        std::memcpy(data, bytes_.constData() + pos_, size_t(n));
        pos_ += n;
        return n;
    }

private:
    QByteArray bytes_;
    qint64 step_;
    // Offset of the next byte to hand out; only read advances it.
    qint64 pos_ = 0;
};

// The explicit size is passed because a string_view from the reader need not end in a zero byte.
QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Builds a start token in the same form qt_trace uses, with the attributes sorted so their order
// in the tag does not matter: <a y="2" x="1"> with no namespace becomes "S{}a {}x=1 {}y=2".
QString start_token(std::string_view namespace_uri, std::string_view name,
                    std::span<const xml_reader::attribute> attributes) {
    QStringList listed;
    for (const xml_reader::attribute& a : attributes) {
        listed << QStringLiteral("{%1}%2=%3").arg(utf8(a.namespace_uri), utf8(a.local), utf8(a.value));
    }
    listed.sort();
    return QStringLiteral("S{%1}%2 %3").arg(utf8(namespace_uri), utf8(name), listed.join(u' '));
}

// The document as a list of tokens: "S{namespace}name a=v ..." (attributes sorted), "T text" with adjacent
// text joined, "E{namespace}name", and "error" at a fault. With lanes, the fast lanes read every element,
// start tag and end tag of the usual names they take, and their pieces are listed as the tokens they
// stand for.
QStringList our_trace(QXlsx::detail::byte_source& source, bool lanes = false, int* taken = nullptr) {
    // The reader pulls from source as it goes; flat is reused as scratch space by every lane call
    // below.
    xml_reader xml(source);
    xml_reader::flat_element flat;
    QStringList trace;
    QString text;
    // Text from consecutive characters tokens is gathered and listed as one "T" token only when
    // another token arrives or at the end, so text split across buffer edges or steps reads the
    // same.
    auto flush = [&] {
        if (!text.isEmpty()) {
            trace << "T " + text;
            text.clear();
        }
    };
    // Whether a lane took what follows, its tokens then listed.
    const auto take = [&] {
        // Each name is tried in turn, first as a whole element, then as a start tag alone, then as
        // an end tag alone; the first call that succeeds ends the search.
        for (const std::string_view name : {"c", "v", "is", "t", "row", "a", "b"}) {
            if (xml.take_flat_element(name, &flat)) {
                flush();
                // The element's nodes carry no namespace declaration: they all have the one in force here.
                const QString end = QStringLiteral("E{%1}").arg(utf8(xml.namespace_uri()));
                QStringList open;
                for (size_t k = 0; k < flat.node_count; ++k) {
                    const xml_reader::flat_node& node = flat.nodes[k];
                    // Nodes arrive in document order with their level, so when a node comes at a
                    // level no deeper than the open list, the open ones are closed first; for
                    // is(0), t(1), t(1) the second t closes the first t before it opens.
                    while (open.size() > node.level) {
                        trace << end + open.takeLast();
                    }
                    trace << start_token(xml.namespace_uri(), node.name, flat.attributes_of(node));
                    // Empty text lists nothing, as flush in both traces skips empty text, so <v/>
                    // read whole gives the same tokens as on the general path.
                    if (!node.text.empty()) {
                        trace << "T " + utf8(node.text);
                    }
                    open << utf8(node.name);
                }
                while (!open.isEmpty()) {
                    trace << end + open.takeLast();
                }
                return true;
            }
            // After a start tag alone is taken, the reader stands on that tag, so its name,
            // namespace and attributes are read from the reader itself.
            if (xml.take_start_tag(name, &flat)) {
                flush();
                trace << start_token(xml.namespace_uri(), xml.local_name(), xml.attributes());
                return true;
            }
            if (xml.take_end_tag(name)) {
                flush();
                trace << QStringLiteral("E{%1}%2").arg(utf8(xml.namespace_uri()), utf8(xml.local_name()));
                return true;
            }
        }
        return false;
    };
    // With lanes on, the lanes are tried at every position before next(); a taken piece skips
    // next() for this round and is counted in taken.
    while (!xml.at_end()) {
        if (lanes && take()) {
            if (taken) {
                ++*taken;
            }
            continue;
        }
        // Tokens with no case here, such as comments, instructions and the document's start and
        // end, add nothing to the trace.
        switch (xml.next()) {
            case xml_reader::start_element:
                flush();
                trace << start_token(xml.namespace_uri(), xml.local_name(), xml.attributes());
                break;
            case xml_reader::end_element:
                flush();
                trace << QStringLiteral("E{%1}%2").arg(utf8(xml.namespace_uri()), utf8(xml.local_name()));
                break;
            case xml_reader::characters:
                text += utf8(xml.text());
                break;
            // The tests judge a document malformed by the trace ending in "error", so nothing may
            // be listed after it.
            case xml_reader::invalid:
                flush();
                trace << QStringLiteral("error");
                break;
            default:
                break;
        }
    }
    flush();
    return trace;
}

// Hands the whole byte array over at once through a memory_source.
QStringList our_trace(const QByteArray& bytes, bool lanes = false, int* taken = nullptr) {
    QXlsx::detail::memory_source source(bytes);
    return our_trace(source, lanes, taken);
}

// The same list as Qt's own parser makes it: the independent judge of what a document holds.
QStringList qt_trace(const QByteArray& bytes) {
    // Qt's reader is given the raw bytes, so it detects the encoding and checks well-formedness by
    // itself.
    QXmlStreamReader xml(bytes);
    QStringList trace;
    QString text;
    // depth counts open elements so that only text inside the root element is listed; whitespace
    // or text outside it is dropped.
    int depth = 0;
    auto flush = [&] {
        if (!text.isEmpty()) {
            trace << "T " + text;
            text.clear();
        }
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                flush();
                ++depth;
                QStringList attributes;
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    attributes << QStringLiteral("{%1}%2=%3").arg(a.namespaceUri(), a.name(), a.value());
                }
                attributes.sort();
                trace << QStringLiteral("S{%1}%2 %3")
                             .arg(xml.namespaceUri(), xml.name(), attributes.join(u' '));
                break;
            }
            case QXmlStreamReader::EndElement:
                flush();
                --depth;
                trace << QStringLiteral("E{%1}%2").arg(xml.namespaceUri(), xml.name());
                break;
            case QXmlStreamReader::Characters:
            // Entity references add their text as characters do, so both kinds join into one "T"
            // token.
            case QXmlStreamReader::EntityReference:
                if (depth > 0) {
                    text += xml.text();
                }
                break;
            default:
                break;
        }
    }
    flush();
    // Qt's error is listed after whatever was read before it, so on a parse error both traces end
    // in "error".
    if (xml.hasError()) {
        trace << QStringLiteral("error");
    }
    return trace;
}

}  // namespace

// The parser under every part the library reads: what it accepts and refuses against Qt's parser, and
// that the way the bytes arrive changes nothing.
class tst_xml_reader final : public QObject {
    Q_OBJECT

private slots:
    void agrees_with_qt_data() {
        // Each row carries a document and whether both parsers must call it well formed.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("well_formed");

        // The spreadsheet main namespace, put on roots of rows that look like sheet parts.
        const QByteArray main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
        QTest::newRow("plain") << QByteArray("<a><b>text</b><c/></a>") << true;
        QTest::newRow("declaration and byte order mark")
            << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a/>")
            << true;
        QTest::newRow("attributes, quotes and spaces")
            << QByteArray("<a x = \"1\" y='two &amp; &quot;3&quot;' z=\"tab\there\r\nline\"\n/>") << true;
        QTest::newRow("references in text")
            << QByteArray("<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x1F600;&#0000067;</a>") << true;
        QTest::newRow("line ends in text") << QByteArray("<a>one\r\ntwo\rthree\n</a>") << true;
        QTest::newRow("CDATA, comments and instructions")
            << QByteArray(
                   "<!-- before --><?app data?><a><![CDATA[<b>&x;]]]]><![CDATA[>]]><!-- in -->x<?pi?></a>"
                   "<!-- after -->")
            << true;
        QTest::newRow("namespaces") << QByteArray("<x:a xmlns:x=\"urn:x\" " + main +
                                                  "><b x:q=\"1\"/><y:c xmlns:y=\"urn:y\" "
                                                  "xmlns=\"urn:d\"><d/></y:c><e xml:space=\"preserve\"/>"
                                                  "</x:a>")
                                    << true;
        QTest::newRow("default namespace undone")
            << QByteArray("<a xmlns=\"urn:a\"><b xmlns=\"\"/></a>") << true;
        QTest::newRow("multi-byte names and text")
            << QByteArray("<Частота ед=\"Гц\">значение \xF0\x9F\x98\x80</Частота>") << true;
        QTest::newRow("brackets in text") << QByteArray("<a>]] ]>]</a>") << true;
        // Rows in the shapes the lanes take: shared strings, formulas, inline strings with one or
        // two runs, empty and nested v elements.
        QTest::newRow("cells in their usual forms")
            << QByteArray(
                   "<sheetData " + main +
                   "><row r=\"1\" spans=\"1:9\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r='B1' s = \"2\" >"
                   "<f t=\"shared\" si=\"0\"/><v>1.5</v></c><c r=\"C1\" t=\"inlineStr\"><is><t "
                   "xml:space=\"preserve\"> two runs </t><t>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</t></is>"
                   "</c><c r=\"D1\"/><c r=\"E1\"><v></v></c><c r=\"F1\"><v/><x><v>7</v></x></c></row>"
                   "<row r=\"2\"/><row><c><v>a>b</v></c></row></sheetData>")
            << true;
        // Rows with a reference, a comment, a CR LF, a deeper run, other namespaces, stray spaces,
        // prefixed names, references in attributes or a space before '>'; agrees_with_qt checks
        // the lane trace still equals the plain one.
        QTest::newRow("cells the lanes leave to the general path")
            << QByteArray(
                   "<sheetData xmlns:x=\"urn:x\"><row r=\"1\"><c r=\"A1\" x:y=\"1\"><v>1&amp;2</v></c>"
                   "<c r=\"B1\"><v>a<!-- c -->b</v></c><c r=\"C1\"><v>line\r\nend</v></c><c r=\"D1\" "
                   "t=\"inlineStr\"><is><r><t>deep</t></r></is></c><c r=\"E1\"><v>]</v></c><c r=\"F1\" "
                   "xmlns=\"urn:d\"><v>ns</v></c><c r=\"G1\"> <v>1</v> </c><x:c r=\"H1\"><x:v>2</x:v></x:c>"
                   "<c r=\"I1\" a=\"&#65;\" b=\"x&#10;y\" c=\"tab\there\"><v>3</v></c><c r=\"J1\"><v>4</v "
                   "></c><c\tr=\"K1\"/><Ц r=\"1\"/></row ></sheetData>")
            << true;

        // From here on every row is malformed and both parsers must report an error.
        QTest::newRow("mismatched end tag") << QByteArray("<a><b></a></b>") << false;
        QTest::newRow("unclosed element") << QByteArray("<a><b></b>") << false;
        QTest::newRow("duplicate attribute") << QByteArray("<a x=\"1\" x=\"2\"/>") << false;
        QTest::newRow("one attribute under two prefixes")
            << QByteArray("<a xmlns:p=\"urn:p\" xmlns:q=\"urn:p\" p:x=\"1\" q:x=\"2\"/>") << false;
        QTest::newRow("undeclared prefix") << QByteArray("<p:a/>") << false;
        QTest::newRow("undeclared attribute prefix") << QByteArray("<a p:x=\"1\"/>") << false;
        QTest::newRow("less-than in a value") << QByteArray("<a x=\"<\"/>") << false;
        QTest::newRow("unknown entity") << QByteArray("<a>&nbsp;</a>") << false;
        QTest::newRow("reference to a null") << QByteArray("<a>&#0;</a>") << false;
        QTest::newRow("reference beyond Unicode") << QByteArray("<a>&#x110000;</a>") << false;
        QTest::newRow("CDATA end in text") << QByteArray("<a>]]></a>") << false;
        QTest::newRow("text after the root") << QByteArray("<a/>text") << false;
        QTest::newRow("two roots") << QByteArray("<a/><b/>") << false;
        QTest::newRow("no root") << QByteArray("<!-- only -->") << false;
        QTest::newRow("control character") << QByteArray("<a>\x01</a>") << false;
        QTest::newRow("malformed UTF-8") << QByteArray("<a>\xC3\x28</a>") << false;
        QTest::newRow("overlong UTF-8") << QByteArray("<a>\xC0\xBC</a>") << false;
        QTest::newRow("double hyphen in a comment") << QByteArray("<a><!-- a -- b --></a>") << false;
        QTest::newRow("value without quotes") << QByteArray("<a x=1/>") << false;
        QTest::newRow("attribute without a value") << QByteArray("<a x/>") << false;
        QTest::newRow("unterminated comment") << QByteArray("<a><!-- never") << false;
        QTest::newRow("declaration not first") << QByteArray(" <?xml version=\"1.0\"?><a/>") << false;
        QTest::newRow("name starting with a digit") << QByteArray("<1a/>") << false;
        QTest::newRow("empty prefix") << QByteArray("<:a/>") << false;
        // Cell-shaped malformed rows check that the lanes refuse what the general path refuses.
        QTest::newRow("duplicate attribute in a cell")
            << QByteArray("<s><c r=\"A1\" r=\"A2\"><v>1</v></c></s>") << false;
        QTest::newRow("duplicate xml: attribute in a cell")
            << QByteArray("<s><c><is><t xml:space=\"a\" xml:space=\"b\">x</t></is></c></s>") << false;
        QTest::newRow("crossed end tags in a cell") << QByteArray("<s><c r=\"A1\"><v>1</c></v></s>") << false;
        QTest::newRow("control character in a cell")
            << QByteArray("<s><c r=\"A1\"><v>\x01</v></c></s>") << false;
        QTest::newRow("zero byte in a cell")
            << QByteArray("<s><c r=\"A1\"><v>1\0002</v></c></s>", 30) << false;
        QTest::newRow("less-than in a cell's attribute") << QByteArray("<s><c r=\"<\"/></s>") << false;
        QTest::newRow("malformed UTF-8 in a cell") << QByteArray("<s><c><v>\xC3\x28</v></c></s>") << false;
        QTest::newRow("undeclared prefix in a cell") << QByteArray("<s><c p:r=\"1\"/></s>") << false;
        QTest::newRow("attributes without a space between")
            << QByteArray("<s><c r=\"1\"t=\"s\"/></s>") << false;
        QTest::newRow("CDATA end in a cell") << QByteArray("<s><c><v>]]></v></c></s>") << false;
        QTest::newRow("row left open") << QByteArray("<s><row r=\"1\"><c/></s>") << false;
        QTest::newRow("cell cut short") << QByteArray("<s><row r=\"1\"><c r=\"A1\"><v>12") << false;
    }

    void agrees_with_qt() {
        QFETCH(QByteArray, document);
        QFETCH(bool, well_formed);
        const QStringList ours = our_trace(document);
        const QStringList qt = qt_trace(document);
        // Both parsers must judge the row as the data says; tokens are compared only for
        // well-formed rows, since on an error each may stop at a different point.
        QCOMPARE(ours.endsWith(QStringLiteral("error")), !well_formed);
        QCOMPARE(qt.endsWith(QStringLiteral("error")), !well_formed);
        if (well_formed) {
            QCOMPARE(ours, qt);
        }
        // The fast lanes read what the general path reads, refuse nothing themselves and leave it all
        // as they found it when they do not take it.
        QCOMPARE(our_trace(document, true), ours);
        // However the bytes arrive, the tokens are the same.
        for (const qint64 step : {1, 2, 3, 7}) {
            // A fresh source is built for each run because reading consumes it; with step 1 every
            // token boundary meets the end of a read.
            trickle_source source(document, step);
            QCOMPARE(our_trace(source), ours);
            trickle_source lane_source(document, step);
            QCOMPARE(our_trace(lane_source, true), ours);
        }
    }

    void nesting_has_a_limit() {
        const auto nested = [](int depth) {
            return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
        };
        for (const bool lanes : {false, true}) {
            // Exactly max_depth levels pass, one more fails, and a far deeper document fails too,
            // with and without lanes.
            QVERIFY(!our_trace(nested(xml_reader::max_depth), lanes).endsWith(QStringLiteral("error")));
            QVERIFY(our_trace(nested(xml_reader::max_depth + 1), lanes).endsWith(QStringLiteral("error")));
            QVERIFY(our_trace(nested(200000), lanes).endsWith(QStringLiteral("error")));
        }
        // The lanes stop short of the limit too: an element read whole at the deepest level allowed
        // passes, one level more does not.
        const auto cell_at = [](int depth) {
            // depth - 3 wrapping a elements plus c, is and t come to depth levels in all; for
            // depth 5 that is two a elements, with t at level 5.
            return QByteArray("<a>").repeated(depth - 3) + "<c><is><t>x</t></is></c>" +
                   QByteArray("</a>").repeated(depth - 3);
        };
        // At the bound the lane trace must equal the plain trace, not merely lack an error.
        QCOMPARE(our_trace(cell_at(xml_reader::max_depth), true), our_trace(cell_at(xml_reader::max_depth)));
        QVERIFY(our_trace(cell_at(xml_reader::max_depth + 1), true).endsWith(QStringLiteral("error")));
    }

    // A tag of more attributes than spreadsheet programs write is refused at the attribute past the bound,
    // and so are more namespace declarations in scope than they make (every prefixed name is looked up
    // among them), however the bytes arrive; a part at either bound reads.
    void attributes_have_a_limit() {
        const auto cell = [](int attributes) {
            // cell(n) gives one c element with attributes a0 to a(n-1).
            QByteArray bytes = "<s><c";
            for (int i = 0; i < attributes; ++i) {
                bytes += " a" + QByteArray::number(i) + "=\"1\"";
            }
            return bytes + "><v>1</v></c></s>";
        };
        // Declarations on the root and on the element within, used by its attribute.
        const auto declared = [](int count) {
            QByteArray root = "<s";
            QByteArray inner = "<c";
            // Odd i goes on the inner element and even i on the root, so count declarations are in
            // scope at c and p0, declared on the root, is looked up from the inner element; for
            // count 3 the root gets p0 and p2 and the inner gets p1.
            for (int i = 0; i < count; ++i) {
                (i % 2 ? inner : root) +=
                    " xmlns:p" + QByteArray::number(i) + "=\"u" + QByteArray::number(i) + "\"";
            }
            return root + ">" + inner + " p0:a=\"1\"><v>1</v></c></s>";
        };
        // Each pair is a document at the bound and one just past it.
        const QList<std::pair<QByteArray, QByteArray>> cases{
            {cell(xml_reader::max_attributes), cell(xml_reader::max_attributes + 1)},
            {declared(int(xml_reader::max_namespaces)), declared(int(xml_reader::max_namespaces) + 1)}};
        for (const auto& [at_bound, over] : cases) {
            for (const bool lanes : {false, true}) {
                QVERIFY(!our_trace(at_bound, lanes).endsWith(QStringLiteral("error")));
                QCOMPARE(our_trace(at_bound, lanes), qt_trace(at_bound));
                QVERIFY(our_trace(over, lanes).endsWith(QStringLiteral("error")));
            }
            // The over-bound document must also fail when its bytes arrive seven at a time.
            trickle_source source(over, 7);
            QVERIFY(our_trace(source).endsWith(QStringLiteral("error")));
        }
        // With 200000 attributes the reason and offset are read from the reader after it stops;
        // offset 3 is where "<c" begins, right after "<s>".
        QXlsx::detail::memory_source many(cell(200000));
        xml_reader xml(many);
        while (!xml.at_end()) {
            xml.next();
        }
        // The messages name the bounds as 256 attributes and 64 namespace declarations.
        QCOMPARE(QByteArray(xml.error_reason()), QByteArray("more than 256 attributes on one element"));
        QCOMPARE(xml.error_offset(), quint64(3));
        QXlsx::detail::memory_source namespaces(declared(200));
        xml_reader declarations(namespaces);
        while (!declarations.at_end()) {
            declarations.next();
        }
        QCOMPARE(QByteArray(declarations.error_reason()),
                 QByteArray("more than 64 namespace declarations in scope"));
    }

    void reads_utf16() {
        const QString text =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x=\"Гц\">значение \U0001F600</a>");
        // The same text as UTF-8, with its declaration changed to say so, gives the expected
        // tokens, so any difference below comes from decoding alone.
        const QStringList expected = our_trace(text.toUtf8().replace("UTF-16", "UTF-8"));
        QVERIFY(!expected.endsWith(QStringLiteral("error")));
        for (const auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
            // With a byte order mark the whole encoded document is read at once.
            QStringEncoder with_bom(encoding, QStringEncoder::Flag::WriteBom);
            QCOMPARE(our_trace(QByteArray(with_bom(text))), expected);
            QStringEncoder bare(encoding);
            // Without a mark, 3-byte reads split two-byte code units and the surrogate pair of the
            // emoji across reads.
            trickle_source source(bare(text), 3);
            QCOMPARE(our_trace(source), expected);
        }
        // A declared encoding other than the UTF-8 and UTF-16 ones accepted above ends in an
        // error.
        QVERIFY(our_trace(QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>"))
                    .endsWith(QStringLiteral("error")));
    }

    void fast_lanes_read_as_the_general_path() {
        const QByteArray document = "<c><v>12</v><v>1&amp;2</v><v/><v>a</v> <w>x</w><v>\xC3\xA9</v></c>";
        QXlsx::detail::memory_source source(document);
        xml_reader xml(source);
        // The lanes work from a start tag: the reader first stands on c.
        QCOMPARE(xml.next(), xml_reader::start_element);
        std::string_view text;
        // The whole <v>12</v> is consumed and its text handed back in text.
        QVERIFY(xml.take_simple_child("v", &text));
        QCOMPARE(utf8(text), QStringLiteral("12"));
        // A reference is left to the general path, which reads it whole.
        QVERIFY(!xml.take_simple_child("v", &text));
        QCOMPARE(xml.next(), xml_reader::start_element);
        // Text with a reference is not taken, and the reader is left on that v's start tag.
        QVERIFY(!xml.take_simple_text(&text));
        QCOMPARE(xml.next(), xml_reader::characters);
        QCOMPARE(utf8(xml.text()), QStringLiteral("1&2"));
        QCOMPARE(xml.next(), xml_reader::end_element);
        // An empty element gives empty text and stands on its end.
        QCOMPARE(xml.next(), xml_reader::start_element);
        QVERIFY(xml.take_simple_text(&text));
        QVERIFY(text.empty());
        QCOMPARE(xml.token(), xml_reader::end_element);
        // After the empty element the reader stands on its end, so next() goes on to the following
        // v.
        QCOMPARE(xml.next(), xml_reader::start_element);
        QVERIFY(xml.take_simple_text(&text));
        QCOMPARE(utf8(text), QStringLiteral("a"));
        // The space after the taken v comes next as ordinary characters.
        QCOMPARE(xml.next(), xml_reader::characters);
        // Another name, or text beyond plain ASCII, is not taken.
        QVERIFY(!xml.take_simple_child("v", &text));
        QCOMPARE(xml.next(), xml_reader::start_element);
        QCOMPARE(xml.next(), xml_reader::characters);
        QCOMPARE(xml.next(), xml_reader::end_element);
        // The é in the last v is not plain ASCII, so the lane refuses it and the general path
        // reads it.
        QVERIFY(!xml.take_simple_child("v", &text));
        QCOMPARE(xml.next(), xml_reader::start_element);
        QCOMPARE(xml.next(), xml_reader::characters);
        QCOMPARE(utf8(xml.text()), QStringLiteral("é"));
        QCOMPARE(xml.next(), xml_reader::end_element);
        QCOMPARE(xml.next(), xml_reader::end_element);
        // Every lane call that failed left its input in place, so all of the document is still
        // read once through.
        QCOMPARE(xml.next(), xml_reader::end_document);

        // The two-level form, for an inline string of one run.
        QXlsx::detail::memory_source nested("<c><is><t>ab</t></is><is><t>a</t><t>b</t></is></c>");
        xml_reader runs(nested);
        QCOMPARE(runs.next(), xml_reader::start_element);
        // The two-level form takes <is><t>ab</t></is> whole and hands back the inner text.
        QVERIFY(runs.take_simple_child("is", "t", &text));
        QCOMPARE(utf8(text), QStringLiteral("ab"));
        // An is holding two runs is refused and left in place, so next() yields its start tag.
        QVERIFY(!runs.take_simple_child("is", "t", &text));
        QCOMPARE(runs.next(), xml_reader::start_element);
        QCOMPARE(utf8(runs.local_name()), QStringLiteral("is"));
        // Standing on is, the one-level form takes each t in turn; text keeps the last run's
        // value.
        QVERIFY(runs.take_simple_child("t", &text));
        QVERIFY(runs.take_simple_child("t", &text));
        QCOMPARE(utf8(text), QStringLiteral("b"));
        QCOMPARE(runs.next(), xml_reader::end_element);
        QCOMPARE(runs.next(), xml_reader::end_element);
        QCOMPARE(runs.next(), xml_reader::end_document);

        // The usual cells and row tags are all taken by the lanes: four cells, two rows opened and closed.
        const QByteArray usual =
            "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>1</f><v>2</v></c>"
            "<c r=\"C1\" t=\"inlineStr\"><is><t>x</t></is></c></row><row r=\"2\"><c r=\"A2\" "
            "t=\"inlineStr\"><is><t>y</t></is></c></row>"
            "</sheetData>";
        // sheetData is not among the lane names, so it goes the general path; the eight takes are
        // two row starts, two row ends and four whole cells.
        int taken = 0;
        QCOMPARE(our_trace(usual, true, &taken), our_trace(usual));
        QCOMPARE(taken, 8);
    }
};

FZM_TEST_MAIN_CORE(tst_xml_reader)
#include "tst_xml_reader.moc"
