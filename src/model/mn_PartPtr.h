#pragma once
// TPartPtr: ownership of an object whose type a higher layer defines, for holders in a lower
// layer (the application context) that may name the type but not include it.
#include <memory>

/// Owns one object of a type that a higher layer defines. The deleter is taken where the
/// object is handed over (where its type is complete), so the holder needs only the type's
/// name. Freeing runs the deleter while get() still returns the object, so the object may be
/// reached through its holder while it goes.
template <class T> class TPartPtr {
public:
    using Deleter = void (*)(T*);
    TPartPtr() = default;
    ~TPartPtr() { reset(); }
    TPartPtr(const TPartPtr&) = delete;
    TPartPtr& operator=(const TPartPtr&) = delete;
    /// Takes p over and frees it with plain delete.
    TPartPtr& operator=(std::unique_ptr<T> p)
    {
        reset(p.release(), [](T* x) { delete x; });
        return *this;
    }
    /// Frees the held object (if any), then holds p, to be freed with deleter.
    void reset(T* p = nullptr, Deleter deleter = nullptr)
    {
        if (ptr_) {
            T* old = ptr_;
            Deleter del = del_;
            del(old);
            if (ptr_ == old)
                ptr_ = nullptr;
        }
        if (p) {
            ptr_ = p;
            del_ = deleter;
        }
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
    Deleter del_ = nullptr;
};
