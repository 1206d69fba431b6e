#pragma once
// Result pages of the site mine.example on Bing in a real answer archive, with a config.xml
// holding the shipped Bing rank definition, in a temporary folder.

#include "KeywordPositions.h"
#include "support/ResultPages.h"

#include "core/archive/AnswerArchive.h"
#include "core/engine/Config.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTreeWidget>

namespace vesk::test {

// The answers of mine.example's result pages on Bing, in an archive of a temporary folder.
struct TArchivedPages {
    TArchivedPages() : Archive(Dir.File("answers.db")) {
        WriteFile(Dir.File("config.xml"), FigureAndRankConfig("http://127.0.0.1/?q=%s",
                                                              "http://127.0.0.1/s?q=%s&first=%r"));
        Config.LoadFromFile(Dir.File("config.xml"));
    }
    // Page APage of AKeyword: 200 with ABody, or AStatus with no body.
    void Record(const std::string& AKeyword, int APage, const std::string& ABody,
                int AStatus = 200) {
        TArchivedAnswer answer;
        answer.Site = "mine.example";
        answer.Definition = "rank:bing";
        answer.Keyword = AKeyword;
        answer.Page = APage;
        answer.Url = answer.FinalUrl =
            "http://127.0.0.1/s?q=" + AKeyword + "&page=" + std::to_string(APage);
        answer.Status = AStatus;
        answer.ContentType = "text/html; charset=utf-8";
        answer.Outcome = AStatus == 200 ? "read" : "failed";
        answer.Reason = AStatus == 200 ? "" : "HTTP " + std::to_string(AStatus);
        answer.Time = DaysBack(0);
        answer.Body = ABody;
        answer.Size = static_cast<std::int64_t>(ABody.size());
        Archive.Record(std::move(answer));
    }

    TempDir Dir;
    TAnswerArchive Archive;
    TConfig Config;
    const TKeyword Seo{"mine.example", "seo", {}, {TSiteMatch::smDomain, "mine.example"}};
    const TKeyword Blog{"mine.example", "blog", {}, {TSiteMatch::smDomain, "mine.example"}};
};

// The texts of a list's column, top to bottom.
inline QStringList Column(const QTreeWidget& AList, int AColumn) {
    QStringList texts;
    for (int i = 0; i < AList.topLevelItemCount(); ++i)
        texts << AList.topLevelItem(i)->text(AColumn);
    return texts;
}

// The text highlighted in the page; "" when nothing is.
inline QString Highlighted(const QPlainTextEdit& AText) {
    const QList<QTextEdit::ExtraSelection> marks = AText.extraSelections();
    return marks.size() == 1 ? marks.front().cursor.selectedText() : QString();
}

} // namespace vesk::test
