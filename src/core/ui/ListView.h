#pragma once
// A report-style list view as the core sees it: rows addressed by index, each with a caption
// (column 0), a state image and the texts of the further columns. The desktop program backs it
// with a model, so every operation on one row stays cheap however many rows the view holds.

#include <string>
#include <vector>

namespace vesk {

class TListView {
public:
    virtual ~TListView() = default;

    // Suspend and resume repainting around a batch of changes; calls nest.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;

    virtual void Clear() = 0;
    virtual int RowCount() const = 0;
    // Appends a row and returns its index. SubItems are the texts of columns 1, 2, ...
    virtual int AddRow(const std::string& Caption, int ImageIndex,
                       const std::vector<std::string>& SubItems) = 0;
    // Inserts a row before Index (0 … RowCount()).
    virtual void InsertRow(int Index, const std::string& Caption, int ImageIndex,
                           const std::vector<std::string>& SubItems) = 0;
    virtual std::string RowCaption(int Row) const = 0;
    // The texts of columns 1, 2, ... of a row, as shown.
    virtual std::vector<std::string> RowSubItems(int Row) const = 0;
    // Rewrites one row in place and shows it at once; the row has no hints until SetRowHints.
    virtual void SetRow(int Row, const std::string& Caption, int ImageIndex,
                        const std::vector<std::string>& SubItems) = 0;
    // Hints (tool tips) of the cells of columns 1, 2, ...; an empty text shows none.
    virtual void SetRowHints(int Row, const std::vector<std::string>& Hints) = 0;
    virtual void DeleteRow(int Row) = 0;
};

// Suspends a view's repainting for its lifetime, so repainting resumes also when a step fails.
class TListViewUpdate {
public:
    explicit TListViewUpdate(TListView& AView) : FView(AView) { FView.BeginUpdate(); }
    TListViewUpdate(const TListViewUpdate&) = delete;
    TListViewUpdate& operator=(const TListViewUpdate&) = delete;
    ~TListViewUpdate() { FView.EndUpdate(); }

private:
    TListView& FView;
};

} // namespace vesk
