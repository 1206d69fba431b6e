#pragma once
// The definition workbench on a rank definition: its attributes beside the result page a
// keyword's position was last read from (the page of the site's result, else page 1). As the
// user types, the page is read again and its results listed, the site's first one highlighted;
// 保存 writes the rank definition into config.xml (SaveRankDefinition).

#include "core/rank/RankCount.h"
#include "gui/DefinitionEditor.h"

#include <map>
#include <string>

class QTreeWidget;

namespace vesk {

class TAnswerArchive;
struct TKeyword;

class TRankDefinitionEditor : public TDefinitionWorkbench {
    Q_OBJECT
public:
    // AConfigFile: the config.xml to save into; ADefinition: the engine's rank definition, tried
    // on the pages of AKeyword's latest query on the engine in AArchive. Raises
    // std::runtime_error when the archive cannot be read.
    TRankDefinitionEditor(QWidget* Parent, std::string AConfigFile,
                          const TRankDefinition& ADefinition, const TKeyword& AKeyword,
                          TAnswerArchive& AArchive);

    // The field of a rank element's attribute ("results"), as RankAttributes names them.
    QLineEdit* Field(const std::string& AAttribute) const;

    QTreeWidget* lvResults;

private:
    // The page read, with the place of its first result in the query that read it.
    struct TTriedPage {
        std::optional<TArchivedAnswer> Answer;
        int FirstPlace = 1;
    };
    TRankDefinitionEditor(QWidget* Parent, std::string AConfigFile,
                          const TRankDefinition& ADefinition, const TKeyword& AKeyword,
                          TTriedPage APage);

    // The definition the fields give; raises std::invalid_argument saying what is wrong.
    TRankDefinition Definition() const;
    void Evaluate() override;
    void Write(const std::string& AConfigFile) override;

    const std::string FEngine;
    const TSiteMatch FMatch;
    const int FFirstPlace;
    std::map<std::string, QLineEdit*> FFields;
};

} // namespace vesk
