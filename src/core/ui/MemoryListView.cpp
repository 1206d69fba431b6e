/*
 * Keeps the rows in a vector of TRow. Every call that takes a row index checks it through
 * CheckRow, which throws std::out_of_range outside 0 … RowCount() - 1. BeginUpdate and EndUpdate
 * only count their nesting, which tests read through UpdateDepth; nothing is repainted.
 */
#include "core/ui/MemoryListView.h"

#include <stdexcept>

namespace vesk {

void TMemoryListView::BeginUpdate() {
    ++FUpdateDepth;
}

void TMemoryListView::EndUpdate() {
    // An unmatched EndUpdate throws, so the depth never drops below 0 and an unbalanced pair shows
    // up as an exception.
    if (FUpdateDepth == 0)
        throw std::logic_error("EndUpdate without BeginUpdate");
    --FUpdateDepth;
}

void TMemoryListView::Clear() {
    // The update depth is left as it is, so clearing inside a batch keeps that batch open.
    FRows.clear();
}

int TMemoryListView::RowCount() const {
    return static_cast<int>(FRows.size());
}

int TMemoryListView::AddRow(const std::string& Caption, int ImageIndex,
                            const std::vector<std::string>& SubItems) {
    FRows.push_back({Caption, ImageIndex, SubItems, {}});
    return RowCount() - 1;
}

void TMemoryListView::InsertRow(int Index, const std::string& Caption, int ImageIndex,
                                const std::vector<std::string>& SubItems) {
    // An index equal to RowCount() appends, although CheckRow would refuse it. With 3 rows, Index
    // 3 appends and Index 4 throws.
    if (Index != RowCount())
        CheckRow(Index);
    FRows.insert(FRows.begin() + Index, {Caption, ImageIndex, SubItems, {}});
}

std::string TMemoryListView::RowCaption(int Row) const {
    CheckRow(Row);
    return FRows[static_cast<size_t>(Row)].Caption;
}

std::vector<std::string> TMemoryListView::RowSubItems(int Row) const {
    CheckRow(Row);
    return FRows[static_cast<size_t>(Row)].SubItems;
}

void TMemoryListView::SetRow(int Row, const std::string& Caption, int ImageIndex,
                             const std::vector<std::string>& SubItems) {
    CheckRow(Row);
    // The hints are replaced by an empty list, because a rewritten row carries no hints until
    // SetRowHints.
    FRows[static_cast<size_t>(Row)] = {Caption, ImageIndex, SubItems, {}};
}

void TMemoryListView::SetRowHints(int Row, const std::vector<std::string>& Hints) {
    CheckRow(Row);
    FRows[static_cast<size_t>(Row)].Hints = Hints;
}

void TMemoryListView::DeleteRow(int Row) {
    CheckRow(Row);
    FRows.erase(FRows.begin() + Row);
}

std::string TMemoryListView::Cell(int Row, int Column) const {
    CheckRow(Row);
    const TRow& row = FRows[static_cast<size_t>(Row)];
    if (Column == 0)
        return row.Caption;
    // Column 2 reads sub-item 1. A column past the row's sub-items, or a negative one (it wraps to
    // a huge unsigned index), gives "".
    const auto index = static_cast<size_t>(Column - 1);
    return index < row.SubItems.size() ? row.SubItems[index] : std::string();
}

void TMemoryListView::CheckRow(int Row) const {
    if (Row < 0 || Row >= RowCount())
        throw std::out_of_range("List view row out of range (" + std::to_string(Row) + ")");
}

} // namespace vesk
