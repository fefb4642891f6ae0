#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>

#include "database/page_advice.h"

namespace quorvel {

// A fixed-size array whose allocation reports failure instead of throwing. Elements start uninitialised.
template <typename T>
class OwnedArray {
  public:
    // False (and empty) when the memory cannot be had. An array of that size already keeps its memory (and
    // whatever it holds); one of another size frees it first, so the two are never held at once.
    bool allocate(std::size_t size) {
        if (data_ && size == size_)
            return true;
        reset();
        data_.reset(size == 0 ? nullptr : new (std::nothrow) T[size]);
        size_ = data_ ? size : 0;
        adviseHugePages(data_.get(), size_ * sizeof(T));
        return data_ || size == 0;
    }
    // Resizes, keeping the first min(old, new) elements; false (and unchanged) when the memory cannot be had.
    bool resize(std::size_t size) {
        OwnedArray grown;
        if (!grown.allocate(size))
            return false;
        std::copy_n(data_.get(), std::min(size, size_), grown.data_.get());
        *this = std::move(grown);
        return true;
    }
    void reset() {
        data_.reset();
        size_ = 0;
    }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::span<const T> view() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

}  // namespace quorvel
