#include "platform/pl_LargeBuffer.h"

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
    Release();
    if (size == 0)
        return true;
    const bool large = size >= LargePage;
    const size_t align = large ? LargePage : 64;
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
