/*
 * Builds in memory a compound document holding one stream. Its layout is the 512-byte header, then
 * the stream's sectors from sector 0, one directory sector, the FAT sectors and last any DIFAT
 * sectors. The FAT and DIFAT counts are settled first, because they depend on a total sector count
 * that includes them; every other position follows from those two counts. The header, directory,
 * FAT and DIFAT are then written into a zero-filled buffer, so any field not written stays zero.
 * Every number goes in little-endian through put16 and put32.
 */
#include "viewer/export/CompoundFile.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <vector>

namespace viewer {
namespace {

constexpr int kSectorSize = 512;
// Because the padding unit equals the cutoff, every stream is at least as large as the cutoff and
// never goes to the mini stream.
constexpr int kStreamAlign = 4096; // the mini stream cutoff
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
// The header itself can list this many FAT sector numbers; any more need DIFAT sectors.
constexpr int kHeaderDifat = 109;
// 128 four-byte sector numbers fit in one sector.
constexpr int kEntriesPerSector = kSectorSize / 4;

void put16(char *p, uint16_t v) { qToLittleEndian(v, p); }
void put32(char *p, uint32_t v) { qToLittleEndian(v, p); }

// Fills one 128-byte directory entry: the name as UTF-16 cut to 31 units, and its length in bytes
// counting the terminator that the zeroed buffer supplies ("Root Entry" is 10 units, so 22). Then
// come type, colour, both siblings empty, child, start sector and size.
void writeDirEntry(char *e, const QString &name, uint8_t type, uint32_t child, uint32_t start, uint32_t size)
{
    const QString cut = name.left(31);
    for (int i = 0; i < cut.size(); ++i)
        put16(e + 2 * i, cut.at(i).unicode());
    put16(e + 64, uint16_t((cut.size() + 1) * 2));
    e[66] = char(type);
    e[67] = 1; // black
    put32(e + 68, kNoStream);
    put32(e + 72, kNoStream);
    put32(e + 76, child);
    put32(e + 116, start);
    put32(e + 120, size);
}

uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

} // namespace

QByteArray compoundFileWithStream(const QString &streamName, const QByteArray &stream)
{
    // Pads to whole 4096-byte blocks, with at least one block even for an empty stream: 10000
    // bytes become 12288, which is 24 sectors.
    const uint32_t streamSize = uint32_t(ceilDiv(uint32_t(std::max<qsizetype>(stream.size(), 1)), kStreamAlign) * kStreamAlign);
    const uint32_t streamSectors = streamSize / kSectorSize;

    // FAT and DIFAT sectors count themselves: settle both sizes together.
    uint32_t fatSectors = 1, difatSectors = 0;
    for (;;) {
        // The 1 is the directory sector. For 24 stream sectors this gives 26, so one FAT sector
        // and no DIFAT, and the first pass already agrees; DIFAT sectors appear only past 109 FAT
        // sectors.
        const uint32_t total = streamSectors + 1 + fatSectors + difatSectors;
        const uint32_t fat = ceilDiv(total, kEntriesPerSector);
        const uint32_t difat = fat > kHeaderDifat ? ceilDiv(fat - kHeaderDifat, kEntriesPerSector - 1) : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    const uint32_t dirSector = streamSectors;
    const uint32_t firstFat = dirSector + 1;
    const uint32_t firstDifat = firstFat + fatSectors;
    const uint32_t totalSectors = firstDifat + difatSectors;

    // One extra sector's worth holds the header, which is not numbered: with 26 sectors the file
    // is 13824 bytes.
    QByteArray file(qsizetype(kSectorSize) * (totalSectors + 1), '\0');
    char *header = file.data();
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(header, signature, 8);
    // Version fields, byte order mark and the sector sizes as powers of two: 2^9 = 512 for sectors
    // and 2^6 = 64 for mini sectors.
    put16(header + 24, 0x003E);
    put16(header + 26, 0x0003);
    put16(header + 28, 0xFFFE);
    put16(header + 30, 9);
    put16(header + 32, 6);
    put32(header + 44, fatSectors);
    put32(header + 48, dirSector);
    put32(header + 56, kStreamAlign);
    // There is no mini FAT: its first sector is end of chain and its count at offset 64 stays
    // zero.
    put32(header + 60, kEndOfChain);
    put32(header + 68, difatSectors ? firstDifat : kEndOfChain);
    put32(header + 72, difatSectors);
    // The first 109 FAT sector numbers go into the header, and unused slots are marked free.
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(header + 76 + 4 * i, uint32_t(i) < fatSectors ? firstFat + uint32_t(i) : kFreeSect);

    // Sector n starts after the 512-byte header, hence the +1.
    auto sector = [&file](uint32_t n) { return file.data() + kSectorSize * (qsizetype(n) + 1); };

    // The stream fills sectors from 0 on; bytes past its size stay zero as padding.
    memcpy(sector(0), stream.constData(), size_t(stream.size()));

    char *dir = sector(dirSector);
    // The root has no data of its own and has the stream entry (index 1) as its only child.
    // Entries 2 and 3 fill out the directory sector as unused entries whose links are all empty.
    writeDirEntry(dir, QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    writeDirEntry(dir + 128, streamName, 2, kNoStream, 0, streamSize);
    for (int i = 2; i < 4; ++i) {
        put32(dir + 128 * i + 68, kNoStream);
        put32(dir + 128 * i + 72, kNoStream);
        put32(dir + 128 * i + 76, kNoStream);
    }

    // The FAT spans whole sectors, and entries past the used sectors stay free.
    std::vector<uint32_t> fat(size_t(fatSectors) * kEntriesPerSector, kFreeSect);
    for (uint32_t i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? i + 1 : kEndOfChain;
    fat[dirSector] = kEndOfChain;
    for (uint32_t i = 0; i < fatSectors; ++i)
        fat[firstFat + i] = kFatSect;
    for (uint32_t i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = kDifSect;
    // Entry i goes into FAT sector i / 128 at slot i % 128.
    for (size_t i = 0; i < fat.size(); ++i)
        put32(sector(firstFat + uint32_t(i / kEntriesPerSector)) + 4 * (i % kEntriesPerSector), fat[i]);

    // FAT sectors beyond the header's 109 are listed in DIFAT sectors, 127
    // each plus the number of the next one.
    for (uint32_t d = 0; d < difatSectors; ++d) {
        char *s = sector(firstDifat + d);
        for (int i = 0; i < kEntriesPerSector - 1; ++i) {
            // DIFAT sector d lists the FAT sectors from 109 + 127 * d on.
            const uint32_t n = kHeaderDifat + d * (kEntriesPerSector - 1) + uint32_t(i);
            put32(s + 4 * i, n < fatSectors ? firstFat + n : kFreeSect);
        }
        put32(s + 4 * (kEntriesPerSector - 1), d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }
    return file;
}

} // namespace viewer
