/*
 * Keeps a terminal list view's rows in a vector so they can be printed afterwards. Row indexes are
 * checked, and a bad one throws std::out_of_range. The dialog answers each input query with its
 * preset text, and it records any error it has shown on stderr.
 */
#include "cli/TerminalViews.h"

#include <iostream>
#include <stdexcept>

namespace vesk::cli {

int TTextListView::AddRow(const std::string& Caption, int ImageIndex,
                          const std::vector<std::string>& SubItems) {
    FRows.push_back({Caption, ImageIndex, SubItems});
    // The new row is the last one, so its index is the count minus one.
    return RowCount() - 1;
}

void TTextListView::InsertRow(int Index, const std::string& Caption, int ImageIndex,
                              const std::vector<std::string>& SubItems) {
    // Index may equal RowCount, which appends the row.
    if (Index < 0 || Index > RowCount())
        throw std::out_of_range("row index out of range");
    FRows.insert(FRows.begin() + Index, {Caption, ImageIndex, SubItems});
}

void TTextListView::SetRow(int Row, const std::string& Caption, int ImageIndex,
                           const std::vector<std::string>& SubItems) {
    // at() throws std::out_of_range for a bad row; a negative one becomes a huge size_t and is
    // rejected too.
    FRows.at(static_cast<size_t>(Row)) = {Caption, ImageIndex, SubItems};
}

void TTextListView::DeleteRow(int Row) {
    if (Row < 0 || Row >= RowCount())
        throw std::out_of_range("row index out of range");
    FRows.erase(FRows.begin() + Row);
}

bool TTerminalDialogs::InputQuery(const std::string&, const std::string&, std::string& Value) {
    Value = FAnswer;
    return true;
}

void TTerminalDialogs::ShowError(const std::string& Text, const std::string&) {
    // Set before printing, so ErrorShown reports it even when no one reads stderr.
    FErrorShown = true;
    std::cerr << Text << '\n';
}

} // namespace vesk::cli
