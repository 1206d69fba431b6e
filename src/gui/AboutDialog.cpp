/*
 * Builds the 关于/帮助 dialog: a text browser filled with HTML made from the program title, its
 * version, the program folder and the fixed guide sections, above a button box whose one button
 * rejects the dialog. Every text put into the HTML is escaped first, so a folder name holding < or
 * & shows as written rather than as markup.
 */
#include "gui/AboutDialog.h"

#include "core/app/Helpers.h"
#include "gui/MessageBoxes.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vesk {
namespace {

// One guide section: a heading and its paragraph, both UTF-8 literals decoded with
// QString::fromUtf8.
struct TGuideSection {
    const char* Heading;
    const char* Text;
};

// The README's main points, as a webmaster new to the window needs them.
constexpr TGuideSection kGuide[] = {
    {"这个工具做什么",
     "为站长查询一批网站在搜索引擎和排名服务中的收录与排名：每个数字后面的箭头表示与上次保存的"
     "数字相比是增加（↑）还是减少（↓），后面是变化的数量。每天的结果保存为历史记录，可以画成"
     "曲线、导出到 Excel。程序只读写程序文件夹中的文件。"},
    {"九项指标",
     "百度收录、百度反向链接、谷歌收录、谷歌反向链接、百度最近一天收录、PR、Alexa、搜狗收录、"
     "搜狗反向链接。Alexa 是排名，数字越小越好，所以它的变化带正负号：排名从 1,000 变为 3,815 "
     "显示为 3,815↓+2,815。每项指标按 config.xml 中的查询定义向服务查询；顶部的勾选框决定这次"
     "查询哪些服务。"},
    {"添加站点",
     "点“添加站点”（Ctrl+N 或 Insert），输入域名，不要加 http://。站点列表右键菜单中的“导入站点…”"
     "（Ctrl+I）从文本文件（每行一个域名）或 CSV 文件（第一列）一次添加多个站点；“删除站点”"
     "（Delete）连同它的历史记录一起删除。列表上方的筛选框按域名的一部分筛选站点。"},
    {"开始查询",
     "点“开始统计”（F5）查询列表中的所有站点，“停止统计”（Esc 或 Shift+F5）停止。状态栏显示"
     "已完成和失败的数量、正在等待的服务主机和剩余时间。查询失败的单元格显示“失败”，鼠标停在"
     "上面可以看到原因；右键菜单中的“重试失败项”只重新查询失败的项目。各服务主机的请求间隔和"
     "代理在右键菜单的“设置…”中修改。"},
    {"关键词排名",
     "历史记录旁的“关键词排名”标签页列出选中站点的关键词和它们在各搜索引擎中的排名：箭头表示"
     "与上次相比上升（↑）还是下降（↓），“50名外”表示在查询的页数内没有找到，“失败”的原因"
     "在提示中。右键菜单中“添加关键词…”（Ctrl+K，每行一个）和“导入关键词…”（Ctrl+Shift+K，"
     "文本或 CSV 文件）添加关键词，“删除关键词”（Delete）连同它的排名记录一起删除，“查询排名”"
     "（F6）查询选中的关键词。顶部“开始统计”旁的选择框决定查收录、查排名还是两者都查。"},
    {"保存结果",
     "点“保存结果”（Ctrl+S）把这次查询的数字存入历史数据库（程序文件夹中的 vesk.db，或 "
     "vesk.ini 指定的团队数据库），每个站点每天一行；查询失败的项目连同原因一起保存。关闭窗口或"
     "重新加载之前，还没有保存的结果会先问是否保存。"},
    {"历史记录和曲线图",
     "在列表中选中站点，下方列出它的历史记录，曲线图显示一项指标随时间的变化；选中几个站点可以"
     "在一张图中比较。用“曲线指标”或曲线图的右键菜单换指标，“保存图片…”把曲线图存为 PNG "
     "图片。右键菜单中的“比较…”选择箭头与哪些数据比较（上次保存的数据、7天前、30天前或指定"
     "日期）。"},
    {"导出",
     "点“导到Excel”（Ctrl+E）把站点列表写成 Excel 工作簿：每项指标的数字和它的变化各占一列，"
     "日期是日期格式，标题行带筛选。"},
    {"查看原始页面",
     "每次查询收到的页面都保存在程序文件夹的 answers.db 中。某项指标读到 0 或查询失败时，在这个"
     "单元格上点右键，选“查看原始页面”看服务返回的内容，读到的部分会高亮显示；“测试定义…”在这个"
     "页面上试改查询定义并存入 config.xml；改好后用“重新解析今天的页面”从已经收到的页面重新读出"
     "今天的数字，不必再次查询，然后点“保存结果”。"},
    {"命令行版本 vesk-cli",
     "程序文件夹中的 vesk-cli 是同一个查询引擎的命令行版本（英文界面），使用同一个程序文件夹"
     "（config.xml、WebSite.xml、vesk.db），适合在服务器上用 cron 或 systemd 定时查询，例如 "
     "vesk-cli run --save。它显示的数字、变化和符号与窗口相同；vesk-cli --help 列出全部命令。"},
};

// Joins a header with title, version and folder, then one h3 heading and paragraph per kGuide
// entry, in array order.
QString GuideHtml(const QString& AProgramDir) {
    QString html = QStringLiteral("<h2>%1</h2><p>版本：%2<br>程序文件夹：%3</p>")
                       .arg(ApplicationTitle().toHtmlEscaped(), ProgramVersion().toHtmlEscaped(),
                            AProgramDir.toHtmlEscaped());
    for (const TGuideSection& section : kGuide)
        html += QStringLiteral("<h3>%1</h3><p>%2</p>")
                    .arg(QString::fromUtf8(section.Heading).toHtmlEscaped(),
                         QString::fromUtf8(section.Text).toHtmlEscaped());
    return html;
}

} // namespace

// Reads the version from the file of the running executable, located through QCoreApplication, by
// GetFileVersionStr.
QString ProgramVersion() {
    return QString::fromStdString(
        GetFileVersionStr(QCoreApplication::applicationFilePath().toStdString()));
}

TAboutDialog::TAboutDialog(const QString& AProgramDir, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于/帮助"));
    auto* layout = new QVBoxLayout(this);
    txtAbout = new QTextBrowser(this);
    txtAbout->setObjectName(QStringLiteral("txtAbout"));
    // The HTML is set once here, so the version and folder shown are those at construction.
    txtAbout->setHtml(GuideHtml(AProgramDir));
    // Stretch 1 gives the browser all spare height, leaving the button row at its natural size.
    layout->addWidget(txtAbout, 1);
    auto* buttons = new QDialogButtonBox(this);
    // The reject role ties this button to the rejected signal below, so it ends the dialog as
    // Escape does.
    btnClose = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Well inside a 1280 × 800 screen; the guide scrolls.
    resize(640, 600);
}

} // namespace vesk
