// Writes the suite's default ring: a short two-tone chime, 16-bit mono PCM
// at 22050 Hz, made here from sine waves so that it is ours to ship.
//   velmora-mkring <output.wav>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void put16(std::vector<uint8_t> &b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void put32(std::vector<uint8_t> &b, uint32_t v) { put16(b, uint16_t(v)); put16(b, uint16_t(v >> 16)); }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-mkring <output.wav>\n");
        return 2;
    }
    const int rate = 22050;
    const double pi = 3.14159265358979323846;
    // Two chimes (a fifth apart, with a soft octave above), twice.
    const struct { double start, freq; } notes[] = {{0.0, 880.0}, {0.25, 587.33}, {0.7, 880.0}, {0.95, 587.33}};
    const double length = 1.5;
    std::vector<double> mix(size_t(length * rate), 0.0);
    for (const auto &n : notes) {
        const size_t first = size_t(n.start * rate);
        for (size_t i = first; i < mix.size(); ++i) {
            const double t = double(i - first) / rate;
            const double env = std::exp(-t * 6.0) * std::min(1.0, t * 400.0);
            mix[i] += env * (std::sin(2 * pi * n.freq * t) + 0.3 * std::sin(4 * pi * n.freq * t));
        }
    }
    std::vector<uint8_t> data;
    for (double v : mix) {
        const double s = std::max(-1.0, std::min(1.0, v * 0.35));
        put16(data, uint16_t(int16_t(std::lround(s * 32767))));
    }
    std::vector<uint8_t> wav;
    for (char c : {'R', 'I', 'F', 'F'}) wav.push_back(uint8_t(c));
    put32(wav, uint32_t(36 + data.size()));
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(uint8_t(c));
    put32(wav, 16);
    put16(wav, 1);           // PCM
    put16(wav, 1);           // mono
    put32(wav, rate);
    put32(wav, rate * 2);    // bytes per second
    put16(wav, 2);           // block align
    put16(wav, 16);          // bits per sample
    for (char c : {'d', 'a', 't', 'a'}) wav.push_back(uint8_t(c));
    put32(wav, uint32_t(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());
    FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
