#include "sdk/core/xml_file.h"

#include <QBuffer>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QStringEncoder>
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

// A start tag of that many attributes: <name a0="" a1="" ...>, self-closing unless open.
QByteArray tag_of(int attributes, const QByteArray& name = "e", bool open = false) {
    QByteArray bytes = "<" + name;
    for (int i = 0; i < attributes; ++i) {
        bytes += " a" + QByteArray::number(i) + "=\"\"";
    }
    return bytes + (open ? ">" : "/>");
}

// The text in UTF-16 of that order, with its byte order mark or without.
QByteArray utf16(const QByteArray& text, QStringConverter::Encoding order, bool mark) {
    QStringEncoder encoder(order, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(QString::fromUtf8(text));
}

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
        QTest::addColumn<QString>("text");  // the root's text and its attribute b
        QTest::newRow("text around a CDATA section") << QByteArray("<r>a<![CDATA[b]]>c</r>") << "abc";
        QTest::newRow("text around an entity")
            << QByteArray("<r>a&amp;b<![CDATA[<c>]]>&lt;d</r>") << "a&b<c><d";
        // Cyrillic code pages that editors save in: "Привет" in b, "Мир" as text.
        const auto cyrillic = [](const QByteArray& encoding, const char* greeting, const char* world) {
            return "<?xml version='1.0' encoding='" + encoding + "'?>\n<r b='" + greeting + "'>" + world +
                   "</r>";
        };
        QTest::newRow("windows-1251")
            << cyrillic("windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2", "\xcc\xe8\xf0") << "МирПривет";
        QTest::newRow("KOI8-R") << cyrillic("KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4", "\xed\xc9\xd2")
                                << "МирПривет";
        // Code page 866 decodes three control bytes to other controls, none of them markup.
        QTest::newRow("cp866") << cyrillic("cp866", "\x8f\xe0\xa8\xa2\xa5\xe2", "\x8c\xa8\xe0")
                               << "МирПривет";
        QTest::newRow("IBM866") << cyrillic("IBM866", "\x8f\xe0\xa8\xa2\xa5\xe2", "\x8c\xa8\xe0")
                                << "МирПривет";
    }

    // A file written elsewhere, with its text in pieces or in a code page of its own, reads as Qt's own
    // parser reads it.
    void foreign_text_as_qt_reads_it() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QDomDocument plain;
        QVERIFY(plain.setContent(bytes));
        QDomDocument back;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, back, &error), qPrintable(error));
        QCOMPARE(back.documentElement().text(), plain.documentElement().text());
        QCOMPARE(back.documentElement().childNodes().size(), plain.documentElement().childNodes().size());
        QCOMPARE(outline(back.documentElement()), outline(plain.documentElement()));
        QCOMPARE(back.documentElement().text() + back.documentElement().attribute(QStringLiteral("b")), text);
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

    void attribute_bound_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");  // empty: the file reads
        const int bound = fzm::xml_file::limits().max_attributes;
        const QString over = QStringLiteral("holds more than %1 attributes").arg(bound);
        QTest::newRow("at the bound") << "<r>" + tag_of(bound) + "</r>" << QString();
        QTest::newRow("one over, named with its line") << "<r>\n\n" + tag_of(bound + 1) + "</r>"
                                                       << "An element at line 3 " + over;
        QTest::newRow("200000 attributes") << tag_of(200000) << over;
        QByteArray declarations = "<r";
        for (int i = 0; i <= bound; ++i) {
            declarations += " xmlns:p" + QByteArray::number(i) + "=\"u\"";
        }
        QTest::newRow("namespace declarations") << declarations + "/>" << over;
        // Signs in values, comments, CDATA sections and instructions are no attributes, nor is a tag there,
        // whatever comes before it that looks like an end; a quote there does not hide the next tag.
        const QByteArray signs = QByteArray("=").repeated(2 * bound);
        QTest::newRow("signs that are no attributes")
            << "<r a=\"" + signs + "'>\" b='\"" + signs + "'><!-- \" -> - > <x " + signs +
                   " --><![CDATA[' ]> ] ]> <x " + signs + "]]]><?pi ' ? > <x " + signs + "?>" +
                   tag_of(bound) + "<x/></r>"
            << QString();
        QTest::newRow("a tag after a comment holding a quote")
            << "<r><!-- \" --><![CDATA[ ' ]]><?pi \" ?>" + tag_of(bound + 1) + "</r>" << over;
        QTest::newRow("a value holding the other quote") << "<r a='\"'>" + tag_of(bound + 1) + "</r>" << over;
        QTest::newRow("declared UTF-8")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + tag_of(bound) << QString();
        QTest::newRow("UTF-16 with a mark, at the bound")
            << utf16(tag_of(bound), QStringConverter::Utf16LE, true) << QString();
        QTest::newRow("UTF-16 with a mark, one over")
            << utf16(tag_of(bound + 1), QStringConverter::Utf16LE, true) << over;
        QTest::newRow("UTF-16 big-endian without a mark, one over")
            << utf16("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>" + tag_of(bound + 1),
                     QStringConverter::Utf16BE, false)
            << over;
        // A single-byte encoding that keeps ASCII is counted as UTF-8 is; in others markup is no byte of
        // its own, or a run of ASCII bytes may stand for other characters: their tags could not be counted.
        QTest::newRow("windows-1251, one over")
            << "<?xml version='1.0' encoding='windows-1251'?><r b='\xcf\xf0'>" + tag_of(bound + 1) + "</r>"
            << over;
        QTest::newRow("windows-1251 at the bound")
            << "<?xml version='1.0' encoding='windows-1251'?><r b='\xcf\xf0'>" + tag_of(bound) + "</r>"
            << QString();
        QTest::newRow("cp866, one over")
            << "<?xml version='1.0' encoding='cp866'?><r b='\x8f\xe0'>" + tag_of(bound + 1) + "</r>" << over;
        QTest::newRow("IBM866 at the bound")
            << "<?xml version='1.0' encoding='IBM866'?><r b='\x8f\xe0'>" + tag_of(bound) + "</r>"
            << QString();
        QTest::newRow("an encoding of two-byte characters")
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + tag_of(1)
            << "encoding Shift_JIS, which is not read";
        QTest::newRow("a stateful encoding") << "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>" + tag_of(1)
                                             << "encoding ISO-2022-JP, which is not read";
        QTest::newRow("an encoding the bytes contradict")
            << utf16("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>" + tag_of(1), QStringConverter::Utf16BE,
                     false)
            << "declares the encoding UTF-16LE but is not written in it";
        // Declared in UTF-16 without a mark, the order is the one the declaration is written in; a tag in
        // the other order, which a reader would take in the host's, is refused before it is counted wrong.
        QTest::newRow("UTF-16 declared big-endian, a little-endian tag over the bound")
            << utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", QStringConverter::Utf16BE, false) +
                   utf16(tag_of(bound + 1), QStringConverter::Utf16LE, false)
            << "declares the encoding UTF-16 but is not written in it";
        // Its attribute defaults would give an element as many attributes as it lists.
        QByteArray defaults = "<!DOCTYPE r [<!ATTLIST r";
        for (int i = 0; i <= bound; ++i) {
            defaults += " a" + QByteArray::number(i) + " CDATA 'v'";
        }
        QTest::newRow("a document type") << defaults + ">]>\n<r/>"
                                         << "declares a document type (line 1)";
    }

    // A tag of more attributes than the program's files carry is refused from its bytes, before the parser
    // (whose check for repeated attributes is quadratic) takes it, from bytes and from a device alike;
    // such a device is read no further than the refusal.
    void attribute_bound() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        for (const bool from_device : {false, true}) {
            QDomDocument document = document_with(QStringLiteral("kept"));
            QString error;
            // A file in UTF-8 goes on past the refusal: blanks after the root.
            const QByteArray rest = bytes.startsWith('<') ? QByteArray(1 << 20, ' ') : QByteArray();
            counting_buffer device(bytes + rest);
            const bool read = from_device ? fzm::xml_file::read(device, document, &error)
                                          : fzm::xml_file::read(bytes, document, &error);
            if (refusal.isEmpty()) {
                QVERIFY2(read, qPrintable(error));
                continue;
            }
            QVERIFY(!read);
            QVERIFY2(error.contains(refusal), qPrintable(error));
            QCOMPARE(document.documentElement().attribute(QStringLiteral("value")), QStringLiteral("kept"));
            if (from_device) {
                QVERIFY2(device.furthest < bytes.size() + (1 << 19),
                         qPrintable(QString::number(device.furthest)));
            }
        }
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

    // A declaration read from a file in UTF-16 names UTF-8 when the tree is written, in UTF-8: the file
    // written reads back.
    void declaration_names_the_encoding_written() {
        const QByteArray bytes = utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"\xc3\xa9\"/>",
                                       QStringConverter::Utf16LE, true);
        QDomDocument document;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, document, &error), qPrintable(error));
        const QByteArray written = fzm::xml_file::to_bytes(document, -1);
        QVERIFY2(written.startsWith("<?xml version='1.0' encoding='UTF-8'?><r "), written.constData());
        QDomDocument back;
        QVERIFY2(fzm::xml_file::read(written, back, &error), qPrintable(error));
        QCOMPARE(back.documentElement().attribute(QStringLiteral("a")), QStringLiteral("\u00e9"));
    }

    void write_within_the_attribute_bound_data() {
        QTest::addColumn<int>("attributes");
        const int bound = fzm::xml_file::limits().max_attributes;
        QTest::newRow("at the bound") << bound;
        QTest::newRow("one over") << bound + 1;
    }

    // An element of more attributes than read takes is not written.
    void write_within_the_attribute_bound() {
        QFETCH(int, attributes);
        const int bound = fzm::xml_file::limits().max_attributes;
        QDomDocument document;
        QDomElement root = document.appendChild(document.createElement(QStringLiteral("root"))).toElement();
        for (int i = 0; i < attributes; ++i) {
            root.setAttribute(QStringLiteral("a%1").arg(i), i);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QString error;
        const bool written = fzm::xml_file::write(buffer, document, 0, &error);
        QCOMPARE(written, attributes <= bound);
        QDomDocument back;
        if (written) {
            QVERIFY2(fzm::xml_file::read(bytes, back, &error), qPrintable(error));
            QCOMPARE(back.documentElement().attributes().count(), bound);
        } else {
            QCOMPARE(error, QStringLiteral(
                                "An element would hold %1 attributes, more than the %2 a read takes back.")
                                .arg(attributes)
                                .arg(bound));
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

    void tree_bound_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<QString>("refusal");  // empty: the tree is built
        using namespace fzm::xml_file::tree_bytes;
        // <root a="1"><b/>text</root>: two elements, one attribute (with the table of its element), a text.
        const QByteArray small = "<root a=\"1\"><b/>text</root>";
        const qint64 exact = element + per_character * 4 + attribute_table + attribute + per_character * 2 +
                             element + per_character + other_node + per_character * 4;
        QTest::newRow("exactly the bound") << small << exact << QString();
        QTest::newRow("one byte under") << small << exact - 1 << "more than " + QString::number(exact - 1);
        // Long values on one start tag take megabytes as a tree: refused before the element is built, and
        // before the broken rest of the file is read.
        QByteArray wide = "<root><r";
        for (int i = 0; i < 60; ++i) {
            wide += " a" + QByteArray::number(i) + "=\"" + QByteArray(80000, 'v') + "\"";
        }
        wide += "/><broken";
        QTest::newRow("one element of many attributes")
            << wide << qint64(8) * 1024 * 1024 << "more than 8388608 bytes of memory as a tree (line 1";
        // Small elements of one attribute each, well within the element count.
        QByteArray rows = "<root>" + QByteArray("<r a=\"1\"/>").repeated(5000) + "<broken";
        QTest::newRow("many small elements") << rows << qint64(8) * 1024 * 1024 << "more than 8388608 bytes";
    }

    // The tree is held to its size as it is built: each node is charged what the tree takes of it, before
    // it is built, and the first node past the bound refuses the file with the bound and the place.
    void tree_bound() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, bound);
        QFETCH(QString, refusal);
        fzm::xml_file::limits limit;
        limit.max_tree_bytes = bound;
        QDomDocument document = document_with(QStringLiteral("kept"));
        QString error;
        const bool read = fzm::xml_file::read(bytes, document, &error, limit);
        if (refusal.isEmpty()) {
            QVERIFY2(read, qPrintable(error));
            QCOMPARE(outline(document.documentElement()), QStringLiteral("root(a=1)[b 'text']"));
            return;
        }
        QVERIFY(!read);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QCOMPARE(document.documentElement().attribute(QStringLiteral("value")), QStringLiteral("kept"));
    }

    void tree_bound_on_write_data() {
        QTest::addColumn<int>("slack");
        QTest::newRow("exactly the bound") << 0;
        QTest::newRow("one byte under") << -1;
    }

    // What write puts out is charged as read charges it, deferred rows included and texts taken aside
    // left out: a tree write takes at the bound reads back at it, and one byte less refuses the write.
    void tree_bound_on_write() {
        QFETCH(int, slack);
        QDomDocument document = document_with(QStringLiteral("a_x0001_text"));
        QDomElement root = document.documentElement();
        root.appendChild(document.createProcessingInstruction(QStringLiteral("pi"), QStringLiteral("data")));
        fzm::xml_file::deferred_parts parts;
        parts.append(root, [](QXmlStreamWriter& writer) {
            QDomDocument scratch;
            QDomElement row = scratch.createElement(QStringLiteral("record"));
            row.setAttribute(QStringLiteral("id"), QStringLiteral("7"));
            fzm::xml_file::write_element(writer, row);
            fzm::xml_file::write_element(writer, QStringLiteral("list"),
                                         [&writer] { fzm::xml_file::write_text(writer, "[1,2]"); });
        });
        // What the tree read back takes is found by reading it with no bound, then lowering the bound.
        fzm::xml_file::limits unbounded;
        unbounded.max_tree_bytes = 0;
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(fzm::xml_file::write(buffer, document, 0, nullptr, unbounded));
        }
        fzm::xml_file::limits limit;
        // The streamed list is the text a read takes aside, as the impact captures are: no part of the tree.
        QByteArray taken;
        limit.take_text = [&taken](const QXmlStreamReader& reader, int) {
            return reader.name() == QLatin1String("list") ? &taken : nullptr;
        };
        qint64 refused = 0;
        qint64 needed = 1 << 20;
        while (needed - refused > 1) {
            limit.max_tree_bytes = (refused + needed) / 2;
            QDomDocument back;
            (fzm::xml_file::read(bytes, back, nullptr, limit) ? needed : refused) = limit.max_tree_bytes;
        }
        limit.max_tree_bytes = needed + slack;
        QByteArray written;
        QBuffer out(&written);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QString error;
        const bool wrote = fzm::xml_file::write(out, document, 0, &error, limit);
        if (slack < 0) {
            QVERIFY(!wrote);
            QVERIFY2(
                error.contains("more than " + QString::number(needed - 1) + " bytes of memory as a tree"),
                qPrintable(error));
        } else {
            QVERIFY2(wrote, qPrintable(error));
            QCOMPARE(written, bytes);
        }
    }

    // A text taken aside is no part of the tree and is not charged (the file's bytes bound it): a list far
    // larger than the tree's bound reads, while the same list as a text of the tree is refused.
    void taken_text_is_not_charged() {
        const QByteArray bytes = "<root><list>[" + QByteArray("1,").repeated(50000) + "1]</list></root>";
        fzm::xml_file::limits limit;
        limit.max_tree_bytes = 16 * 1024;
        QByteArray taken;
        limit.take_text = [&taken](const QXmlStreamReader& reader, int) {
            return reader.name() == QLatin1String("list") ? &taken : nullptr;
        };
        QDomDocument document;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, document, &error, limit), qPrintable(error));
        QCOMPARE(taken.size(), 100003);
        limit.take_text = {};
        QVERIFY(!fzm::xml_file::read(bytes, document, &error, limit));
        QVERIFY2(error.contains("as a tree"), qPrintable(error));
    }

    // Content a check drops is neither built nor charged: the parts kept stay within a bound that the
    // whole file would cross.
    void dropped_content_is_not_charged() {
        QByteArray bytes = "<root><t>" + QByteArray("<r a=\"1\"/>").repeated(1000) + "</t><after/></root>";
        fzm::xml_file::limits limit;
        limit.max_tree_bytes = 64 * 1024;
        limit.check_element = [](const QXmlStreamReader& reader, int depth) {
            fzm::xml_file::verdict verdict;
            if (depth == 3 && reader.name() == QLatin1String("r")) {
                verdict.reason = QStringLiteral("t dropped");
                verdict.drop_depth = 2;
            }
            return verdict;
        };
        QDomDocument document;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, document, &error, limit), qPrintable(error));
        QCOMPARE(outline(document.documentElement()),
                 QStringLiteral("root[t(fzm-xml-dropped=t dropped) after]"));
        limit.check_element = {};
        QVERIFY(!fzm::xml_file::read(bytes, document, &error, limit));
        QVERIFY2(error.contains("as a tree"), qPrintable(error));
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

    // Elements a check takes aside are no part of the tree and are not charged (the file's bytes bound
    // them): many rows read within a tree bound that the same rows built as a tree would cross.
    void elements_taken_aside_are_not_charged() {
        const QByteArray bytes = "<root><column text=\"a\"/>" +
                                 QByteArray("<row id=\"1\">[1,2,3]</row>").repeated(2000) + "</root>";
        QList<QByteArray> rows;
        fzm::xml_file::limits limit;
        limit.max_tree_bytes = 16 * 1024;
        limit.check_element = [&rows](const QXmlStreamReader& reader, int depth) {
            fzm::xml_file::verdict verdict;
            if (depth == 2 && reader.name() == QLatin1String("row")) {
                rows.append(QByteArray());
                verdict.take = &rows.last();
            }
            return verdict;
        };
        QDomDocument document;
        QString error;
        QVERIFY2(fzm::xml_file::read(bytes, document, &error, limit), qPrintable(error));
        QCOMPARE(outline(document.documentElement()), QStringLiteral("root[column(text=a)]"));
        QCOMPARE(rows.size(), 2000);
        QCOMPARE(rows.last(), QByteArray("[1,2,3]"));
        limit.check_element = {};
        QVERIFY(!fzm::xml_file::read(bytes, document, &error, limit));
        QVERIFY2(error.contains("as a tree"), qPrintable(error));
    }

    void check_within_elements_taken_aside_data() {
        QTest::addColumn<int>("drop_depth");
        QTest::addColumn<QString>("expected");  // the tree's outline; empty: the document is refused
        QTest::addColumn<QByteArrayList>("rows");
        // <root><t><row>[1,<bad/>2]</row><row>[3]</row></t><after/></root>: the row at depth 3 is taken
        // aside, its child at depth 4 is not what a row holds.
        QTest::newRow("refuses the document") << 0 << QString() << QByteArrayList{"[1,"};
        QTest::newRow("drops the table around the row")
            << 2 << QStringLiteral("root[t(fzm-xml-dropped=no bad) after]") << QByteArrayList{"[1,"};
        QTest::newRow("drops the root")
            << 1 << QStringLiteral("root(fzm-xml-dropped=no bad)") << QByteArrayList{"[1,"};
        // The row itself and its child are no part of the tree: nothing there can hold the reason.
        QTest::newRow("at the row taken aside") << 3 << QString() << QByteArrayList{"[1,"};
        QTest::newRow("at the child") << 4 << QString() << QByteArrayList{"[1,"};
    }

    // The start tags within an element taken aside are still checked: a reason there refuses the document
    // or drops an element of the tree around it, and what follows is neither taken nor built.
    void check_within_elements_taken_aside() {
        QFETCH(int, drop_depth);
        QFETCH(QString, expected);
        QFETCH(QByteArrayList, rows);
        const QByteArray bytes = "<root><t><row>[1,<bad/>2]</row><row>[3]</row></t><after/></root>";
        QByteArrayList taken;
        taken.reserve(8);  // the buffers handed out stay where they are
        fzm::xml_file::limits limit;
        limit.check_element = [&taken, drop_depth](const QXmlStreamReader& reader, int) {
            fzm::xml_file::verdict verdict;
            if (reader.name() == QLatin1String("row")) {
                taken.append(QByteArray());
                verdict.take = &taken.last();
            } else if (reader.name() == QLatin1String("bad")) {
                verdict.reason = QStringLiteral("no bad");
                verdict.drop_depth = drop_depth;
            }
            return verdict;
        };
        QDomDocument document = document_with(QStringLiteral("kept"));
        QString error;
        const bool read = fzm::xml_file::read(bytes, document, &error, limit);
        QCOMPARE(taken, rows);
        if (expected.isEmpty()) {
            QVERIFY(!read);
            QCOMPARE(error, QStringLiteral("no bad"));
            QCOMPARE(document.documentElement().attribute(QStringLiteral("value")), QStringLiteral("kept"));
            return;
        }
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(outline(document.documentElement()), expected);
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
