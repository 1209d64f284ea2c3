/*
 * Builds an Excel 97-2003 file. Callers set cells, widths and row heights on the last sheet begun,
 * and save lays out the BIFF8 stream and wraps it in a compound file as the "Workbook" stream. The
 * stream holds the globals (fonts, formats, XFs, one BOUNDSHEET per sheet, the shared string
 * table), followed by each sheet's records. Text cells hold only an index into strings_, which
 * setText fills without duplicates, and the SST written by appendSst lists the strings in that
 * order. A sheet's stream position is unknown until the globals are complete, so save patches it
 * into each BOUNDSHEET afterwards.
 */
#include "viewer/export/XlsWorkbook.h"

#include "viewer/export/CompoundFile.h"

#include <QtEndian>
#include <algorithm>
#include <map>

namespace viewer {
namespace {

// Record types.
constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D, kDatemode = 0x0022,
                   kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0, kStyle = 0x0293, kBoundsheet = 0x0085,
                   kSst = 0x00FC, kContinue = 0x003C, kExtsst = 0x00FF, kColinfo = 0x007D,
                   kDimensions = 0x0200, kRow = 0x0208, kLabelsst = 0x00FD, kNumber = 0x0203,
                   kWindow2 = 0x023E;
// The most data bytes appendSst puts into one SST or CONTINUE record before it starts the next.
constexpr int kMaxRecordData = 8224;

// First cell XF; the 15 before it are the style XFs every workbook has.
constexpr uint16_t kFirstCellXf = 15;
constexpr uint16_t kDateFormatIndex = 164, kTimeFormatIndex = 165;
constexpr uint16_t kBoldFont = 5; // font index 4 does not exist in BIFF

// Appends little-endian values to the given array; each call returns the writer, so fields chain
// in record order.
class Bytes {
public:
    explicit Bytes(QByteArray &out) : out_(out) {}
    Bytes &u8(uint8_t v) { out_.append(char(v)); return *this; }
    Bytes &u16(uint16_t v) { char b[2]; qToLittleEndian(v, b); out_.append(b, 2); return *this; }
    Bytes &u32(uint32_t v) { char b[4]; qToLittleEndian(v, b); out_.append(b, 4); return *this; }
    Bytes &f64(double v) { char b[8]; qToLittleEndian(v, b); out_.append(b, 8); return *this; }
    Bytes &raw(const QByteArray &b) { out_.append(b); return *this; }

private:
    QByteArray &out_;
};

void record(QByteArray &out, uint16_t type, const QByteArray &data)
{
    // Each record is a 4-byte header, the type and then the data length as 16 bits, followed by
    // the data.
    Bytes(out).u16(type).u16(uint16_t(data.size())).raw(data);
}

// Characters of a BIFF8 string: the option byte and the characters, 8-bit
// when every one fits, else UTF-16.
QByteArray stringChars(const QString &text)
{
    QByteArray out;
    // One wider character switches the whole string to UTF-16: "Müller" (ü is 0xFC) stays at one
    // byte per character, while a name with "Ł" (0x141) takes two bytes for every character.
    const bool narrow = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
    out.append(char(narrow ? 0 : 1));
    for (QChar c : text) {
        if (narrow)
            out.append(char(c.unicode()));
        else
            Bytes(out).u16(c.unicode());
    }
    return out;
}

QByteArray shortString(const QString &text)
{
    QByteArray out;
    // The length is a single byte, so at most 255 characters are kept.
    const QString cut = text.left(255);
    out.append(char(cut.size()));
    out.append(stringChars(cut));
    return out;
}

QByteArray longString(const QString &text)
{
    QByteArray out;
    // The length counts characters (UTF-16 units), not bytes.
    Bytes(out).u16(uint16_t(text.size()));
    out.append(stringChars(text));
    return out;
}

QByteArray xf(uint16_t font, uint16_t format, bool style, uint8_t alignment, uint8_t used)
{
    QByteArray d;
    Bytes(d)
        .u16(font)
        .u16(format)
        .u16(style ? 0xFFF5 : 0x0001) // style: locked, parent 0xFFF; cell: locked, parent XF 0
        .u8(alignment)
        .u8(0)
        .u8(0)
        .u8(used)
        .u32(0)
        .u32(0)
        .u16(0x20C0); // default pattern colours
    return d;
}

QByteArray font(bool bold)
{
    QByteArray d;
    Bytes(d).u16(200).u16(0).u16(0x7FFF).u16(bold ? 700 : 400).u16(0).u8(0).u8(0).u8(0).u8(0);
    d.append(shortString(QStringLiteral("Arial")));
    return d;
}

QByteArray bof(uint16_t kind)
{
    QByteArray d;
    Bytes(d).u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0x000100C1).u32(0x00000406);
    return d;
}

// Plain is XF 15, Bold 16, Wrapped 17, Time 18 and Date 19, matching the order in which globals
// writes the cell XFs.
uint16_t xfOf(XlsWorkbook::Style style) { return uint16_t(kFirstCellXf + int(style)); }

} // namespace

XlsWorkbook::XlsWorkbook(const QString &sheetName, const QString &dateFormat, const QString &timeFormat)
    : dateFormat_(dateFormat), timeFormat_(timeFormat)
{
    addSheet(sheetName);
}

void XlsWorkbook::addSheet(const QString &name)
{
    sheets_.push_back({name.left(31), {}, {}, {}});
}

bool XlsWorkbook::setText(int row, int column, const QString &text, Style style)
{
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        return false;
    // A BIFF8 string holds at most 32767 characters; cells of a call log
    // are far shorter, this only keeps a record within its limit.
    const QString cut = text.left(4000);
    // The 4000-character cut keeps a string within one record: 2 length bytes, 1 option byte and
    // at most 8000 bytes of UTF-16 make 8003, below kMaxRecordData. Equal texts share one entry
    // found through stringIndex_, while stringUses_ counts every text cell.
    auto it = stringIndex_.constFind(cut);
    uint32_t index;
    if (it == stringIndex_.cend()) {
        index = uint32_t(strings_.size());
        strings_.push_back(cut);
        stringIndex_.insert(cut, index);
    } else {
        index = *it;
    }
    ++stringUses_;
    sheets_.back().cells.push_back({row, column, style, true, index, 0});
    return true;
}

bool XlsWorkbook::setNumber(int row, int column, double value, Style style)
{
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        return false;
    sheets_.back().cells.push_back({row, column, style, false, 0, value});
    return true;
}

// A later width for the same column replaces the earlier one, and so does a later line count for
// the same row.
void XlsWorkbook::setColumnWidth(int column, int pixels) { sheets_.back().columnWidths.insert(column, pixels); }

void XlsWorkbook::setRowLines(int row, int lines) { sheets_.back().rowLines.insert(row, lines); }

void XlsWorkbook::appendSst(QByteArray &out) const
{
    // Strings never straddle records: a string that does not fit starts a
    // CONTINUE record. EXTSST indexes every dsst-th string by its position.
    const uint16_t perBucket = uint16_t(std::max<size_t>(8, (strings_.size() + 127) / 128));
    QByteArray ext;
    Bytes(ext).u16(perBucket);

    QByteArray data;
    Bytes(data).u32(stringUses_).u32(uint32_t(strings_.size()));
    uint16_t type = kSst;
    for (size_t i = 0; i < strings_.size(); ++i) {
        const QByteArray s = longString(strings_[i]);
        // A string that would push the record past kMaxRecordData ends that record, and the
        // following strings go into a CONTINUE record.
        if (data.size() + s.size() > kMaxRecordData) {
            record(out, type, data);
            data.clear();
            type = kContinue;
        }
        if (i % perBucket == 0) {
            // inRecord is the string's offset within its record, counting the 4-byte header.
            // out.size() is where that record will start, so the u32 is the string's position in
            // the stream; this holds because the globals open the stream.
            const qsizetype inRecord = 4 + data.size();
            Bytes(ext).u32(uint32_t(out.size() + inRecord)).u16(uint16_t(inRecord)).u16(0);
        }
        data.append(s);
    }
    record(out, type, data);
    record(out, kExtsst, ext);
}

QByteArray XlsWorkbook::globals(std::vector<qsizetype> *boundSheetOffsetFields) const
{
    QByteArray out;
    record(out, kBof, bof(0x0005));
    {
        QByteArray d;
        Bytes(d).u16(1252);
        record(out, kCodepage, d);
    }
    {
        QByteArray d;
        Bytes(d).u16(0x0168).u16(0x001E).u16(0x3A5C).u16(0x23BE).u16(0x0038).u16(0).u16(0).u16(1).u16(0x0258);
        record(out, kWindow1, d);
    }
    {
        QByteArray d;
        Bytes(d).u16(0); // dates count from 1899-12-30
        record(out, kDatemode, d);
    }
    // The fifth FONT record gets index 5 because index 4 is skipped, which is why kBoldFont is 5.
    for (int i = 0; i < 4; ++i)
        record(out, kFont, font(false));
    record(out, kFont, font(true)); // index 5
    // The two formats take indices 164 and 165, which the Time and Date XFs refer to.
    for (const auto &[index, text] : {std::pair{kDateFormatIndex, dateFormat_}, std::pair{kTimeFormatIndex, timeFormat_}}) {
        QByteArray d;
        Bytes(d).u16(index);
        d.append(longString(text));
        record(out, kFormat, d);
    }
    record(out, kXf, xf(0, 0, true, 0x20, 0x00));
    for (int i = 1; i < kFirstCellXf; ++i)
        record(out, kXf, xf(0, 0, true, 0x20, 0xF4));
    // Cell XFs in the order of Style.
    record(out, kXf, xf(0, 0, false, 0x20, 0x00));                    // Plain
    record(out, kXf, xf(kBoldFont, 0, false, 0x20, 0x08));            // Bold
    record(out, kXf, xf(0, 0, false, 0x08, 0x10));                    // Wrapped (top, wrap)
    record(out, kXf, xf(0, kTimeFormatIndex, false, 0x20, 0x04));     // Time
    record(out, kXf, xf(0, kDateFormatIndex, false, 0x20, 0x04));     // Date
    {
        QByteArray d;
        Bytes(d).u16(0x8000).u8(0).u8(0xFF); // built-in style "Normal" on XF 0
        record(out, kStyle, d);
    }
    for (const Sheet &sheet : sheets_) {
        QByteArray d;
        Bytes(d).u32(0).u16(0);
        d.append(shortString(sheet.name));
        // The pointer must not be null. The recorded position skips the 4-byte record header to
        // the first u32 of the data, left at 0 here for save to fill with the sheet's stream
        // position.
        boundSheetOffsetFields->push_back(out.size() + 4);
        record(out, kBoundsheet, d);
    }
    appendSst(out);
    record(out, kEof, QByteArray());
    return out;
}

QByteArray XlsWorkbook::sheet(const Sheet &sheet, bool selected) const
{
    QByteArray out;
    record(out, kBof, bof(0x0010));
    // The QHash has no order, so copying it into a std::map writes the COLINFO records by rising
    // column; 190 pixels, for example, give 190*256/7 = 6948.
    std::map<int, int> widths(sheet.columnWidths.keyValueBegin(), sheet.columnWidths.keyValueEnd());
    for (const auto &[column, pixels] : widths) {
        QByteArray d;
        // Widths count 1/256 of the default font's digit, about 7 pixels.
        Bytes(d).u16(uint16_t(column)).u16(uint16_t(column)).u16(uint16_t(std::min(pixels * 256 / 7, 0xFFFF)))
            .u16(kFirstCellXf).u16(0).u16(0);
        record(out, kColinfo, d);
    }

    std::vector<Cell> cells = sheet.cells;
    // Cells are written by row, then column; stable_sort keeps two settings of the same cell in
    // the order they were made, and both are written.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell &a, const Cell &b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    {
        // The last row and column are given as one past the end: cells in rows 0 to 9 and columns
        // 0 to 4 give 0, 10, 0, 5, and a sheet without cells gives all zeros.
        int firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
        if (!cells.empty()) {
            firstRow = cells.front().row;
            lastRow = cells.back().row + 1;
            firstCol = kMaxColumns;
            for (const Cell &c : cells) {
                firstCol = std::min(firstCol, c.column);
                lastCol = std::max(lastCol, c.column + 1);
            }
        }
        QByteArray d;
        Bytes(d).u32(uint32_t(firstRow)).u32(uint32_t(lastRow)).u16(uint16_t(firstCol)).u16(uint16_t(lastCol)).u16(0);
        record(out, kDimensions, d);
    }

    int currentRow = -1;
    for (const Cell &c : cells) {
        if (c.row != currentRow) {
            currentRow = c.row;
            const auto lines = sheet.rowLines.constFind(c.row);
            // A ROW record is written only before the first cell of a row set to more than one
            // line; 3 lines give 765 twips, capped at 8000.
            if (lines != sheet.rowLines.cend() && *lines > 1) {
                QByteArray d;
                // Custom height in twips (255 a line), default XF.
                Bytes(d).u16(uint16_t(c.row)).u16(0).u16(uint16_t(kMaxColumns)).u16(uint16_t(std::min(*lines * 255, 8000)))
                    .u16(0).u16(0).u16(0x0140).u16(kFirstCellXf);
                record(out, kRow, d);
            }
        }
        QByteArray d;
        Bytes b(d);
        b.u16(uint16_t(c.row)).u16(uint16_t(c.column)).u16(xfOf(c.style));
        if (c.isText) {
            b.u32(c.sst);
            record(out, kLabelsst, d);
        } else {
            b.f64(c.number);
            record(out, kNumber, d);
        }
    }
    {
        QByteArray d;
        // Grid lines, headers, zeros, outline symbols; the first sheet is
        // selected and shown.
        Bytes(d).u16(selected ? 0x06B6 : 0x00B6).u16(0).u16(0).u16(0x40).u16(0).u16(0).u16(0).u32(0);
        record(out, kWindow2, d);
    }
    record(out, kEof, QByteArray());
    return out;
}

QByteArray XlsWorkbook::save() const
{
    std::vector<qsizetype> offsetFields;
    QByteArray stream = globals(&offsetFields);
    for (size_t i = 0; i < sheets_.size(); ++i) {
        // Each position is patched before its sheet is appended, so it points at that sheet's BOF;
        // offsetFields[i] belongs to sheets_[i] because globals recorded the fields in sheet
        // order.
        qToLittleEndian(uint32_t(stream.size()), stream.data() + offsetFields[i]);
        stream.append(sheet(sheets_[i], i == 0));
    }
    return compoundFileWithStream(QStringLiteral("Workbook"), stream);
}

} // namespace viewer
