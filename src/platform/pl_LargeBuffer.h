#pragma once
// A large byte buffer for records handed to another library at once. Where the system offers
// large memory pages the buffer asks for them, so that filling tens of megabytes does not
// fault in thousands of small pages one by one.
#include <cstddef>

class TLargeBuffer {
public:
    TLargeBuffer() = default;
    ~TLargeBuffer();
    TLargeBuffer(const TLargeBuffer&) = delete;
    TLargeBuffer& operator=(const TLargeBuffer&) = delete;

    /// Makes room for size bytes (contents undefined); keeps the memory when it is large
    /// enough. False when the memory cannot be had (the buffer is then empty).
    bool Resize(size_t size);
    /// Gives the memory back.
    void Release();
    char* Data() const { return data_; }
    size_t Size() const { return size_; }
    size_t Capacity() const { return capacity_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

/// Faults in fresh memory [data, data + bytes) with one call rather than a fault per page as it
/// is written, on large pages over its 2 MB-aligned middle where the system gives them. Below
/// 4 MB, or where the system has neither, it does nothing (the memory then faults as it is used).
void PrefaultLargeRange(void* data, size_t bytes);
