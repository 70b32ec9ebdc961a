/*
 * Finds the end-of-central-directory record in the package's last bytes, reads the central
 * directory it points to and picks the sheet entry from it, then skips that entry's local header
 * and streams its raw deflate data through zlib. Timing starts before the file opens, so the
 * directory search is counted too; any failed read, search or inflate exits with 1.
 */
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// The floor for bench_sheet_reader: a process that links nothing but zlib and inflates the sheet part
// "xl/worksheets/sheet1.xml" of a package into a small buffer, throwing the bytes away. Prints the bytes
// inflated and the seconds it took inside the process.
namespace {

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PACKAGE\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        return 1;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    // 65557 is the 22-byte end record plus the longest zip comment (65535 bytes); a smaller
    // package is read whole.
    std::vector<unsigned char> tail(size_t(std::min<long>(size, 65557)));
    std::fseek(file, size - long(tail.size()), SEEK_SET);
    if (tail.size() < 22 || std::fread(tail.data(), 1, tail.size(), file) != tail.size()) {
        return 1;
    }
    long end = long(tail.size()) - 22;
    // Scans backwards from the last offset where a 22-byte record fits, looking for the end
    // record's signature.
    while (end >= 0 && le32(&tail[size_t(end)]) != 0x06054b50) {
        --end;
    }
    if (end < 0) {
        return 1;
    }
    // The end record holds the directory's size at offset 12 and its file offset at 16.
    std::vector<unsigned char> directory(le32(&tail[size_t(end) + 12]));
    std::fseek(file, long(le32(&tail[size_t(end) + 16])), SEEK_SET);
    if (std::fread(directory.data(), 1, directory.size(), file) != directory.size()) {
        return 1;
    }
    const char* wanted = "xl/worksheets/sheet1.xml";
    uint32_t compressed = 0;
    long header = -1;
    for (size_t at = 0; at + 46 <= directory.size();) {
        const unsigned char* p = &directory[at];
        const uint16_t name_size = le16(p + 28);
        // The loop does not stop on a match, so a later entry of the same name wins.
        if (name_size == std::strlen(wanted) && std::memcmp(p + 46, wanted, name_size) == 0) {
            compressed = le32(p + 20);
            header = long(le32(p + 42));
        }
        at += 46 + name_size + le16(p + 30) + le16(p + 32);
    }
    unsigned char local[30];
    if (header < 0 || std::fseek(file, header, SEEK_SET) != 0 || std::fread(local, 1, 30, file) != 30) {
        return 1;
    }
    // Local header offsets 26 and 28 give its own name and extra lengths, which may differ from
    // the directory's.
    std::fseek(file, header + 30 + le16(local + 26) + le16(local + 28), SEEK_SET);
    z_stream z{};
    // Negative window bits select raw deflate, as zip stores it.
    inflateInit2(&z, -MAX_WBITS);
    std::vector<unsigned char> in(64 * 1024);
    std::vector<unsigned char> out(128 * 1024);
    unsigned long long produced = 0;
    uint32_t left = compressed;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (z.avail_in == 0) {
            // Never reads past the compressed size; input running out before the stream ends makes
            // the exit status 1.
            const size_t n = std::fread(in.data(), 1, std::min<size_t>(in.size(), left), file);
            if (n == 0) {
                break;
            }
            left -= uint32_t(n);
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            return 1;
        }
        produced += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    std::fclose(file);
    std::printf("%llu %.6f\n", produced,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return result == Z_STREAM_END ? 0 : 1;
}
