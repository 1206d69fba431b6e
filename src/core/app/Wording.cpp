/*
 * Puts the program's English messages into Chinese by matching each message against a table of
 * English wordings with placeholders. Compiled splits every English wording once into literal
 * pieces and parts. Match then checks a text against those pieces by backtracking, collecting the
 * text of each part. ChineseWording takes the first wording that matches, translates each message
 * part by calling itself, and places the parts into the Chinese wording by number. A text that no
 * wording matches comes back unchanged, so an unknown message, or an unknown part inside a known
 * one, stays in English.
 */
#include "core/app/Wording.h"

#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {
namespace {

// A message in English and in Chinese. In the English wording "{}" stands for a part that is
// itself a message (put in Chinese in turn), "{=}" for a part kept as it is (an address, a
// file, a name) and "{n}" for a whole number; the Chinese wording places them by their order in
// the English one: "{1}", "{2}", ...
struct TWording {
    std::string_view English;
    std::string_view Chinese;
};

// The more particular wording of a message comes before a more general one that would match
// it too.
constexpr TWording kWordings[] = {
    // A query's failure reason; an earlier run's after the day it failed on.
    {"failed on {=}: {}", "{1} 查询失败：{2}"},
    {"HTTP {n}", "服务器返回错误 HTTP {1}"},
    {"no answer for {n} s", "{1} 秒内没有应答"},
    {"no answer for {n} ms", "{1} 毫秒内没有应答"},
    {"no complete answer in {n} s", "{1} 秒内没有收到完整的应答"},
    {"no complete answer in {n} ms", "{1} 毫秒内没有收到完整的应答"},
    {"answer larger than {n} MB", "应答超过 {1} MB"},
    {"answer larger than {n} bytes", "应答超过 {1} 字节"},
    {"an answer header line longer than 100 KB", "应答的一个头部行超过 100 KB"},
    {"connection refused", "连接被拒绝"},
    {"host not found", "找不到主机"},
    {"too many redirects", "重定向次数过多"},
    {"stopped", "已停止"},
    {"Request failed", "请求失败"},
    {"Cannot start the request", "无法发出请求"},
    {"Cannot create an HTTP client", "无法创建 HTTP 客户端"},
    {"Out of memory", "内存不足"},
    {"proxy {=}: {}", "代理 {1}：{2}"},
    {"login refused (HTTP {n})", "登录被拒绝（HTTP {1}）"},
    {"login refused", "登录被拒绝"},
    {"refused the connection (HTTP {n})", "拒绝了连接（HTTP {1}）"},
    {"every proxy failed ({})", "所有代理都失败了（{1}）"},
    {"blocked: {=}", "被拦截：{1}"},
    {"no figure in the match", "匹配到的文字中没有数字"},
    {"figure too large", "数字太大"},
    {"no results list on the page", "页面上没有找到结果列表"},
    {"empty keyword", "关键词为空"},
    {"keyword \"{=}\" is longer than {n} characters", "关键词“{1}”超过 {2} 个字符"},
    {"keyword \"{=}\" is not valid UTF-8", "关键词“{1}”不是有效的 UTF-8 文本"},
    {"keyword \"{=}\" cannot be written in {=}", "关键词“{1}”无法用 {2} 字符集表示"},
    {"duplicate keyword \"{=}\"", "关键词“{1}”重复了"},
    {"no figure on the page", "页面上没有找到数字"},
    {"empty answer", "应答为空"},
    {"no machine queried {=}", "没有机器查询 {1}"},
    {"address template: {}", "地址模板：{1}"},
    // Why a run waits for a host.
    {"pacing", "限速"},
    {"back-off", "重试等待"},
    {"cool-down", "冷却"},
    {"asked to wait", "服务要求等待"},
    {"proxy failing", "代理暂停"},
    {"proxies resting", "代理暂停"},
    {"expression: {}", "表达式：{1}"},
    // An expression's or an address template's error.
    {"Empty regular expression", "表达式为空"},
    {"expression too costly", "表达式的计算量太大"},
    {"{} at offset {n} in {=}", "{1}（表达式 {3} 的第 {2} 个字节处）"},
    {"missing closing parenthesis", "缺少右括号"},
    {"unmatched closing parenthesis", "多余的右括号"},
    {"missing terminating ] for character class", "字符类缺少结尾的 ]"},
    {"quantifier does not follow a repeatable item", "量词前面没有可以重复的内容"},
    {"\\ at end of pattern", "表达式以 \\ 结尾"},
    {"Format '{=}' invalid or incompatible with argument", "地址模板“{1}”无效或与参数不符"},
    // Why a domain is refused.
    {"the name holds bytes that are not UTF-8", "域名含有无法识别的字符"},
    {"the name is empty", "域名为空"},
    {"the name is too long (at most {n} characters)", "域名太长（最多 {1} 个字符）"},
    {"a name cannot hold the invisible character {=}", "域名不能含有看不见的字符 {1}"},
    {"a name cannot hold {}", "域名不能含有{1}"},
    {"{} cannot stand where it is in the name", "域名中不能在这个位置使用{1}"},
    {"a name needs at least two labels, like example.com", "域名至少要有两段，例如 example.com"},
    {"the name has an empty label (two dots)", "域名中有空的一段（连续的点）"},
    {"a label has at most {n} characters", "域名的一段最多 {1} 个字符"},
    {"a label cannot begin or end with '-'", "域名的一段不能以“-”开头或结尾"},
    {"a label cannot begin with the combining mark {=}", "域名的一段不能以组合符号 {1} 开头"},
    {"the name mixes right-to-left letters (such as Arabic or Hebrew) with other characters in "
     "a way international domain names do not allow",
     "域名中从右向左书写的文字（如阿拉伯文、希伯来文）与其他字符的搭配不符合国际化域名的规则"},
    {"a label cannot have '--' as its third and fourth characters (only the encoding of an "
     "international label, xn--, may)",
     "域名的一段第三、四个字符不能都是“-”（只有国际化域名的编码 xn-- 可以）"},
    {"a label is longer than {n} characters once encoded", "域名的一段编码后超过 {1} 个字符"},
    {"the name is longer than {n} characters once encoded", "域名编码后超过 {1} 个字符"},
    {"'{=}' is no valid encoding of an international label", "“{1}”不是有效的国际化域名编码"},
    {"the name breaks the rules of international domain names ({=})",
     "域名不符合国际化域名的规则（{1}）"},
    {"took the host name out of the address: {=}", "已从地址中取出域名：{1}"},
    // A character as a domain's refusal names it.
    {"a space", "空格"},
    {"a control character", "控制字符"},
    {"'{=}' ({=})", "“{1}”（{2}）"},
    {"'{=}'", "“{1}”"},
    {"U+{=}", "字符 U+{1}"},
    // A fault of config.xml or proxies.txt.
    {"{=} line {n}: {}", "{1} 第 {2} 行：{3}"},
    {"name=\"{=}\" is no host name (write it without scheme, port or path, as in "
     "www.example.com)",
     "name=\"{1}\" 不是主机名（不带协议、端口和路径，例如 www.example.com）"},
    {"name=\"{=}\" is no metric key (use {=})", "name=\"{1}\" 不是指标名（可用：{2}）"},
    {"{=}=\"{=}\" must be a whole number from 0 to {n} (ms)",
     "{1}=\"{2}\" 必须是 0 到 {3} 之间的整数（毫秒）"},
    {"{=}=\"{=}\" must be a whole number from 0 to {n} (s)",
     "{1}=\"{2}\" 必须是 0 到 {3} 之间的整数（秒）"},
    {"{=}=\"{=}\" must be a whole number from 0 to {n}", "{1}=\"{2}\" 必须是 0 到 {3} 之间的整数"},
    {"{=}=\"{=}\" must be a whole number from 1 to {n}", "{1}=\"{2}\" 必须是 1 到 {3} 之间的整数"},
    {"enabled=\"{=}\" must be yes or no", "enabled=\"{1}\" 必须是 yes 或 no"},
    {"{=} must not hold a line break", "{1} 不能含有换行"},
    {"unknown attribute \"{=}\" (use {=})", "未知的属性“{1}”（可用：{2}）"},
    {"a host element needs a name", "host 元素缺少 name"},
    {"a rank element needs a name", "rank 元素缺少 name"},
    {"a second rank definition of {=} is never used (line {n}'s is)",
     "{1} 的第二个排名定义不会被使用（使用的是第 {2} 行的定义）"},
    {"url: no engine host in \"{=}\"", "url：“{1}”中没有搜索引擎的主机"},
    {"unknown placeholder \"{=}\" (use %s, %p, %o, %r, %%)",
     "未知的占位符“{1}”（可用 %s、%p、%o、%r、%%）"},
    {"a lone \"%\" at the end (write %% for a percent sign)", "末尾有单独的“%”（百分号请写 %%）"},
    {"unknown character set \"{=}\"", "未知的字符集“{1}”"},
    {"target or shown is needed: nothing would give a result's address",
     "需要 target 或 shown：否则读不出结果的地址"},
    {"results: {}", "results：{1}"},
    {"end: {}", "end：{1}"},
    {"target: {}", "target：{1}"},
    {"shown: {}", "shown：{1}"},
    {"redirect: {}", "redirect：{1}"},
    {"skip: {}", "skip：{1}"},
    {"empty: {}", "empty：{1}"},
    {"a second archive element", "多余的 archive 元素（只能有一个）"},
    {"a second host element for {=}", "{1} 的 host 元素重复了"},
    {"a definition without a name is never used", "没有 name 的定义不会被使用"},
    {"a second definition of {=} is never used (line {n}'s is)",
     "{1} 的第二个定义不会被使用（使用的是第 {2} 行的定义）"},
    {"url: no service host in \"{=}\"", "url：“{1}”中没有服务的主机"},
    {"url: {}", "url：{1}"},
    {"ex: {}", "ex：{1}"},
    {"block: {}", "block：{1}"},
    {"zero: {}", "zero：{1}"},
    {"no scheme (write http://, https://, socks5:// or socks5h://)",
     "缺少协议（写 http://、https://、socks5:// 或 socks5h://）"},
    {"unknown scheme '{=}' (use http, https, socks5 or socks5h)",
     "未知的协议“{1}”（可用 http、https、socks5 或 socks5h）"},
    {"a proxy address has no path", "代理地址不能带路径"},
    {"empty user name", "用户名为空"},
    {"bad percent-encoding in the login", "登录信息中的百分号编码有误"},
    {"bad IPv6 address", "IPv6 地址有误"},
    {"bad port", "端口有误"},
    {"no host", "缺少主机"},
    {"bad host name", "主机名有误"},
    {"host name longer than {n} characters", "主机名超过 {1} 个字符"},
    {"a part of the host name between dots is longer than {n} characters",
     "主机名中两个点之间的一段超过 {1} 个字符"},
    // A file's or a database's error.
    {"{=}: only a UTF-8 file can be changed here; edit it by hand",
     "{1}：只有 UTF-8 编码的文件才能在这里修改，请手工编辑"},
    {"{=}: no definition of {=}", "{1}：没有 {2} 的定义"},
    {"{=}: the changed definition would not read back", "{1}：修改后的定义无法读回"},
    {"{=}: unknown encoding \"{=}\"", "{1}：未知的编码“{2}”"},
    {"{=}: cannot be read", "{1}：无法读取"},
    {"{=}: {} (at offset {n})", "{1}：{2}（第 {3} 个字节处）"},
    {"Start-end tags mismatch", "开始标签和结束标签不匹配"},
    {"No document element found", "没有根元素"},
    {"Error parsing start element tag", "开始标签有误"},
    {"Error parsing end element tag", "结束标签有误"},
    {"Error parsing element attribute", "元素的属性有误"},
    {"Error parsing comment", "注释有误"},
    {"Could not determine tag type", "无法识别的标签"},
    {"{=}: the connection was lost during the work", "{1}：工作中与数据库的连接断开了"},
    {"{=}: the database has no history tables yet", "{1}：数据库中还没有历史记录的表"},
    {"Cannot open {=}: {}", "无法打开 {1}：{2}"},
    {"Cannot read {=}", "无法读取 {1}"},
    {"cannot write {=}: {}", "无法写入 {1}：{2}"},
    {"cannot read {=}: {}", "无法读取 {1}：{2}"},
    {"cannot write {=}", "无法写入 {1}"},
    {"cannot create a temporary folder", "无法创建临时文件夹"},
    {"the file is read-only", "文件是只读的"},
    {"the disk is full", "磁盘已满"},
    {"another program keeps the file locked", "另一个程序锁定了该文件"},
    {"the file is not a history database or is damaged", "该文件不是历史数据库，或已损坏"},
    {"the file is not a history database", "该文件不是历史数据库"},
    {"the file cannot be opened (a missing folder, or no permission)",
     "无法打开该文件（文件夹不存在，或没有权限）"},
    {"no permission to use the file", "没有使用该文件的权限"},
    {"the disk reported a read or write error", "磁盘报告了读写错误"},
    {"the folder {=}/ is read-only: the database needs to write its journal beside {=}",
     "文件夹 {1}/ 是只读的：数据库需要在 {2} 旁边写入日志文件"},
    {"attempt to write a readonly database", "数据库是只读的"},
    {"database is locked", "数据库被另一个程序锁定"},
    {"database or disk is full", "数据库或磁盘已满"},
    {"file is not a database", "该文件不是数据库"},
    {"unable to open database file", "无法打开数据库文件"},
    {"disk I/O error", "磁盘读写错误"},
    {"No such file or directory", "文件或文件夹不存在"},
    {"Permission denied", "没有权限"},
    {"Is a directory", "这是一个文件夹"},
    {"No space left on device", "磁盘空间不足"},
    {"Read-only file system", "文件系统是只读的"},
    {"{} (the queries are not affected; their answers are not kept)",
     "{1}（查询不受影响，只是不保留它们的应答）"},
    {"answer {n} is damaged", "应答 {1} 已损坏"},
    {"the dictionary of answer {n} is missing", "应答 {1} 的压缩字典不见了"},
    // Alert rules and the schedule, as vesk.ini keeps them.
    {"alert rule '{=}': write METRIC<CHANGE or METRIC>CHANGE, e.g. baidu<-10%, google<-1000, "
     "alexa>+500, rank<-5, or failed or rank-lost",
     "报警规则“{1}”无法识别。"},
    {"alert rule '{=}': a position changes by places, not by a percentage",
     "报警规则“{1}”：排名按名次变化，不能用百分比。"},
    {"alert rule '{=}': unknown metric '{=}'", "报警规则“{1}”：没有“{2}”这个指标。"},
    {"alert rule '{=}': {=} has no change to watch", "报警规则“{1}”：{2} 没有可以监视的变化。"},
    {"schedule time '{=}': write the time of day as HH:MM, from 00:00 to 23:59",
     "定时统计的时间“{1}”：请写成 HH:MM，从 00:00 到 23:59"},
    {"schedule days '{=}': name days as mon, tue, wed, thu, fri, sat, sun, joined by commas or as "
     "a range: mon-fri, mon,wed,sat, sat-sun",
     "定时统计的星期“{1}”：请写 mon、tue、wed、thu、fri、sat、sun，用逗号隔开或写成范围，如 "
     "mon-fri、mon,wed,sat、sat-sun"},
    {"schedule runs '{=}': write figures, ranks or both",
     "定时统计的内容“{1}”：请写 figures、ranks 或 both"},
    {"{=}: a setting of vesk.ini is one line without spaces around it",
     "{1}：vesk.ini 的设置只能是一行，前后不能有空格"},
    // Several reasons in one, as the proxies' failures are listed.
    {"{}; {}", "{1}；{2}"},
    // A core message after a heading of the window's own, or after the file it concerns.
    {"{=}：\n{}", "{1}：\n{2}"},
    {"{=}: {}", "{1}：{2}"},
};

// The three placeholders of an English wording: a message translated in turn, text kept as it is,
// and a whole number.
enum TPartKind { pkMessage, pkKept, pkNumber };

// A literal piece carries its Text; a part piece has an empty Text and only its Kind matters.
struct TPiece {
    bool Literal = true;
    std::string_view Text; // a literal
    TPartKind Kind = pkMessage;
};

// Splits a wording at its marks, trying all three at each position from left to right: "proxy {=}:
// {}" gives literal "proxy ", a kept part, literal ": " and a message part. Braces that form no
// mark stay in a literal. The views point into AWording, so it must outlive them, as the table's
// literals do.
std::vector<TPiece> Pieces(std::string_view AWording) {
    std::vector<TPiece> pieces;
    constexpr std::pair<std::string_view, TPartKind> kParts[] = {
        {"{}", pkMessage}, {"{=}", pkKept}, {"{n}", pkNumber}};
    size_t start = 0;
    for (size_t i = 0; i < AWording.size(); ++i) {
        for (const auto& [mark, kind] : kParts) {
            // substr clips at the end of the wording, so a mark that would run past the end simply
            // fails to compare.
            if (AWording.substr(i, mark.size()) != mark)
                continue;
            if (i > start)
                pieces.push_back({true, AWording.substr(start, i - start), pkMessage});
            pieces.push_back({false, {}, kind});
            // Moves to the mark's last character; the loop's ++i then steps past it.
            i += mark.size() - 1;
            start = i + 1;
            break;
        }
    }
    if (start < AWording.size())
        pieces.push_back({true, AWording.substr(start), pkMessage});
    return pieces;
}

// Whether AText from APos on matches APieces from AIndex on; the parts found go to AParts. A
// part is never empty and takes the shortest text that lets the rest match.
bool Match(std::string_view AText, size_t APos, const std::vector<TPiece>& APieces, size_t AIndex,
           std::vector<std::string_view>& AParts) {
    // All pieces used: a match only when the text is used up too, so a wording must cover the
    // whole text.
    if (AIndex == APieces.size())
        return APos == AText.size();
    const TPiece& piece = APieces[AIndex];
    if (piece.Literal)
        return AText.substr(APos, piece.Text.size()) == piece.Text &&
               Match(AText, APos + piece.Text.size(), APieces, AIndex + 1, AParts);
    // Tries each length from one character up and keeps the first that lets the rest match: for
    // "{=}: {}" and "a: b: c" the kept part is "a" and the message "b: c".
    for (size_t end = APos + 1; end <= AText.size(); ++end) {
        // A number part grows one character at a time, so the first non-digit rules out every
        // longer choice too: for "HTTP {n}" and "HTTP 404", "4" and "40" leave text over, and
        // "404" matches.
        if (piece.Kind == pkNumber && !std::isdigit(static_cast<unsigned char>(AText[end - 1])))
            return false;
        AParts.push_back(AText.substr(APos, end - APos));
        if (Match(AText, end, APieces, AIndex + 1, AParts))
            return true;
        // A failed choice is taken back, so after a failure AParts is as it was at the call.
        AParts.pop_back();
    }
    return false;
}

// An English wording split into pieces, together with its Chinese wording as written.
struct TCompiled {
    std::vector<TPiece> English;
    std::string_view Chinese;
};

const std::vector<TCompiled>& Compiled() {
    // Built on the first call, in the order of kWordings; a function-local static is initialised
    // only once, even when several threads call.
    static const std::vector<TCompiled> compiled = [] {
        std::vector<TCompiled> result;
        for (const TWording& wording : kWordings)
            result.push_back({Pieces(wording.English), wording.Chinese});
        return result;
    }();
    return compiled;
}

} // namespace

std::string ChineseWording(const std::string& AText) {
    // The first wording in table order that matches is used. "proxy p: host not found" matches
    // both "proxy {=}: {}" and the final "{=}: {}", and the earlier entry is chosen.
    for (const TCompiled& wording : Compiled()) {
        std::vector<std::string_view> parts;
        if (!Match(AText, 0, wording.English, 0, parts))
            continue;
        std::vector<std::string> shown;
        size_t part = 0;
        // Parts arrive in the order of the English placeholders. Kept and number parts are copied
        // as they are. A message part is translated by a recursive call, which ends because each
        // such part is shorter than the text: every wording with {} also has literal text.
        for (const TPiece& piece : wording.English) {
            if (piece.Literal)
                continue;
            const std::string text(parts[part++]);
            shown.push_back(piece.Kind == pkMessage ? ChineseWording(text) : text);
        }
        std::string result;
        const std::string_view chinese = wording.Chinese;
        // Copies the Chinese wording byte by byte, so its UTF-8 passes unchanged. Each {N}, one or
        // two characters between braces with a digit first, is replaced by the Nth shown part; {2}
        // takes the second part, already in Chinese when it is a message.
        for (size_t i = 0; i < chinese.size(); ++i) {
            const size_t close = chinese.find('}', i);
            if (chinese[i] == '{' && close != std::string_view::npos && close > i + 1 &&
                close - i <= 3 && std::isdigit(static_cast<unsigned char>(chinese[i + 1]))) {
                const size_t index = std::stoul(std::string(chinese.substr(i + 1, close - i - 1)));
                // at throws std::out_of_range for a number beyond the parts, or for {0}, whose
                // index - 1 wraps round.
                result += shown.at(index - 1);
                i = close;
            } else {
                result += chinese[i];
            }
        }
        return result;
    }
    // No wording matched: the text stays in English, both for a whole message and for a message
    // part within a recursive call.
    return AText;
}

} // namespace vesk
