// A workbook opened as a result table: any bytes, read through the result dock's own path.
#include "tests/fuzz/result_open.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_result_open(data, size, "table.xlsx");
}
