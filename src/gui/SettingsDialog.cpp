/*
 * Edits the host pacing of config.xml in a table and proxies.txt in a plain text box. Every edit
 * runs Check, which asks Problem for the first refusal. Problem first builds the host list through
 * Hosts and then parses the proxy text, and OK is enabled only while both pass. Each row carries
 * the index of the host element it was read from, with -1 for added rows, so SaveHosts receives
 * that index with each row's values. Edit repeats exec and Save until a save succeeds or the user
 * cancels.
 */
#include "gui/SettingsDialog.h"

#include "core/engine/SiteFile.h"
#include "core/net/ProxyList.h"
#include "gui/CheckedButtons.h"
#include "gui/MessageBoxes.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <set>
#include <stdexcept>

namespace vesk {
namespace {

// The table's columns: the attribute each edits and its caption.
struct TColumn {
    const char* Attribute;
    const char* Caption;
};
// Columns 1 to 4 must stay in the same order as the values array in addRow, since cell c is filled
// from values[c - 1].
constexpr TColumn kColumns[] = {{"name", "主机"},
                                {"interval", "间隔（毫秒）"},
                                {"jitter", "随机延迟（毫秒）"},
                                {"retries", "重试次数"},
                                {"cooldown", "冷却（秒）"}};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

// The host element a row came from, kept with its first cell.
constexpr int kElementRole = Qt::UserRole;

} // namespace

TSettingsDialog::TSettingsDialog(std::string AConfigFile, std::string AProxyFile, QWidget* Parent)
    : QDialog(Parent), FConfigFile(std::move(AConfigFile)), FProxyFile(std::move(AProxyFile)) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("设置"));
    TConfig config;
    // This raises the loader's error when config.xml's hosts do not load, before any widget is
    // made.
    config.LoadFromFile(FConfigFile);
    QFile proxies(QString::fromStdString(FProxyFile));
    // A proxies.txt that cannot be opened leaves FProxyText empty, so the box starts blank and an
    // untouched box writes nothing.
    if (proxies.open(QIODevice::ReadOnly))
        FProxyText = QString::fromUtf8(proxies.readAll());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("各服务主机的请求节奏（config.xml）："), this));
    tblHosts = new QTableWidget(0, kColumnCount, this);
    tblHosts->setObjectName(QStringLiteral("tblHosts"));
    QStringList captions;
    for (const TColumn& column : kColumns)
        captions << QString::fromUtf8(column.Caption);
    tblHosts->setHorizontalHeaderLabels(captions);
    tblHosts->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tblHosts->verticalHeader()->hide();
    // Returns the new row's index, which the add button uses to select it and start editing its
    // name.
    const auto addRow = [this](int AElement, const THostSettings& AHost) {
        const int row = tblHosts->rowCount();
        tblHosts->insertRow(row);
        const int values[] = {AHost.Interval, AHost.Jitter, AHost.Retries, AHost.Cooldown};
        auto* name = new QTableWidgetItem(QString::fromStdString(AHost.Name));
        // The element index lives only on the name cell, column 0, which is why Hosts reads it
        // from that cell.
        name->setData(kElementRole, AElement);
        tblHosts->setItem(row, 0, name);
        for (int c = 1; c < kColumnCount; ++c)
            tblHosts->setItem(row, c, new QTableWidgetItem(QString::number(values[c - 1])));
        return row;
    };
    for (size_t i = 0; i < config.Hosts().size(); ++i)
        addRow(static_cast<int>(i), config.Hosts()[i]);
    layout->addWidget(tblHosts);

    auto* hostButtons = new QHBoxLayout;
    btnAddHost = new QPushButton(QStringLiteral("添加主机"), this);
    btnAddHost->setObjectName(QStringLiteral("btnAddHost"));
    btnRemoveHost = new QPushButton(QStringLiteral("删除主机"), this);
    btnRemoveHost->setObjectName(QStringLiteral("btnRemoveHost"));
    hostButtons->addWidget(btnAddHost);
    hostButtons->addWidget(btnRemoveHost);
    hostButtons->addStretch();
    layout->addLayout(hostButtons);

    layout->addWidget(
        new QLabel(QStringLiteral("代理（proxies.txt，每行一个地址，# 开头的行是注释）："), this));
    memProxies = new QPlainTextEdit(FProxyText, this);
    memProxies->setObjectName(QStringLiteral("memProxies"));
    memProxies->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(memProxies);

    // The signal connections below come after this call because every one of them can run Check,
    // and Check uses lblProblem and btnOk.
    btnOk = AddCheckedButtons(*this, *layout, lblProblem);
    resize(640, 480);

    // addRow is captured by copy, because the lambda outlives the constructor's local.
    connect(btnAddHost, &QPushButton::clicked, this, [this, addRow] {
        // Index -1 marks a row with no host element behind it.
        const int row = addRow(-1, {});
        tblHosts->setCurrentCell(row, 0);
        tblHosts->editItem(tblHosts->item(row, 0));
        Check();
    });
    connect(btnRemoveHost, &QPushButton::clicked, this, [this] {
        // With no current row (-1), nothing is removed, but the dialog is still checked again.
        if (const int row = tblHosts->currentRow(); row >= 0)
            tblHosts->removeRow(row);
        Check();
    });
    connect(tblHosts, &QTableWidget::itemChanged, this, [this] { Check(); });
    connect(memProxies, &QPlainTextEdit::textChanged, this, [this] { Check(); });
    Check();
}

std::vector<THostEdit> TSettingsDialog::Hosts() const {
    std::vector<THostEdit> hosts;
    std::set<std::string> names;
    for (int row = 0; row < tblHosts->rowCount(); ++row) {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (int c = 0; c < kColumnCount; ++c) {
            const QTableWidgetItem* item = tblHosts->item(row, c);
            attributes.emplace_back(kColumns[c].Attribute,
                                    item ? item->text().trimmed().toStdString() : std::string());
        }
        const QTableWidgetItem* name = tblHosts->item(row, 0);
        THostEdit host{name ? name->data(kElementRole).toInt() : -1,
                       ReadHostAttributes(attributes)};
        // Names must be unique across the rows. For example, with two rows named "a", the second
        // raises.
        if (!names.insert(host.Host.Name).second)
            throw std::invalid_argument("a second host element for " + host.Host.Name);
        hosts.push_back(std::move(host));
    }
    return hosts;
}

QString TSettingsDialog::Problem() const {
    try {
        // Only the first refusal is shown: a host problem hides any proxy problem until the hosts
        // are accepted.
        Hosts();
    } catch (const std::invalid_argument& e) {
        return CoreText(e.what());
    }
    try {
        ParseProxyText("proxies.txt", memProxies->toPlainText().toStdString());
    } catch (const EProxyFileError& e) {
        // Only the first of the parser's problems is shown.
        return CoreText(e.Problems().front());
    }
    return {};
}

void TSettingsDialog::Check() {
    const QString problem = Problem();
    lblProblem->setText(problem);
    btnOk->setEnabled(problem.isEmpty());
}

bool TSettingsDialog::Edit(std::string AConfigFile, std::string AProxyFile, QWidget* Parent) {
    TSettingsDialog dialog(std::move(AConfigFile), std::move(AProxyFile), Parent);
    while (dialog.exec() == QDialog::Accepted) {
        try {
            dialog.Save();
            return true;
        } catch (const std::exception& e) {
            ShowErrorBox(Parent, CoreText(e.what()));
        }
    }
    return false;
}

void TSettingsDialog::Save() const {
    // The hosts are written first, so if that write throws, proxies.txt is left untouched.
    SaveHosts(FConfigFile, Hosts());
    QString proxies = memProxies->toPlainText();
    // Comparing with the text as read means an untouched box neither rewrites nor creates
    // proxies.txt.
    if (proxies == FProxyText)
        return;
    // A final newline is added when missing, so "a\nb" is written as "a\nb\n". An empty text stays
    // empty.
    if (!proxies.isEmpty() && !proxies.endsWith(QLatin1Char('\n')))
        proxies += QLatin1Char('\n');
    ReplaceFile(FProxyFile, proxies.toStdString());
}

} // namespace vesk
