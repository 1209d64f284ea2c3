// The SIP stack's random numbers (tags, branch and Call-IDs, nonces), given
// by the driver. The stack draws them from OpenSSL's generator, whose cost
// per call was a sixth of the SIP thread's time under load, mostly in its
// own set-up for each request. glibc's arc4random is a ChaCha20 generator
// the kernel seeds: as unpredictable, at a fraction of the cost.
//
// The stack calls these through its PLT, and this library comes before it
// in the lookup order of what is loaded with the driver, so its definitions
// serve the stack. A process that links the stack itself (sippeer) keeps
// the stack's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#define STACK_RANDOM_EXPORT extern "C" __attribute__((visibility("default")))

STACK_RANDOM_EXPORT uint16_t rand_u16(void)
{
    return uint16_t(arc4random());
}

STACK_RANDOM_EXPORT uint32_t rand_u32(void)
{
    return arc4random();
}

STACK_RANDOM_EXPORT uint64_t rand_u64(void)
{
    uint64_t value;
    arc4random_buf(&value, sizeof value);
    return value;
}

STACK_RANDOM_EXPORT void rand_bytes(uint8_t *p, size_t size)
{
    if (p)
        arc4random_buf(p, size);
}
