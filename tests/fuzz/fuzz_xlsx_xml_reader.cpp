// The spreadsheet library's pull reader over any bytes, fed in pieces of any size: read by next() alone,
// and again with its fast lanes tried at every step. The lanes read only what the general path reads the
// same way, so both reads give the same elements, attributes and texts, and fail alike.
#include "qxlsx/xml_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using QXlsx::detail::xml_reader;

// Hands out the bytes in pieces of a size taken from the input.
class piece_source final : public QXlsx::detail::byte_source {
public:
    // A piece of zero is raised to one, so every read with room left hands out at least one byte
    // while any remain.
    piece_source(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(std::max<std::size_t>(piece, 1)) {}
    qint64 read(char* data, qint64 max) override {
        // n is the least of the reader's room, the piece and what is left. For example, 10 bytes
        // with a piece of 4 and room 1024 give 4, 4, 2, then 0 once all are out.
        const std::size_t n = std::min({std::size_t(max), piece_, size_ - pos_});
        std::copy_n(data_ + pos_, n, data);
        pos_ += n;
        return qint64(n);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t pos_ = 0;
};

// The read as one text: start tags with their attributes sorted, end tags, and the texts between them
// joined. The style of a cell is left out, since the cell lane does not hand it on.
class events {
public:
    void start(std::string_view prefix, std::string_view local,
               std::vector<std::pair<std::string, std::string>> attributes) {
        // Pending text is closed into its own brackets before the tag, so text is recorded as
        // lying between the tags where it was met.
        flush();
        if (local == "c") {
            std::erase_if(attributes, [](const auto& a) { return a.first == "s"; });
        }
        // Sorting makes the record independent of attribute order, since the cell lane rebuilds r
        // and t in its own order.
        std::sort(attributes.begin(), attributes.end());
        out_ += '<' + name(prefix, local);
        for (const auto& [key, value] : attributes) {
            out_ += ' ' + key + "=\"" + value + '"';
        }
        out_ += '>';
    }
    void end(std::string_view prefix, std::string_view local) {
        flush();
        out_ += "</" + name(prefix, local) + '>';
    }
    // Text accumulates until the next tag. Characters split over several tokens by piece
    // boundaries, or handed whole by a lane, therefore record alike.
    void text(std::string_view t) { text_ += t; }
    // The failure mark makes a read that fails differ from one that stops cleanly at the same
    // point.
    std::string finish(bool failed) {
        flush();
        return out_ + (failed ? "!failed" : "");
    }

private:
    static std::string name(std::string_view prefix, std::string_view local) {
        return prefix.empty() ? std::string(local) : std::string(prefix) + ':' + std::string(local);
    }
    // An empty text adds nothing, so a lane handing an empty text records the same as a read that
    // met no characters.
    void flush() {
        if (!text_.empty()) {
            out_ += '[' + text_ + ']';
            text_.clear();
        }
    }
    std::string out_;
    std::string text_;
};

// Attribute names are recorded qualified, as prefix:local, or local alone when the prefix is
// empty.
std::vector<std::pair<std::string, std::string>> attributes_of(std::span<const xml_reader::attribute> list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const xml_reader::attribute& a : list) {
        out.emplace_back(
            a.prefix.empty() ? std::string(a.local) : std::string(a.prefix) + ':' + std::string(a.local),
            std::string(a.value));
    }
    return out;
}

// Tokens other than start, end and characters leave no trace, so a lane that passes over them
// records the same as next().
void record_token(xml_reader& reader, events& e) {
    switch (reader.token()) {
        case xml_reader::start_element:
            e.start(reader.prefix(), reader.local_name(), attributes_of(reader.attributes()));
            break;
        case xml_reader::end_element:
            e.end(reader.prefix(), reader.local_name());
            break;
        case xml_reader::characters:
            e.text(reader.text());
            break;
        default:
            break;
    }
}

// This read uses next() alone and is the reference that the lane read and the single-piece read
// must match.
std::string general(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    piece_source source(data, size, piece);
    xml_reader reader(source);
    events e;
    while (!reader.at_end()) {
        reader.next();
        record_token(reader, e);
    }
    return e.finish(reader.has_error());
}

// A flat element read whole, as the tokens next() would have given.
void record_flat(const xml_reader::flat_element& element, events& e) {
    // The open list holds node names not yet closed, deepest last. Nodes at levels 0, 1, 1 record
    // a, then b with its text, then close b, record c with its text, and finally close c and a.
    std::vector<std::string_view> open;
    for (std::size_t i = 0; i < element.node_count; ++i) {
        const xml_reader::flat_node& node = element.nodes[i];
        while (open.size() > node.level) {
            e.end({}, open.back());
            open.pop_back();
        }
        e.start({}, node.name, attributes_of(element.attributes_of(node)));
        open.push_back(node.name);
        // Only a node with no deeper node right after it is a leaf, and only a leaf's text is
        // recorded.
        const bool leaf = i + 1 == element.node_count || element.nodes[i + 1].level <= node.level;
        if (leaf) {
            e.text(node.text);
        }
    }
    while (!open.empty()) {
        e.end({}, open.back());
        open.pop_back();
    }
}

std::string with_lanes(const std::uint8_t* data, std::size_t size, std::size_t piece, std::uint32_t seed) {
    static constexpr std::string_view names[] = {"c", "row", "v", "is", "t", "si", "r", "a", "f"};
    piece_source source(data, size, piece);
    xml_reader reader(source);
    events e;
    std::vector<std::string> open;  // names of the open elements, to close what a lane ends
    xml_reader::flat_element flat;
    xml_reader::plain_cell cell;
    // Setting the low bit keeps the state from being zero, which the shift-xor steps would never
    // leave.
    std::uint32_t state = seed | 1;
    // This is a 32-bit xorshift step with shifts 13, 17 and 5; n picks the range.
    const auto choose = [&state](std::uint32_t n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    };
    while (!reader.at_end()) {
        std::string_view text;
        const std::string_view name = names[choose(std::size(names))];
        // Values 0 to 6 try a lane, and 7 goes straight to next(). A name is drawn on every step,
        // even for lanes that do not use it.
        switch (choose(8)) {
            case 0:
                if (reader.take_flat_element(name, &flat)) {
                    record_flat(flat, e);
                    // The lane has already consumed its tokens, so the step skips the next()
                    // below.
                    continue;
                }
                break;
            case 1:
                if (reader.take_plain_cell(&cell)) {
                    std::vector<std::pair<std::string, std::string>> attributes;
                    // Only r and t are passed on, matching the style attribute that start drops
                    // from general's c elements.
                    if (cell.has_r) {
                        attributes.emplace_back("r", std::string(cell.r));
                    }
                    if (cell.has_t) {
                        attributes.emplace_back("t", std::string(cell.t));
                    }
                    e.start({}, "c", attributes);
                    // A value cell is recorded as c holding v, and an inline cell as c holding is
                    // and t. Any other kind is recorded as an empty c.
                    if (cell.kind == xml_reader::plain_cell::content::value) {
                        e.start({}, "v", {});
                        e.text(cell.text);
                        e.end({}, "v");
                    } else if (cell.kind == xml_reader::plain_cell::content::inline_text) {
                        e.start({}, "is", {});
                        e.start({}, "t", {});
                        e.text(cell.text);
                        e.end({}, "t");
                        e.end({}, "is");
                    }
                    e.end({}, "c");
                    continue;
                }
                break;
            case 2:
                // The start-tag lane hands one node; its name is pushed so a later end lane or end
                // token can close it.
                if (reader.take_start_tag(name, &flat)) {
                    e.start({}, name, attributes_of(flat.attributes_of(flat.nodes[0])));
                    open.emplace_back(name);
                    continue;
                }
                break;
            case 3:
                // The end lane is tried only while an element is open, so it never pops an empty
                // list.
                if (!open.empty() && reader.take_end_tag(name)) {
                    e.end({}, name);
                    open.pop_back();
                    continue;
                }
                break;
            case 4:
                // After the text, the token the reader is left on is recorded, and one open name
                // is popped, counting the element as closed.
                if (reader.take_simple_text(&text)) {
                    e.text(text);
                    record_token(reader, e);
                    if (!open.empty()) {
                        open.pop_back();
                    }
                    continue;
                }
                break;
            case 5:
                if (reader.take_simple_child(name, &text)) {
                    e.start({}, name, {});
                    e.text(text);
                    e.end({}, name);
                    continue;
                }
                break;
            case 6:
                // This two-name form takes a whole is element holding a single t with only text.
                if (reader.take_simple_child("is", "t", &text)) {
                    e.start({}, "is", {});
                    e.start({}, "t", {});
                    e.text(text);
                    e.end({}, "t");
                    e.end({}, "is");
                    continue;
                }
                break;
            default:
                break;
        }
        // When no lane is chosen, or the chosen one declines, one token is read and the open names
        // are tracked the same way the lanes track them.
        reader.next();
        record_token(reader, e);
        if (reader.token() == xml_reader::start_element) {
            open.emplace_back(reader.local_name());
        } else if (reader.token() == xml_reader::end_element && !open.empty()) {
            open.pop_back();
        }
    }
    return e.finish(reader.has_error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    // The piece runs from 1 to 4336. For example, first bytes 2 and 3 give 2*16+3+1 = 36.
    const std::size_t piece = std::size_t(data[0]) * 16 + data[1] + 1;
    const std::uint32_t seed = data[2];
    data += 3;
    size -= 3;
    const std::string expected = general(data, size, piece);
    if (with_lanes(data, size, piece, seed) != expected) {
        std::abort();
    }
    // The whole part at once reads the same as in pieces.
    if (general(data, size, size + 1) != expected) {
        std::abort();
    }
    return 0;
}
