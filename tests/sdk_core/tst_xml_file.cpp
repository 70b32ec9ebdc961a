#include "sdk/core/xml_file.h"

#include <QBuffer>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

#include "tests/support/test_main.h"

namespace {

QString lone_high() {
    return QString(QChar(0xD800));
}

QString lone_low() {
    return QString(QChar(0xDC01));
}

// Nested elements: <a><a>...</a></a>, depth levels in all.
QByteArray nested(int depth) {
    QByteArray bytes;
    bytes.reserve(depth * 7);
    for (int i = 0; i < depth; ++i) {
        bytes += "<a>";
    }
    for (int i = 0; i < depth; ++i) {
        bytes += "</a>";
    }
    return bytes;
}

QDomDocument document_with(const QString& text) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("root"));
    document.appendChild(root);
    root.setAttribute(QStringLiteral("value"), text);
    QDomElement child = document.createElement(QStringLiteral("text"));
    child.appendChild(document.createTextNode(text));
    root.appendChild(child);
    return document;
}

// A device that remembers how far it was read.
class counting_buffer final : public QBuffer {
public:
    explicit counting_buffer(const QByteArray& bytes) {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
    qint64 furthest = 0;

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = QBuffer::readData(data, max);
        furthest = std::max(furthest, pos() + std::max<qint64>(n, 0));
        return n;
    }
};

// A stream, as a pipe or a device gives: eight megabytes of spaces, counted as they are taken.
class stream_of_spaces final : public QIODevice {
public:
    stream_of_spaces() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 delivered = 0;

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, (8 << 20) - delivered);
        std::fill_n(data, n, ' ');
        delivered += n;
        return n > 0 ? n : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// The tree as one line: each element's name, its attributes in order, its children in brackets.
QString outline(const QDomElement& element) {
    QString text = element.tagName();
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList pairs;
    for (int i = 0; i < attributes.count(); ++i) {
        pairs.append(attributes.item(i).nodeName() + "=" + attributes.item(i).nodeValue());
    }
    pairs.sort();
    if (!pairs.isEmpty()) {
        text += "(" + pairs.join(",") + ")";
    }
    QStringList children;
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        children.append(child.isElement() ? outline(child.toElement()) : "'" + child.nodeValue() + "'");
    }
    if (!children.isEmpty()) {
        text += "[" + children.join(" ") + "]";
    }
    return text;
}

}  // namespace

// The one place every XML file of the program is written and read through.
class tst_xml_file final : public QObject {
    Q_OBJECT

private slots:
    void escape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "Частота, Гц"
                               << "Частота, Гц";
        QTest::newRow("control") << QString("a") + QChar(1) + "b"
                                 << "a_x0001_b";
        QTest::newRow("nul") << QString(QChar(0)) << "_x0000_";
        QTest::newRow("lone high surrogate") << "x" + lone_high() << "x_xD800_";
        QTest::newRow("lone low surrogate") << lone_low() + "y"
                                            << "_xDC01_y";
        QTest::newRow("surrogate pair kept")
            << QString::fromUtf8("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("non-characters") << QString(QChar(0xFFFE)) + QChar(0xFFFF) << "_xFFFE__xFFFF_";
        QTest::newRow("tab, line feed and carriage return stay") << "a\tb\nc\rd"
                                                                 << "a\tb\nc\rd";
        QTest::newRow("literal escape sequence") << "_x0041_"
                                                 << "_x005F_x0041_";
        QTest::newRow("literal lower-case sequence") << "_xd800_"
                                                     << "_x005F_xd800_";
        QTest::newRow("underscores that start nothing") << "a_b _x12_ _xZZZZ_"
                                                        << "a_b _x12_ _xZZZZ_";
    }

    // Every text comes back exactly; what XML cannot hold leaves as a readable escape.
    void escape() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(fzm::xml_file::escape(text), escaped);
        QCOMPARE(fzm::xml_file::unescape(escaped), text);
    }

    void unescape_reads_either_case() {
        QCOMPARE(fzm::xml_file::unescape(QStringLiteral("_x00e9_ _x00E9_")), QStringLiteral("é é"));
    }

    void round_trip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("indent");
        QTest::newRow("control, indent 0") << QString("a") + QChar(1) + "b" << 0;
        QTest::newRow("lone surrogate, indent 2") << "x" + lone_high() + "y" << 2;
        QTest::newRow("literal escape, unformatted") << "_x0041_" << -1;
        QTest::newRow("Russian with markup characters") << "Ток < 5 мА & \"ключ\" 'да' ]]>" << 0;
        QTest::newRow("carriage returns and line breaks") << "a\r\nb\rc\n" << 0;
    }

    // A tree written and read back holds the same text in attributes and text nodes, and the file is
    // plain XML that any parser takes.
    void round_trip() {
        QFETCH(QString, text);
        QFETCH(int, indent);
        const QByteArray bytes = fzm::xml_file::to_bytes(document_with(text), indent);
        QVERIFY(bytes.startsWith("<root "));
        QDomDocument plain;
        QVERIFY(plain.setContent(bytes));
        QDomDocument back;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, back, &error), qPrintable(error));
        QCOMPARE(back.documentElement().attribute(QStringLiteral("value")), text);
        QCOMPARE(back.documentElement().firstChildElement(QStringLiteral("text")).text(), text);
        if (indent == 0) {
            QVERIFY(!bytes.contains("\n "));
            QVERIFY(bytes.contains(">\n<text>"));
        }
    }

    void foreign_text_as_qt_reads_it_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text around a CDATA section") << QByteArray("<r>a<![CDATA[b]]>c</r>");
        QTest::newRow("text around an entity") << QByteArray("<r>a&amp;b<![CDATA[<c>]]>&lt;d</r>");
    }

    // A file written elsewhere, with its text in pieces, reads as Qt's own parser reads it.
    void foreign_text_as_qt_reads_it() {
        QFETCH(QByteArray, bytes);
        QDomDocument plain;
        QVERIFY(plain.setContent(bytes));
        QDomDocument back;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, back, &error), qPrintable(error));
        QCOMPARE(back.documentElement().text(), plain.documentElement().text());
        QCOMPARE(back.documentElement().childNodes().size(), plain.documentElement().childNodes().size());
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated") << QByteArray("<root>\n<a value=\"1\">") << "line 2, column";
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "line 1, column";
        QTest::newRow("raw control character") << QByteArray("<root>\x01</root>") << "line 1, column";
        QTest::newRow("33 levels") << nested(33) << "deeper than 32 levels";
        QTest::newRow("100000 levels") << nested(100000) << "deeper than 32 levels";
        QByteArray wide = "<root>";
        for (int i = 0; i < 1001; ++i) {
            wide += "<a/>";
        }
        wide += "</root>";
        QTest::newRow("too many elements") << wide << "more than 1000 elements";
    }

    // Refusals name the place or the limit, and come before any tree is built: quickly even for
    // nesting a tree would take minutes over.
    void refused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QDomDocument document = document_with(QStringLiteral("kept"));
        QString error;
        fzm::xml_file::limits limit;
        limit.max_elements = 1000;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!fzm::xml_file::read(bytes, document, &error, limit));
        QVERIFY2(timer.elapsed() < 20000, "a refusal must not take as long as building the tree");
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(document.documentElement().attribute(QStringLiteral("value")), QStringLiteral("kept"));
    }

    // A file refused as a stream is read only as far as the refusal: the rest never leaves the device.
    void refusal_reads_only_what_comes_before_it() {
        QByteArray bytes = "<root>";
        for (int i = 0; i < 200000; ++i) {
            bytes += "<a/>";
        }
        bytes += "</root>";
        counting_buffer device(bytes);
        fzm::xml_file::limits limit;
        limit.max_elements = 1000;
        QDomDocument document;
        QString error;
        QVERIFY(!fzm::xml_file::read(device, document, &error, limit));
        QVERIFY2(error.contains("more than 1000 elements"), qPrintable(error));
        QVERIFY2(device.furthest < bytes.size() / 10, qPrintable(QString::number(device.furthest)));
    }

    void byte_bound_data() {
        QTest::addColumn<int>("slack");
        QTest::newRow("exactly the bound") << 0;
        QTest::newRow("one byte over") << -1;
    }

    // A file longer than the bound is refused before a byte of it is parsed, and write refuses to put
    // out what read would refuse.
    void byte_bound() {
        QFETCH(int, slack);
        QDomDocument document = document_with(QStringLiteral("some text"));
        const QByteArray bytes = fzm::xml_file::to_bytes(document, 0);
        fzm::xml_file::limits limit;
        limit.max_bytes = bytes.size() + slack;
        counting_buffer device(bytes);
        QDomDocument back;
        QString read_error;
        const bool read = fzm::xml_file::read(device, back, &read_error, limit);
        QByteArray written;
        QBuffer out(&written);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QString write_error;
        const bool wrote = fzm::xml_file::write(out, document, 0, &write_error, limit);
        if (slack == 0) {
            QVERIFY2(read, qPrintable(read_error));
            QVERIFY2(wrote, qPrintable(write_error));
            QCOMPARE(written, bytes);
        } else {
            QVERIFY(!read);
            QCOMPARE(device.furthest, 0);
            QVERIFY2(read_error.contains(QString::number(limit.max_bytes) + " bytes"),
                     qPrintable(read_error));
            QVERIFY(!wrote);
            QVERIFY2(write_error.contains(QString::number(limit.max_bytes) + " bytes"),
                     qPrintable(write_error));
            QVERIFY(!fzm::xml_file::read(bytes, back, nullptr, limit));
        }
    }

    void element_check_data() {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("built");
        QTest::newRow("drops the part")
            << false
            << "root[t(fzm-xml-dropped=t full,k=v) mid['a\rb_x'] t(fzm-xml-dropped=t full,k=w) "
               "after(a=1)[b]]";
        QTest::newRow("refuses the file") << true << QString();
    }

    // A check sees every start tag before anything is built: it drops a part (the part is built empty
    // with the reason, its content counting toward no limit, and what follows reads as usual) or refuses
    // the whole file.
    void element_check() {
        QFETCH(bool, refuse);
        QFETCH(QString, built);
        const QByteArray bytes =
            "<root><t k=\"v\"><r/><r/><r/></t><mid>a&#13;b_x005F_x</mid><t k=\"w\"><r/><r/></t>"
            "<after a=\"1\"><b/></after></root>";
        int rows = 0;
        fzm::xml_file::limits limit;
        limit.max_elements = 6;  // root, t, mid, t, after and b: the dropped rows do not count
        limit.check_element = [&rows, refuse](const QXmlStreamReader& reader, int depth) {
            fzm::xml_file::verdict verdict;
            if (depth == 2) {
                rows = 0;
            } else if (depth == 3 && reader.name() == QLatin1String("r") && ++rows == 2) {
                verdict.reason = QStringLiteral("t full");
                verdict.drop_depth = refuse ? 0 : 2;
            }
            return verdict;
        };
        QDomDocument document = document_with(QStringLiteral("kept"));
        QString error;
        counting_buffer device(bytes);
        const bool read = fzm::xml_file::read(device, document, &error, limit);
        if (refuse) {
            QVERIFY(!read);
            QCOMPARE(error, QStringLiteral("t full"));
            QCOMPARE(document.documentElement().attribute(QStringLiteral("value")), QStringLiteral("kept"));
            return;
        }
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(outline(document.documentElement()), built);
    }

    void depth_the_program_writes_passes() {
        QDomDocument document;
        QVERIFY(fzm::xml_file::read(nested(32), document));
    }

    // Names are read as the tree reads them: a prefix without a declaration is part of the name.
    void undeclared_prefix_is_a_name() {
        QDomDocument document;
        QString error;
        QVERIFY2(fzm::xml_file::read(QByteArray("<a:root b:x=\"1\"/>"), document, &error), qPrintable(error));
        QCOMPARE(document.documentElement().tagName(), QStringLiteral("a:root"));
    }

    // A stream is not taken whole to learn that it is longer than the bound.
    void stream_is_read_no_further_than_the_bound() {
        stream_of_spaces stream;
        fzm::xml_file::limits limit;
        limit.max_bytes = 1000;
        QDomDocument document;
        QString error;
        QVERIFY(!fzm::xml_file::read(stream, document, &error, limit));
        QVERIFY2(error.contains("1000 bytes"), qPrintable(error));
        QCOMPARE(stream.delivered, 1001);
    }

    void missing_file_names_its_reason() {
        QDomDocument document;
        QString error;
        QVERIFY(!fzm::xml_file::read_file(QStringLiteral("/nonexistent/workspace.fzm-xq"), document, &error));
        QVERIFY(!error.isEmpty());
    }

    // A deferred part is written in the placeholder's place, escaped like the rest of the tree.
    void deferred_part_streams_in_place() {
        fzm::xml_file::deferred_parts parts;
        QCOMPARE(fzm::xml_file::deferred_parts::current(), &parts);
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("table"));
        document.appendChild(root);
        root.appendChild(document.createElement(QStringLiteral("column")));
        parts.append(root, [](QXmlStreamWriter& writer) {
            QDomDocument scratch;
            for (int i = 0; i < 3; ++i) {
                QDomElement record = scratch.createElement(QStringLiteral("record"));
                record.setAttribute(QStringLiteral("text"), QString(QChar(2)) + QString::number(i));
                fzm::xml_file::write_element(writer, record);
            }
        });
        root.appendChild(document.createElement(QStringLiteral("units")));
        QDomDocument back;
        QVERIFY(fzm::xml_file::read(fzm::xml_file::to_bytes(document, 0), back));
        QStringList order;
        for (QDomElement e = back.documentElement().firstChildElement(); !e.isNull();
             e = e.nextSiblingElement()) {
            order.append(e.tagName() + e.attribute(QStringLiteral("text")));
        }
        QCOMPARE(order, (QStringList{"column", QString("record") + QChar(2) + "0",
                                     QString("record") + QChar(2) + "1", QString("record") + QChar(2) + "2",
                                     "units"}));
    }

    void write_within_read_limits_data() {
        QTest::addColumn<int>("tree_children");
        QTest::addColumn<int>("deferred_children");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("refusal");
        // The root and its children against a limit of 10 elements and 4 levels.
        QTest::newRow("at the limit") << 9 << 0 << 1 << QString();
        QTest::newRow("deferred rows at the limit") << 4 << 5 << 1 << QString();
        QTest::newRow("one element over") << 10 << 0 << 1 << "more than 10 elements";
        QTest::newRow("deferred rows one over") << 4 << 6 << 1 << "more than 10 elements";
        QTest::newRow("deepest that reads") << 0 << 0 << 4 << QString();
        QTest::newRow("one level deeper") << 0 << 0 << 5 << "deeper than 4 levels";
    }

    // What write puts out, read takes back under the same limits; a tree it would not is refused with
    // the limit named, and the refusal does not go on writing the rest.
    void write_within_read_limits() {
        QFETCH(int, tree_children);
        QFETCH(int, deferred_children);
        QFETCH(int, depth);
        QFETCH(QString, refusal);
        fzm::xml_file::limits limit;
        limit.max_elements = 10;
        limit.max_depth = 4;
        fzm::xml_file::deferred_parts parts;
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("root"));
        document.appendChild(root);
        for (int i = 0; i < tree_children; ++i) {
            root.appendChild(document.createElement(QStringLiteral("record")));
        }
        if (deferred_children > 0) {
            parts.append(root, [deferred_children](QXmlStreamWriter& writer) {
                QDomDocument scratch;
                for (int i = 0; i < deferred_children; ++i) {
                    fzm::xml_file::write_element(writer, scratch.createElement(QStringLiteral("record")));
                }
            });
        }
        QDomElement deepest = root;
        for (int level = 1; level < depth; ++level) {
            deepest = deepest.appendChild(document.createElement(QStringLiteral("a"))).toElement();
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QString error;
        const bool written = fzm::xml_file::write(buffer, document, 0, &error, limit);
        QDomDocument back;
        if (refusal.isEmpty()) {
            QVERIFY2(written, qPrintable(error));
            QVERIFY2(fzm::xml_file::read(bytes, back, &error, limit), qPrintable(error));
        } else {
            QVERIFY(!written);
            QVERIFY2(error.contains(refusal), qPrintable(error));
            // The whole tree, written without the limits, is what read refuses.
            QVERIFY(!fzm::xml_file::read(fzm::xml_file::to_bytes(document, 0), back, nullptr, limit));
        }
    }

    void utf8_text_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("JSON") << QByteArray("[{\"a_b\":1.5,\"c\":[1,2,3]},2]");
        QTest::newRow("markup characters and quotes")
            << QByteArray("{\"k\":\"<a href='x'>&amp; \\\"q\\\"</a> ]]>\"}");
        QTest::newRow("carriage returns and line breaks") << QByteArray("a\r\nb\rc\n\td");
        QTest::newRow("Russian and a character beyond 16 bits") << QByteArray("Частота, Гц \xF0\x9F\x98\x80");
        QTest::newRow("literal escape sequence") << QByteArray("path_x0041_.json _x12_");
        QTest::newRow("escape sequence at the very end") << QByteArray("a_xBEEF_");
        QTest::newRow("control character") << QByteArray("a\x01z");
        QTest::newRow("non-character") << QByteArray("a\xEF\xBF\xBEz");
        QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80z");
        QTest::newRow("broken sequence") << QByteArray("a\xD0z\xF0\x9F");
        QTest::newRow("overlong form") << QByteArray("a\xC0\xAFz");
        // Longer than the pieces the device is written in, with markup around a piece's edge.
        QByteArray long_text(200 * 1024, 'x');
        long_text[64 * 1024 - 1] = '<';
        long_text[64 * 1024] = '&';
        QTest::newRow("longer than a piece") << long_text;
    }

    // Text written from UTF-8 inside write comes out as the same bytes as the same text written as a string,
    // and a read that takes the element's text gives it back as UTF-8.
    void utf8_text() {
        QFETCH(QByteArray, utf8);
        const QString text = QString::fromUtf8(utf8);
        QDomDocument as_string;
        QDomElement root = as_string.createElement(QStringLiteral("root"));
        as_string.appendChild(root);
        QDomElement list = as_string.createElement(QStringLiteral("list"));
        root.appendChild(list);
        list.appendChild(as_string.createTextNode(text));
        QByteArray expected;
        QBuffer expected_buffer(&expected);
        QVERIFY(expected_buffer.open(QIODevice::WriteOnly));
        QVERIFY(fzm::xml_file::write(expected_buffer, as_string, 0));

        fzm::xml_file::deferred_parts parts;
        QDomDocument streamed;
        QDomElement streamed_root = streamed.createElement(QStringLiteral("root"));
        streamed.appendChild(streamed_root);
        parts.append(streamed_root, [&utf8](QXmlStreamWriter& writer) {
            fzm::xml_file::write_element(writer, QStringLiteral("list"),
                                         [&] { fzm::xml_file::write_text(writer, utf8); });
        });
        QByteArray written;
        QBuffer buffer(&written);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY2(fzm::xml_file::write(buffer, streamed, 0, &error), qPrintable(error));
        QCOMPARE(written, expected);

        QByteArray taken;
        fzm::xml_file::limits limit;
        limit.take_text = [&taken](const QXmlStreamReader& reader, int depth) {
            return depth == 2 && reader.name() == QLatin1String("list") ? &taken : nullptr;
        };
        QDomDocument back;
        QVERIFY2(fzm::xml_file::read(written, back, &error, limit), qPrintable(error));
        QCOMPARE(taken, text.toUtf8());
        QVERIFY(back.documentElement().firstChildElement(QStringLiteral("list")).firstChild().isNull());
        QVERIFY2(fzm::xml_file::read(written, back, &error), qPrintable(error));
        QCOMPARE(back.documentElement().text(), text);
    }

    // The texts of a taken element go to its buffer, those of its children included, in order and
    // unescaped; the rest of the tree is built as usual, a check still dropping what it drops.
    void taken_text() {
        const QByteArray bytes =
            "<root><keep>k</keep><list>[1,<i>2</i>,_x0033_<![CDATA[,4]]>]</list>"
            "<list>[9]</list><t><r>gone</r><r/></t></root>";
        QByteArray taken;
        fzm::xml_file::limits limit;
        int lists = 0;
        limit.take_text = [&](const QXmlStreamReader& reader, int) -> QByteArray* {
            return reader.name() == QLatin1String("list") && ++lists == 1 ? &taken : nullptr;
        };
        int rows = 0;
        limit.check_element = [&rows](const QXmlStreamReader& reader, int depth) {
            fzm::xml_file::verdict verdict;
            if (depth == 3 && reader.name() == QLatin1String("r") && ++rows == 2) {
                verdict.reason = QStringLiteral("t full");
                verdict.drop_depth = 2;
            }
            return verdict;
        };
        QDomDocument document;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, document, &error, limit), qPrintable(error));
        QCOMPARE(taken, QByteArray("[1,2,3,4]"));
        QCOMPARE(outline(document.documentElement()),
                 QStringLiteral("root[keep['k'] list[i] list['[9]'] t(fzm-xml-dropped=t full)]"));
    }

    // A check may leave elements out of the tree: their texts, their children's included, go to the buffer
    // it gives, unescaped, while nothing of them is built or counted; an enclosing taken text goes on
    // around them.
    void elements_left_out_of_the_tree() {
        const QByteArray bytes =
            "<root>a<row id=\"1\">[1,<i>2</i><!-- note --><?pi x?>]</row>b<keep/>"
            "<row id=\"2\">_x0041_<![CDATA[,B]]></row>c</root>";
        QList<QByteArray> rows;
        QStringList ids;
        QByteArray root_text;
        fzm::xml_file::limits limit;
        limit.max_elements = 2;  // the root and keep: the rows and what they hold are not counted
        limit.check_element = [&](const QXmlStreamReader& reader, int depth) {
            fzm::xml_file::verdict verdict;
            if (depth == 2 && reader.name() == QLatin1String("row")) {
                ids.append(reader.attributes().value(QLatin1String("id")).toString());
                rows.append(QByteArray());
                verdict.take = &rows.last();
            }
            return verdict;
        };
        limit.take_text = [&root_text](const QXmlStreamReader&, int depth) {
            return depth == 1 ? &root_text : nullptr;
        };
        QDomDocument document;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, document, &error, limit), qPrintable(error));
        QCOMPARE(outline(document.documentElement()), QStringLiteral("root[keep]"));
        QCOMPARE(ids, (QStringList{"1", "2"}));
        QCOMPARE(rows, (QList<QByteArray>{"[1,2]", "A,B"}));
        QCOMPARE(root_text, QByteArray("abc"));

        // Without the check the same file holds more elements than the bound.
        limit.check_element = {};
        QVERIFY(!fzm::xml_file::read(bytes, document, &error, limit));
    }

    // A placeholder whose scope is gone fails the write instead of leaving its part out.
    void placeholder_without_its_scope_fails() {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("table"));
        document.appendChild(root);
        {
            fzm::xml_file::deferred_parts parts;
            parts.append(root, [](QXmlStreamWriter&) {});
        }
        QCOMPARE(fzm::xml_file::deferred_parts::current(), nullptr);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY(!fzm::xml_file::write(buffer, document, 0, &error));
        QVERIFY(!error.isEmpty());
    }
};

FZM_TEST_MAIN_CORE(tst_xml_file)
#include "tst_xml_file.moc"
