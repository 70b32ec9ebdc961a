// A result file as it comes from disk: any bytes, read through the result dock's own path, saved and read
// again.
#include "tests/fuzz/result_open.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_result_open(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                            "table.fzm-xq-result");
}
