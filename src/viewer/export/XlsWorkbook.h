#pragma once
// A small writer of Excel 97-2003 workbooks (BIFF8 in a compound file) with
// sheets of text and date-time cells. Texts are stored in 8-bit form
// where every character fits (code page 1252 declared), otherwise in 16-bit
// form, so no character turns into another.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

namespace viewer {

class XlsWorkbook {
public:
    enum class Style { Plain, Bold, Wrapped, Time, Date };

    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;

    // The first sheet; its name is cut to the 31 characters Excel allows.
    explicit XlsWorkbook(const QString &sheetName, const QString &dateFormat = QStringLiteral("dd.mm.yyyy"),
                         const QString &timeFormat = QStringLiteral("hh:mm:ss"));

    // Starts another sheet after the others; the cells, widths and row
    // heights set from now on are its. Only the first sheet is selected.
    void addSheet(const QString &name);
    int sheetCount() const { return int(sheets_.size()); }

    // False for a cell outside the sheet's 65536 rows and 256 columns.
    bool setText(int row, int column, const QString &text, Style style = Style::Plain);
    // A date-time as days since 1899-12-30, shown by the style's format.
    bool setNumber(int row, int column, double value, Style style);
    void setColumnWidth(int column, int pixels);
    // Height of a row holding several lines of text.
    void setRowLines(int row, int lines);

    // The whole file.
    QByteArray save() const;

private:
    struct Cell {
        int row;
        int column;
        Style style;
        bool isText;
        uint32_t sst;
        double number;
    };

    struct Sheet {
        QString name;
        std::vector<Cell> cells;
        QHash<int, int> columnWidths;
        QHash<int, int> rowLines;
    };

    // The workbook globals; each sheet's offset is patched in at the fields given back.
    QByteArray globals(std::vector<qsizetype> *boundSheetOffsetFields) const;
    QByteArray sheet(const Sheet &sheet, bool selected) const;
    void appendSst(QByteArray &out) const;

    QString dateFormat_;
    QString timeFormat_;
    std::vector<Sheet> sheets_;
    std::vector<QString> strings_;
    QHash<QString, uint32_t> stringIndex_;
    uint32_t stringUses_ = 0;
};

} // namespace viewer
