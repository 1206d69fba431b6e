#pragma once
// The views the core talks to, for a terminal: the site and history lists keep their rows for
// printing, the engine check boxes are fixed by the command line, the chart keeps its points,
// and the dialogs answer from the command line and print messages on stderr.

#include "core/ui/ChartView.h"
#include "core/ui/CheckBox.h"
#include "core/ui/Dialogs.h"
#include "core/ui/ListView.h"

#include <string>
#include <utility>
#include <vector>

namespace vesk::cli {

class TTextListView final : public TListView {
public:
    struct TRow {
        std::string Caption;
        int ImageIndex = 0;
        std::vector<std::string> SubItems;
    };

    void BeginUpdate() override {}
    void EndUpdate() override {}
    void Clear() override { FRows.clear(); }
    int RowCount() const override { return static_cast<int>(FRows.size()); }
    int AddRow(const std::string& Caption, int ImageIndex,
               const std::vector<std::string>& SubItems) override;
    void InsertRow(int Index, const std::string& Caption, int ImageIndex,
                   const std::vector<std::string>& SubItems) override;
    std::string RowCaption(int Row) const override { return FRows.at(Row).Caption; }
    std::vector<std::string> RowSubItems(int Row) const override { return FRows.at(Row).SubItems; }
    void SetRow(int Row, const std::string& Caption, int ImageIndex,
                const std::vector<std::string>& SubItems) override;
    void DeleteRow(int Row) override;

    const std::vector<TRow>& Rows() const { return FRows; }

private:
    std::vector<TRow> FRows;
};

class TFixedCheckBox final : public TCheckBox {
public:
    explicit TFixedCheckBox(bool AChecked) : FChecked(AChecked) {}
    bool Checked() const override { return FChecked; }

private:
    bool FChecked;
};

class TPointChart final : public TChartView {
public:
    std::string Title() const override { return FTitle; }
    void SetTitle(const std::string& Value) override { FTitle = Value; }
    void Clear() override { FPoints.clear(); }
    void AddPoint(TDateTime X, int Y) override { FPoints.emplace_back(X, Y); }

private:
    std::string FTitle;
    std::vector<std::pair<TDateTime, int>> FPoints;
};

// The input box answers with a text given on the command line; messages go to stderr.
class TTerminalDialogs final : public TDialogs {
public:
    explicit TTerminalDialogs(std::string AAnswer) : FAnswer(std::move(AAnswer)) {}
    bool InputQuery(const std::string& Caption, const std::string& Prompt,
                    std::string& Value) override;
    void ShowError(const std::string& Text, const std::string& Caption) override;
    // Whether an error message was shown.
    bool ErrorShown() const { return FErrorShown; }

private:
    std::string FAnswer;
    bool FErrorShown = false;
};

} // namespace vesk::cli
