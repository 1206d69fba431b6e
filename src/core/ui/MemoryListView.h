#pragma once
// A list view kept in memory: the site and history lists of a front end without widgets
// (vesk-cli), and of the tests.

#include "core/ui/ListView.h"

#include <string>
#include <vector>

namespace vesk {

class TMemoryListView : public TListView {
public:
    struct TRow {
        std::string Caption;
        int ImageIndex = 0;
        std::vector<std::string> SubItems;
        std::vector<std::string> Hints;
    };

    void BeginUpdate() override;
    void EndUpdate() override;
    void Clear() override;
    int RowCount() const override;
    int AddRow(const std::string& Caption, int ImageIndex,
               const std::vector<std::string>& SubItems) override;
    void InsertRow(int Index, const std::string& Caption, int ImageIndex,
                   const std::vector<std::string>& SubItems) override;
    std::string RowCaption(int Row) const override;
    std::vector<std::string> RowSubItems(int Row) const override;
    void SetRow(int Row, const std::string& Caption, int ImageIndex,
                const std::vector<std::string>& SubItems) override;
    void SetRowHints(int Row, const std::vector<std::string>& Hints) override;
    void DeleteRow(int Row) override;

    const std::vector<TRow>& Rows() const { return FRows; }
    // Text of a cell: column 0 is the caption, column k > 0 sub-item k - 1 ("" when absent).
    std::string Cell(int Row, int Column) const;
    // Nesting depth of BeginUpdate; 0 when repainting is on.
    int UpdateDepth() const { return FUpdateDepth; }

private:
    void CheckRow(int Row) const;

    std::vector<TRow> FRows;
    int FUpdateDepth = 0;
};

} // namespace vesk
