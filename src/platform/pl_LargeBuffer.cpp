/*
 * Provides an aligned buffer that reuses its memory until a larger size is asked for, and a helper
 * that faults in a memory range ahead of use. The large-page requests are hints whose results are
 * ignored.
 */
#include "platform/pl_LargeBuffer.h"

#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr size_t LargePage = size_t(2) << 20;
}

TLargeBuffer::~TLargeBuffer()
{
    Release();
}

void TLargeBuffer::Release()
{
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

bool TLargeBuffer::Resize(size_t size)
{
    if (size <= capacity_) {
        size_ = size;
        return true;
    }
    // Freeing first means the old and new blocks never exist together, and a failed allocation
    // leaves the buffer empty.
    Release();
    if (size == 0)
        return true;
    const bool large = size >= LargePage;
    const size_t align = large ? LargePage : 64;
    // aligned_alloc wants a multiple of the alignment: 100 bytes become 128, and 3 MB become 4 MB.
    const size_t cap = (size + align - 1) / align * align;
    data_ = static_cast<char*>(std::aligned_alloc(align, cap));
    if (!data_)
        return false;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (large)
        madvise(data_, cap, MADV_HUGEPAGE);
#endif
    size_ = size;
    capacity_ = cap;
    return true;
}

void PrefaultLargeRange(void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (bytes < (size_t(4) << 20))
        return;
    const uintptr_t page = 4096;
    const auto from = reinterpret_cast<uintptr_t>(data);
    // Rounding the start up and the end down leaves out pages that the range covers only partly.
    const uintptr_t begin = (from + page - 1) / page * page;
    const uintptr_t end = (from + bytes) / page * page;
    if (end <= begin)
        return;
#if defined(MADV_HUGEPAGE)
    // The large-page advice must come before the populate call, which does the faulting.
    const uintptr_t hugeBegin = (begin + LargePage - 1) / LargePage * LargePage;
    const uintptr_t hugeEnd = end / LargePage * LargePage;
    if (hugeEnd > hugeBegin)
        madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
#endif
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}
