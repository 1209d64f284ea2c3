// A stand-in for Debian's libcapi20 for the bridge test: it records what the
// bridge puts and hands out what the test queues, in libcapi20's 64-bit forms.
#include <capi20.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

// C linkage and default visibility let both the bridge and the test find these functions by their
// plain names.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One mutex guards all three containers: the queued indications, the message last handed out and
// the copies of every put.
struct State {
    std::mutex mutex;
    std::deque<std::vector<uint8_t>> queue;
    // Holds the message returned by capi20_get_message, so its pointer stays valid until the next
    // get.
    std::vector<uint8_t> current;
    std::vector<std::vector<uint8_t>> puts;
};

State &state()
{
    static State s;
    return s;
}

// Reads the little-endian 16-bit total length from the first two bytes; queue and put copy exactly
// that many bytes.
size_t lengthOf(const uint8_t *m) { return size_t(m[0] | (m[1] << 8)); }

} // namespace

EXPORT void FakeCapi20_Queue(const uint8_t *message)
{
    std::lock_guard lock(state().mutex);
    state().queue.emplace_back(message, message + lengthOf(message));
}

EXPORT size_t FakeCapi20_PutCount()
{
    std::lock_guard lock(state().mutex);
    return state().puts.size();
}

// Copies put number i into buffer; returns its length.
EXPORT size_t FakeCapi20_Put(size_t i, uint8_t *buffer, size_t size)
{
    std::lock_guard lock(state().mutex);
    // at throws for an index past the recorded puts.
    const auto &m = state().puts.at(i);
    std::memcpy(buffer, m.data(), std::min(size, m.size()));
    // The full length is returned even when the buffer was smaller, so a caller can see that the
    // copy was cut short.
    return m.size();
}

EXPORT void capi20ext_set_tracelevel(int) {}

// Every registration succeeds with application id 1.
EXPORT unsigned capi20_register(unsigned, unsigned, unsigned, unsigned *applId)
{
    *applId = 1;
    return 0;
}

EXPORT unsigned capi20_release(unsigned) { return 0; }

EXPORT unsigned capi20_put_message(unsigned, unsigned char *msg)
{
    std::lock_guard lock(state().mutex);
    state().puts.emplace_back(msg, msg + lengthOf(msg));
    return 0;
}

EXPORT unsigned capi20_get_message(unsigned, unsigned char **buffer)
{
    std::lock_guard lock(state().mutex);
    *buffer = nullptr;
    // An empty queue answers 0x1104 with a null buffer; 0x1104 is the message-queue-empty code in
    // the info text table.
    if (state().queue.empty())
        return 0x1104;
    state().current = std::move(state().queue.front());
    state().queue.pop_front();
    *buffer = state().current.data();
    return 0;
}

EXPORT unsigned capi20_waitformessage(unsigned, struct timeval *)
{
    std::lock_guard lock(state().mutex);
    // It does not block; it only reports whether a message is queued.
    return state().queue.empty() ? 0x1104 : 0;
}

EXPORT unsigned char *capi20_get_manufacturer(unsigned, unsigned char *buffer)
{
    std::strcpy(reinterpret_cast<char *>(buffer), "fake libcapi20");
    return buffer;
}

EXPORT unsigned char *capi20_get_version(unsigned, unsigned char *buffer)
{
    const uint32_t v[4] = {2, 0, 1, 0};
    std::memcpy(buffer, v, sizeof v);
    return buffer;
}

EXPORT unsigned char *capi20_get_serial_number(unsigned, unsigned char *buffer)
{
    std::strcpy(reinterpret_cast<char *>(buffer), "1");
    return buffer;
}

EXPORT unsigned capi20_get_profile(unsigned, unsigned char *buffer)
{
    std::memset(buffer, 0, 64);
    buffer[0] = 1;
    return 0;
}

EXPORT unsigned capi20_isinstalled(void) { return 0; }
