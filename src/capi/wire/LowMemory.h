#pragma once
// Memory a CAPI message can point to. DATA_B3 messages carry a 32-bit data
// pointer, so blocks handed across the driver interface of a 64-bit process
// must lie below 4 GiB; MAP_32BIT places them there. Where the mapping is
// refused, Address32() is 0 and the block cannot travel by pointer.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace capi {

class TLowMemory {
public:
    TLowMemory() = default;
    explicit TLowMemory(size_t size) { Allocate(size); }
    ~TLowMemory() { Free(); }
    TLowMemory(const TLowMemory &) = delete;
    TLowMemory &operator=(const TLowMemory &) = delete;
    TLowMemory(TLowMemory &&other) noexcept { *this = static_cast<TLowMemory &&>(other); }
    TLowMemory &operator=(TLowMemory &&other) noexcept
    {
        if (this != &other) {
            Free();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    bool Allocate(size_t size)
    {
        Free();
        if (size == 0)
            size = 1;
#ifdef MAP_32BIT
        void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) + size - 1 <= 0xFFFFFFFFu) {
            data_ = static_cast<uint8_t *>(p);
            size_ = size;
            return true;
        }
        if (p != MAP_FAILED)
            ::munmap(p, size);
#endif
        return false;
    }
    void Free()
    {
        if (data_)
            ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    uint8_t *Data() const { return data_; }
    size_t Size() const { return size_; }
    uint32_t Address32() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_)); }

private:
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace capi
