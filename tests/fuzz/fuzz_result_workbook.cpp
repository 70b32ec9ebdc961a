// A workbook opened as a result table: any bytes, read through the result dock's own path. Input that is
// no zip package lists the workbook's parts, packed here.
#include "tests/fuzz/package_input.h"
#include "tests/fuzz/result_open.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_result_open(
        package_of_input(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))), "table.xlsx");
}
