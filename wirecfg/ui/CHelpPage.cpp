#include "CHelpPage.h"

#include "AppInfo.h"

#include <QLabel>
#include <QVBoxLayout>

CHelpPage::CHelpPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("helpPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("-> 帮助信息"), this);
    title->setObjectName(QStringLiteral("helpTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    auto* welcome = new QLabel(QStringLiteral("欢迎使用%1远程无线数传设备！").arg(AppInfo::kMaker), this);
    welcome->setObjectName(QStringLiteral("helpWelcome"));
    layout->addWidget(welcome);

    auto* what = new QLabel(QStringLiteral(
        "    GPRS DTU（数据传输终端）是一种把现场设备的串口数据，通过GPRS无线网络转换为IP数据，"
        "以TCP或UDP方式传送到数据中心服务器的无线终端设备。技术人员通过本工具经配置串口"
        "读取、修改、保存、测试和备份设备的全部工作参数。"), this);
    what->setObjectName(QStringLiteral("helpWhat"));
    what->setWordWrap(true);
    layout->addWidget(what);

    auto* manual = new QLabel(QStringLiteral(
        "    在安装和使用本产品之前，请仔细阅读产品用户手册，按照操作说明区的步骤连接设备、"
        "选择并打开串口，长按配置键进入配置模式后点击登录。"), this);
    manual->setObjectName(QStringLiteral("helpManual"));
    manual->setWordWrap(true);
    layout->addWidget(manual);
    layout->addStretch();
}
