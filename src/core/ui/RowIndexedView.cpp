/*
 * Keeps a map from each caption to the uppermost row carrying it, with the row count the map was
 * built for. Writes through the wrapper either extend the map in place (AddRow on an up-to-date
 * map) or set the count to -1. FindRow rebuilds the map by one walk of the view whenever that
 * count disagrees with the view's.
 */
#include "core/ui/RowIndexedView.h"

namespace vesk {

void TRowIndexedView::Rebuild() {
    FRows.clear();
    const int count = FView.RowCount();
    for (int row = 0; row < count; ++row)
        FRows.try_emplace(FView.RowCaption(row), row);
    FIndexedCount = count;
}

int TRowIndexedView::FindRow(const std::string& ACaption) {
    if (FIndexedCount != FView.RowCount())
        Rebuild();
    auto found = FRows.find(ACaption);
    // A row rewritten around the wrapper without a change of count: walk once more.
    if (found != FRows.end() && FView.RowCaption(found->second) != ACaption) {
        Rebuild();
        found = FRows.find(ACaption);
    }
    return found == FRows.end() ? -1 : found->second;
}

void TRowIndexedView::Clear() {
    FView.Clear();
    FRows.clear();
    // A count of 0 matches the empty view, so the map counts as current and later AddRow calls
    // keep extending it.
    FIndexedCount = 0;
}

int TRowIndexedView::AddRow(const std::string& Caption, int ImageIndex,
                            const std::vector<std::string>& SubItems) {
    // Only a map that already matches the view is extended. A stale map stays stale and is rebuilt
    // whole at the next FindRow.
    const bool current = FIndexedCount == FView.RowCount();
    const int row = FView.AddRow(Caption, ImageIndex, SubItems);
    if (current) {
        FRows.try_emplace(Caption, row);
        FIndexedCount = FView.RowCount();
    }
    return row;
}

void TRowIndexedView::InsertRow(int Index, const std::string& Caption, int ImageIndex,
                                const std::vector<std::string>& SubItems) {
    FView.InsertRow(Index, Caption, ImageIndex, SubItems);
    // An insertion shifts every later row's index, so the map is dropped rather than patched.
    FIndexedCount = -1;
}

void TRowIndexedView::SetRow(int Row, const std::string& Caption, int ImageIndex,
                             const std::vector<std::string>& SubItems) {
    // The old caption is read before the rewrite: when it is unchanged, the row's entry in the map
    // stays true and no rebuild is forced.
    const bool same = FView.RowCaption(Row) == Caption;
    FView.SetRow(Row, Caption, ImageIndex, SubItems);
    if (!same)
        FIndexedCount = -1;
}

void TRowIndexedView::DeleteRow(int Row) {
    FView.DeleteRow(Row);
    // Deleting shifts every following row up by one, so the map is dropped.
    FIndexedCount = -1;
}

} // namespace vesk
