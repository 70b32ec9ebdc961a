/*
 * Reads a zip package entry by entry into a caller's function under size and count limits, and
 * writes a map of parts out as a new zip. Reading checks the entry count first, then each entry's
 * declared size and the running declared total before inflating it. It stops at the first fault
 * and fills the optional fault record.
 */
#include "qxlsx/xlsxpackage.h"

#include "qxlsx/zip_package.h"
#include "qxlsx/zip_reader.h"

namespace QXlsx {

bool read_package_entries(QIODevice* device, const package_limits& limits,
                          const std::function<void(const QString&, const QByteArray&)>& keep,
                          package_fault* fault) {
    // Copies the zip reader's entry and reason into the caller's record when one was given, and
    // always yields false, so each refusal is a single return.
    const auto refuse = [fault](const detail::zip_fault& found) {
        if (fault) {
            *fault = {found.entry, found.reason};
        }
        return false;
    };
    // The default entry limit may not exceed what the zip reader itself accepts.
    static_assert(package_limits{}.max_entries <= detail::zip_reader::max_entries);
    const detail::zip_reader zip(device);
    if (!zip.is_valid()) {
        return refuse(zip.fault());
    }
    if (const qint64 count = qint64(zip.entries().size()); count > limits.max_entries) {
        return refuse({{}, detail::zip_reason::too_many_entries(count, limits.max_entries)});
    }
    qint64 total = 0;
    QByteArray bytes;
    for (const detail::zip_entry& entry : zip.entries()) {
        // Declared sizes are checked before anything is inflated; the reader holds each entry to its own.
        if (qint64(entry.size) > limits.max_part_bytes) {
            return refuse({entry.name, detail::zip_reason::larger_than(limits.max_part_bytes)});
        }
        // The total sums declared sizes: under the 1 GiB default, five 256 MiB entries each pass
        // the part limit, but the fifth takes the total to 1280 MiB and is refused.
        total += entry.size;
        if (total > limits.max_package_bytes) {
            return refuse({entry.name, detail::zip_reason::package_larger_than(limits.max_package_bytes)});
        }
        detail::zip_fault found;
        if (!zip.read_entry(entry.name, limits.max_part_bytes, &bytes, &found)) {
            return refuse(found);
        }
        keep(entry.name, bytes);
    }
    return true;
}

bool write_package_entries(QIODevice* device, const QMap<QString, QByteArray>& parts) {
    detail::zip_writer zip(device);
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // Each map key becomes the entry name; the outcome is taken from finish() alone.
        zip.add(it.key(), it.value());
    }
    return zip.finish();
}

}  // namespace QXlsx
