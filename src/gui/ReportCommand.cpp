// 生成报告…: the report of a period for the sites selected or every site, written as one HTML
// file with Chinese captions, then offered to be opened.

#include "gui/UMain.h"

#include "core/frame/VeskFrame.h"
#include "core/report/ReportHtml.h"
#include "gui/QtText.h"

#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <system_error>

namespace vesk {
namespace {

// The period and which sites: the selected ones (when there are) or all. OK stays off while the
// period ends before it starts.
class TReportDialog : public QDialog {
public:
    TReportDialog(int ASelected, int AAll, QWidget* AParent) : QDialog(AParent) {
        setObjectName(QStringLiteral("ReportDialog"));
        setWindowTitle(QStringLiteral("生成报告"));
        const QDate today = QDate::currentDate();
        // The default period is kReportDays days counting today, so it starts kReportDays − 1 days
        // back.
        edtFrom = DateEdit("edtFrom", today.addDays(-(kReportDays - 1)));
        edtTo = DateEdit("edtTo", today);
        rbSelected = new QRadioButton(QStringLiteral("选中的站点（%1 个）").arg(ASelected), this);
        rbSelected->setObjectName(QStringLiteral("rbSelected"));
        // With nothing selected the selected-sites choice is disabled and all sites is checked
        // instead.
        rbSelected->setEnabled(ASelected > 0);
        rbAll = new QRadioButton(QStringLiteral("全部站点（%1 个）").arg(AAll), this);
        rbAll->setObjectName(QStringLiteral("rbAll"));
        (ASelected > 0 ? rbSelected : rbAll)->setChecked(true);
        lblProblem = new QLabel(this);
        lblProblem->setObjectName(QStringLiteral("lblProblem"));
        lblProblem->setStyleSheet(QStringLiteral("color: #c5221f"));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        btnOk = buttons->button(QDialogButtonBox::Ok);
        btnOk->setObjectName(QStringLiteral("btnOk"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("从："), edtFrom);
        form->addRow(QStringLiteral("到："), edtTo);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(rbSelected);
        layout->addWidget(rbAll);
        layout->addWidget(lblProblem);
        layout->addWidget(buttons);
        // Check runs only when a date changes, so OK starts enabled; the default dates are already
        // in order.
        for (QDateEdit* edit : {edtFrom, edtTo})
            connect(edit, &QDateEdit::dateChanged, this, [this] { Check(); });
    }

    std::string From() const { return Day(edtFrom); }
    std::string To() const { return Day(edtTo); }
    bool AllSites() const { return rbAll->isChecked(); }

private:
    QDateEdit* DateEdit(const char* AName, const QDate& ADate) {
        auto* edit = new QDateEdit(ADate, this);
        edit->setObjectName(QLatin1String(AName));
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        return edit;
    }

    // Days go to the core as yyyy-MM-dd text, the same form the edits show.
    static std::string Day(const QDateEdit* AEdit) {
        return AEdit->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    }

    void Check() {
        const bool valid = edtFrom->date() <= edtTo->date();
        lblProblem->setText(valid ? QString() : QStringLiteral("开始日期晚于结束日期"));
        btnOk->setEnabled(valid);
    }

    QDateEdit* edtFrom;
    QDateEdit* edtTo;
    QRadioButton* rbSelected;
    QRadioButton* rbAll;
    QLabel* lblProblem;
    QPushButton* btnOk;
};

} // namespace

void TFrmMain::actReportClick() {
    // Nothing happens until the frame exists.
    if (!FVesk)
        return;
    std::vector<std::string> all;
    {
        // The site names are copied under the search data's lock, which ends at the closing brace,
        // before any modal dialog runs, so the list is not held locked while the user chooses.
        TSearchData& search = FVesk->Search();
        auto lock = search.Locked();
        for (int i = 0; i < search.Count(); ++i)
            all.push_back(search.GetItem(i)->WebSite());
    }
    // Each count goes to the dialog so the radio buttons can show it; the chosen list is the one
    // passed to GatherReport.
    const std::vector<std::string> selected = lvSearch->SelectedSites();
    TReportDialog dialog(static_cast<int>(selected.size()), static_cast<int>(all.size()), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The suggested name lies in the documents folder and carries the period's two days, so
    // reports of different periods get different names.
    const QString file = AskSaveFileName(
        this, QStringLiteral("保存报告"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
            QStringLiteral("/网站报告 %1 – %2.html").arg(Text(dialog.From()), Text(dialog.To())),
        QStringLiteral("网页 (*.html)"));
    if (file.isEmpty())
        return;
    // Guarded turns any failure of gathering into an error box; a std::system_error of writing is
    // caught first so its message names the file, and the question to open is then skipped.
    Guarded(this, [&] {
        const TReport report =
            GatherReport(FVesk->History().Store(), dialog.AllSites() ? all : selected,
                         dialog.From(), dialog.To());
        try {
            WriteReportFile(ReportHtml(report, rlChinese), file.toStdString());
        } catch (const std::system_error& e) {
            ShowErrorBox(
                this,
                QStringLiteral("不能保存报告 %1：%2").arg(file, CoreText(e.code().message())));
            return;
        }
        // The result of opening the file is not checked.
        if (AskYesNo(this, QStringLiteral("报告已保存到：\n%1\n\n现在打开吗？").arg(file)))
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    });
}

} // namespace vesk
