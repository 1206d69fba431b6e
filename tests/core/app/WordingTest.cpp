#include "core/app/Wording.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The core's messages as the window shows them: the parts they name kept, nested reasons put
// in Chinese too, and what the table does not know left alone.
TEST(WordingTest, MessagesInChinese) {
    const struct {
        const char* English;
        const char* Chinese;
    } cases[] = {
        {"HTTP 404", "服务器返回错误 HTTP 404"},
        {"no answer for 30 s", "30 秒内没有应答"},
        {"no answer for 250 ms", "250 毫秒内没有应答"},
        {"no figure on the page", "页面上没有找到数字"},
        {"failed on 2026-01-05: HTTP 404", "2026-01-05 查询失败：服务器返回错误 HTTP 404"},
        {"blocked: https://www.baidu.com/verify?a=1", "被拦截：https://www.baidu.com/verify?a=1"},
        {"every proxy failed (proxy http://p:3128: login refused (HTTP 407); proxy "
         "socks5h://q:1080: connection refused)",
         "所有代理都失败了（代理 http://p:3128：登录被拒绝（HTTP 407）；代理 "
         "socks5h://q:1080：连接被拒绝）"},
        {"expression: missing closing parenthesis at offset 10 in found (\\d+",
         "表达式：缺少右括号（表达式 found (\\d+ 的第 10 个字节处）"},
        {"/opt/vesk/config.xml line 8: interval=\"fast\" must be a whole number from 0 to 3600000 "
         "(ms)",
         "/opt/vesk/config.xml 第 8 行：interval=\"fast\" 必须是 0 到 3600000 之间的整数（毫秒）"},
        {"/opt/vesk/config.xml line 3: a second definition of baidu is never used (line 2's is)",
         "/opt/vesk/config.xml 第 3 行：baidu 的第二个定义不会被使用（使用的是第 2 行的定义）"},
        {"cannot write /opt/vesk/vesk.db: the file is read-only",
         "无法写入 /opt/vesk/vesk.db：文件是只读的"},
        {"Cannot open /opt/vesk/WebSite.xml: Permission denied",
         "无法打开 /opt/vesk/WebSite.xml：没有权限"},
        {"数据没有载入，不能执行此操作（改正后请“重新加载”）：\nhost not found",
         "数据没有载入，不能执行此操作（改正后请“重新加载”）：\n找不到主机"},
        {"/home/me/vesk/vesk.ini: schedule time '25:00': write the time of day as HH:MM, from "
         "00:00 to 23:59",
         "/home/me/vesk/vesk.ini：定时统计的时间“25:00”：请写成 HH:MM，从 00:00 到 23:59"},
        {"/home/me/vesk/vesk.ini: alert rule 'bing<-5%': unknown metric 'bing'",
         "/home/me/vesk/vesk.ini：报警规则“bing<-5%”：没有“bing”这个指标。"},
        // A number stands for digits alone; anything else is a message the table does not know.
        {"HTTP 40x", "HTTP 40x"},
        {"something new went wrong", "something new went wrong"},
        {"域名不能含有空格", "域名不能含有空格"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChineseWording(c.English), c.Chinese) << c.English;
}

} // namespace
} // namespace vesk
