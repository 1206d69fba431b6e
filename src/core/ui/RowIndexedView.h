#pragma once
// A list view wrapper that knows, for each row caption, the uppermost row carrying it, so that
// a record's row is found without walking the view. Everything written through the wrapper
// keeps the index true; a change of the row count made around it (a row removed directly on the
// wrapped view) is noticed and the index is rebuilt by one walk at the next look-up.

#include "core/ui/ListView.h"

#include <string>
#include <unordered_map>

namespace vesk {

class TRowIndexedView : public TListView {
public:
    explicit TRowIndexedView(TListView& AView) : FView(AView) {}

    // The uppermost row whose caption is ACaption, or -1.
    int FindRow(const std::string& ACaption);

    void BeginUpdate() override { FView.BeginUpdate(); }
    void EndUpdate() override { FView.EndUpdate(); }
    void Clear() override;
    int RowCount() const override { return FView.RowCount(); }
    int AddRow(const std::string& Caption, int ImageIndex,
               const std::vector<std::string>& SubItems) override;
    void InsertRow(int Index, const std::string& Caption, int ImageIndex,
                   const std::vector<std::string>& SubItems) override;
    std::string RowCaption(int Row) const override { return FView.RowCaption(Row); }
    std::vector<std::string> RowSubItems(int Row) const override { return FView.RowSubItems(Row); }
    void SetRow(int Row, const std::string& Caption, int ImageIndex,
                const std::vector<std::string>& SubItems) override;
    void SetRowHints(int Row, const std::vector<std::string>& Hints) override {
        FView.SetRowHints(Row, Hints);
    }
    void DeleteRow(int Row) override;

private:
    void Rebuild();

    TListView& FView;
    std::unordered_map<std::string, int> FRows;
    // Row count the index was made for; -1 forces a rebuild.
    int FIndexedCount = 0;
};

} // namespace vesk
