// 生成报告… driven as a user would: the period and the sites chosen in its dialog, the file named
// in the save dialog, written with Chinese captions and offered to be opened; a file that cannot
// be written is named. On a program folder in a temporary directory whose history holds the
// report tests' sites.

#include "GuiTest.h"

#include "core/report/Report.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "gui/UMain.h"
#include "support/ReportHistory.h"
#include "support/TempDir.h"

#include <QAction>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <memory>

namespace vesk::test {
namespace {

// Each slot builds the main window over the folder made by init, drives 生成报告… through
// TModalAnswerer, and reads back the HTML it wrote.
class ReportCommandTest : public QObject {
    Q_OBJECT

private slots:
    // A program folder of its own for each test.
    void init() {
        // Qt Test calls init before every test slot, and replacing FDir frees the previous test's
        // folder.
        FDir = std::make_unique<TempDir>();
        WriteFile(FDir->File("config.xml"),
                  ReadFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml"));
        // There are three sites, so rbAll must bring a, b and c into the report.
        WriteFile(FDir->File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                  "\t<website site=\"a.example\"/>\n\t<website site=\"b.example\"/>\n"
                  "\t<website site=\"c.example\"/>\n</websites>\n");
        // The database is created before it is opened and filled with the history the report tests
        // expect.
        CreateHistoryDatabase(FDir->File(kHistoryDatabaseName));
        StoreReportHistory(*OpenHistoryStore(FDir->File(kHistoryDatabaseName)));
    }
    void writesTheChosenSitesPeriodWithChineseCaptions();
    void namesAFileThatCannotBeWritten();

private:
    // Answers the dialog with the period of the report tests, ASites's choice (rbSelected or
    // rbAll) after checking what it offers, and OK.
    static void AnswerDialog(TModalAnswerer& AModal, const char* AChoice,
                             const QString& ASelected) {
        // The callback receives the report dialog as a widget; a failing QVERIFY inside it returns
        // from the callback, not from the test.
        AModal.Answer([AChoice, ASelected](QWidget* AModal) {
            auto* dialog = qobject_cast<QDialog*>(AModal);
            QVERIFY(dialog);
            auto* from = dialog->findChild<QDateEdit*>(QStringLiteral("edtFrom"));
            auto* to = dialog->findChild<QDateEdit*>(QStringLiteral("edtTo"));
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btnOk"));
            auto* selected = dialog->findChild<QRadioButton*>(QStringLiteral("rbSelected"));
            QVERIFY(from && to && ok && selected);
            // The last 30 days by default.
            QCOMPARE(to->date(), QDate::currentDate());
            // From is today minus kReportDays - 1, so the period, counted with both ends included,
            // spans kReportDays days.
            QCOMPARE(from->date(), QDate::currentDate().addDays(-(kReportDays - 1)));
            QCOMPARE(selected->text(), ASelected);
            // rbSelected is checked by default exactly when it is enabled, whether two sites are
            // selected or none.
            QCOMPARE(selected->isChecked(), selected->isEnabled());
            // A period that ends before it starts is refused with its reason.
            from->setDate(QDate(2026, 11, 11));
            to->setDate(QDate(2026, 11, 10));
            QVERIFY(!ok->isEnabled());
            QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lblProblem"))->text(),
                     QStringLiteral("开始日期晚于结束日期"));
            // Moving From to 1 November gives the period 2026-11-01 – 2026-11-10, which the
            // written report is checked for.
            from->setDate(QDate(2026, 11, 1));
            QVERIFY(ok->isEnabled());
            // AChoice is the radio button's object name, either rbSelected or rbAll.
            dialog->findChild<QRadioButton*>(QLatin1String(AChoice))->setChecked(true);
            ok->click();
        });
    }

    std::unique_ptr<TempDir> FDir;
};

// Matching the whole heading, closing tag included, keeps one site's name from matching inside
// another's.
bool HasSite(const std::string& AHtml, const std::string& ASite) {
    return AHtml.find("<section class=\"site\"><h2>" + ASite + "</h2>") != std::string::npos;
}

void ReportCommandTest::writesTheChosenSitesPeriodWithChineseCaptions() {
    TFrmMain window(FDir->Path(), "", "");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.actReport->isEnabled());
    // The command is also offered in the site list's context menu.
    QVERIFY(window.lvSearch->pmSearch->actions().contains(window.actReport));
    TUrlRecorder urls;

    struct TCase {
        QStringList Selected;
        const char* Choice;
        QString Offered;
        bool Open;
        std::vector<std::string> In;
        std::vector<std::string> Out;
    };
    // The first case writes only the two selected sites and declines to open the file. The second
    // selects none, so the offer reads 0, and it takes all sites and opens the file.
    const TCase cases[] = {
        {{QStringLiteral("a.example"), QStringLiteral("b.example")},
         "rbSelected",
         QStringLiteral("选中的站点（2 个）"),
         false,
         {"a.example", "b.example"},
         {"c.example"}},
        {{},
         "rbAll",
         QStringLiteral("选中的站点（0 个）"),
         true,
         {"a.example", "b.example", "c.example"},
         {}},
    };
    for (const TCase& c : cases) {
        SelectSites(*window.lvSearch, c.Selected);
        // Each choice writes its own file, so the cases never read each other's report.
        const std::string file = FDir->File(std::string(c.Choice) + ".html");
        TModalAnswerer modal;
        AnswerDialog(modal, c.Choice, c.Offered);
        modal.ChooseFile(QString::fromStdString(file));
        // The third modal asks whether to open the written file.
        modal.Choose(c.Open ? QMessageBox::Yes : QMessageBox::No);
        window.actReport->trigger();
        QCOMPARE(modal.Pending(), 0);
        // The report dialog comes first, then the save dialog, then the message naming the file.
        QCOMPARE(modal.Seen().size(), size_t{3});
        QVERIFY2(modal.Seen()[2].Text.contains(QString::fromStdString(file)),
                 qPrintable(modal.Seen()[2].Text));

        const std::string html = ReadFile(file);
        // The Chinese captions and the period chosen in the dialog must appear in every case.
        for (const char* text : {"<html lang=\"zh-CN\"", "网站报告",
                                 "时段：2026-11-01 – 2026-11-10", "百度收录", "1,500↑500"})
            QVERIFY2(html.find(text) != std::string::npos, text);
        for (const std::string& site : c.In)
            QVERIFY2(HasSite(html, site), site.c_str());
        for (const std::string& site : c.Out)
            QVERIFY2(!HasSite(html, site), site.c_str());
        // urls lives across both cases: after the first it holds no URL, and after the second it
        // holds exactly the one opened.
        QCOMPARE(urls.Urls.size(), c.Open ? 1 : 0);
    }
    QCOMPARE(urls.Urls.value(0),
             QUrl::fromLocalFile(QString::fromStdString(FDir->File("rbAll.html"))));
}

// The third modal here is a critical error rather than the open question, so no answer for it is
// queued.
void ReportCommandTest::namesAFileThatCannotBeWritten() {
    TFrmMain window(FDir->Path(), "", "");
    const std::string file = FDir->File("no such folder/report.html");
    TModalAnswerer modal;
    AnswerDialog(modal, "rbAll", QStringLiteral("选中的站点（0 个）"));
    modal.ChooseFile(QString::fromStdString(file));
    window.actReport->trigger();
    QCOMPARE(modal.Seen().size(), size_t{3});
    QCOMPARE(modal.Seen()[2].Icon, QMessageBox::Critical);
    QVERIFY2(modal.Seen()[2].Text.contains(QString::fromStdString(file)) &&
                 modal.Seen()[2].Text.contains(QStringLiteral("文件或文件夹不存在")),
             qPrintable(modal.Seen()[2].Text));
    // A failed write leaves no folder behind.
    QVERIFY(!std::filesystem::exists(FDir->File("no such folder")));
}

VESK_GUI_TEST(ReportCommandTest);

} // namespace
} // namespace vesk::test

#include "ReportCommandTest.moc"
