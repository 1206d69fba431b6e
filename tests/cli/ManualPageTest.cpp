// The manual page and the bash completion of packaging/ follow vesk-cli's own help: a command or
// an option added to the program and forgotten there is caught here.
#include "cli/RunCli.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using vesk::test::ReadFile;
using vesk::test::RunCli;
using vesk::test::TempDir;

namespace {

const std::string kPackaging = std::string(VESK_SOURCE_DIR) + "/packaging/";

// What `vesk-cli ACommand --help` lists: the subcommands and the long options.
struct THelp {
    std::vector<std::string> Commands;
    std::set<std::string> Options;
};

THelp Help(const std::string& ACommand) {
    const TempDir scratch;
    const vesk::test::TCliResult result = RunCli(scratch, {}, ACommand + " --help");
    EXPECT_EQ(result.Exit, 0) << ACommand << ": " << result.Err;
    THelp help;
    std::istringstream lines(result.Out);
    bool commands = false;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.ends_with(":"))
            commands = line == "Subcommands:";
        else if (std::regex_search(line, match, std::regex(R"(^  (?:-\w,)?(--[\w-]+))")))
            help.Options.insert(match[1]);
        else if (commands && std::regex_search(line, match, std::regex(R"(^  ([\w-]+))")))
            help.Commands.push_back(match[1]);
    }
    return help;
}

using TCommands = std::vector<std::pair<std::string, THelp>>;

// Every command path ("run", "keyword add") with its options, the program's own (empty path)
// first; asked once for both tests.
const TCommands& AllCommands() {
    static const TCommands all = [] {
        TCommands found{{"", Help("")}};
        for (size_t i = 0; i < found.size(); ++i)
            for (const std::string& command : std::vector(found[i].second.Commands)) {
                const std::string path =
                    found[i].first.empty() ? command : found[i].first + " " + command;
                found.emplace_back(path, Help(path));
            }
        return found;
    }();
    return all;
}

// What the completion offers after `vesk-cli AWords`, the last word being completed; bash-completion's
// helpers stand in as the completion uses them.
std::set<std::string> Completions(const std::string& AWords) {
    const TempDir scratch;
    vesk::test::WriteFile(
        scratch.File("complete.sh"),
        "complete() { :; }\n"
        "_filedir() { :; }\n"
        "_init_completion() {\n"
        "    words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD\n"
        "    cur=${words[cword]}; prev=${words[cword - 1]}\n"
        "}\n"
        "source '" + kPackaging + "vesk-cli.bash'\n"
        "read -ra COMP_WORDS <<< \"vesk-cli $1\"\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "[[ -z $1 || $1 == *' ' ]] && COMP_WORDS+=('') && COMP_CWORD=$((COMP_CWORD + 1))\n"
        "_vesk_cli\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const std::string out = scratch.File("out.txt");
    EXPECT_EQ(std::system(("bash '" + scratch.File("complete.sh") + "' '" + AWords + "' > '" + out +
                           "'")
                              .c_str()),
              0);
    std::set<std::string> offered;
    std::istringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            offered.insert(line);
    return offered;
}

TEST(ManualPageTest, TheManualPageNamesEveryCommandAndOption) {
    std::string page = ReadFile(kPackaging + "vesk-cli.1");
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    const std::string commands = page.substr(page.find(".SH COMMANDS"));
    for (const auto& [path, help] : AllCommands()) {
        SCOPED_TRACE(path);
        // A command is a heading of its own: on a macro line, with the words of its path.
        if (!path.empty()) {
            EXPECT_TRUE(std::regex_search(
                commands, std::regex("\\n\\.B[IR]? +\"?" + path + "[ \"\\n]")))
                << "no entry for " << path;
        }
        for (const std::string& option : help.Options)
            EXPECT_NE(page.find(option), std::string::npos) << option;
    }
}

TEST(ManualPageTest, TheCompletionOffersEveryCommandAndOption) {
    for (const auto& [path, help] : AllCommands()) {
        SCOPED_TRACE(path);
        const std::string prefix = path.empty() ? "" : path + " ";
        if (!help.Commands.empty()) {
            EXPECT_EQ(Completions(prefix),
                      std::set<std::string>(help.Commands.begin(), help.Commands.end()));
        }
        // A command that has commands of its own takes its options after them.
        if (help.Commands.empty() || path.empty()) {
            EXPECT_EQ(Completions(prefix + "--"), help.Options);
        }
    }
}

} // namespace
