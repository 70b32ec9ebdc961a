#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fzm::test {

// Memory freed but kept by the allocator, as a chart's drawing leaves it on a screen: each leave() takes that
// much in blocks a little larger than the last call's and shrinks every block to a small head that stays, so
// what each block freed lies between two heads, fits no later block and stays resident until the allocator is
// told to hand it back.
class freed_memory final {
public:
    freed_memory() = default;
    freed_memory(const freed_memory&) = delete;
    freed_memory& operator=(const freed_memory&) = delete;
    ~freed_memory() {
        for (void* head : heads_) {
            std::free(head);
        }
    }

    void leave(int kilobytes) {
        // Below the size the allocator maps on its own, for some thousand calls.
        const size_t block = std::min<size_t>(64 * 1024 + 16 * size_t(calls_++), 120 * 1024);
        std::vector<void*> blocks(std::max<size_t>(1, size_t(kilobytes) * 1024 / block));
        for (void*& p : blocks) {
            p = std::malloc(block);
            std::memset(p, 1, block);
        }
        for (void* p : blocks) {
            heads_.push_back(std::realloc(p, 64));
        }
    }

private:
    std::vector<void*> heads_;
    int calls_ = 0;
};

}  // namespace fzm::test
