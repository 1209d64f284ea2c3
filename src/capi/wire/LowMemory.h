#pragma once
// Memory a CAPI message can point to. DATA_B3 messages carry a 32-bit data
// pointer, so blocks handed across the driver interface of a 64-bit process
// must lie below 4 GiB. MAP_32BIT places them there on x86-64; elsewhere (and
// when that fails) mappings are asked for at hint addresses below 4 GiB and
// kept only when they landed there. When nothing works allocate returns
// false and Data() is null: callers must not send a block then (a 0 pointer
// would make the driver read from address 0).
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace capi {

class LowMemoryBlock {
public:
    LowMemoryBlock() = default;
    explicit LowMemoryBlock(size_t size) { allocate(size); }
    ~LowMemoryBlock() { Free(); }
    LowMemoryBlock(const LowMemoryBlock &) = delete;
    LowMemoryBlock &operator=(const LowMemoryBlock &) = delete;
    LowMemoryBlock(LowMemoryBlock &&other) noexcept { *this = static_cast<LowMemoryBlock &&>(other); }
    LowMemoryBlock &operator=(LowMemoryBlock &&other) noexcept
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

    bool allocate(size_t size)
    {
        Free();
        if (size == 0)
            size = 1;
        if (size > 0x40000000u)
            return false;
#ifdef MAP_32BIT
        if (take(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0), size))
            return true;
#endif
        // Hints from 1 GiB up in 64 MiB steps; the kernel may place the
        // mapping elsewhere, so each result is checked.
        for (uintptr_t hint = 0x40000000u; hint + size <= 0xFFFFFFFFu; hint += 0x4000000u) {
            int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_FIXED_NOREPLACE
            flags |= MAP_FIXED_NOREPLACE;
#endif
            if (take(::mmap(reinterpret_cast<void *>(hint), size, PROT_READ | PROT_WRITE, flags, -1, 0), size))
                return true;
        }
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
    bool take(void *p, size_t size)
    {
        if (p == MAP_FAILED)
            return false;
        if (reinterpret_cast<uintptr_t>(p) + size - 1 > 0xFFFFFFFFu) {
            ::munmap(p, size);
            return false;
        }
        data_ = static_cast<uint8_t *>(p);
        size_ = size;
        return true;
    }

    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace capi
