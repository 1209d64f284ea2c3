#pragma once
// The list of own numbers ("msns" beside the settings file): a plain sequence
// of 52-byte records. The monitor, the viewer and the device page share the
// file without any protocol, so readers take a shared lock and writers an
// exclusive one, both without waiting: a read that meets a write in another
// program fails with an error instead of seeing half a list.
#include <QString>
#include <vector>

// One own number with its description, 52 bytes in the MSN list file.
struct MsnEntry {
    QString MSN;  // at most 20 characters in the file
    QString Name; // at most 30 characters in the file

    static constexpr int kSize = 52;
    static constexpr int kMsnChars = 20;
    static constexpr int kNameChars = 30;
    // Zero-filled record, texts cut to their field lengths.
    void encode(char *record) const;
    static MsnEntry decode(const char *record);

    friend bool operator==(const MsnEntry &, const MsnEntry &) = default;
};

using MsnEntries = std::vector<MsnEntry>;

// All whole records of the file; a trailing fragment is ignored. Throws
// EFOpenError or EReadError.
MsnEntries ReadMsnList(const QString &path);
// Truncates the file or creates it empty. Throws EFCreateError or EFOpenError.
void CreateMsnList(const QString &path);
// Replaces the file by one holding the list, in one step (created when
// missing). Throws EFOpenError, EFCreateError or EWriteError.
void WriteMsnList(const QString &path, const MsnEntries &list);
