#include "cli/RunCli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using vesk::test::ReadFile;
using vesk::test::RunCli;
using vesk::test::TCliResult;
using vesk::test::TempDir;

namespace fs = std::filesystem;

namespace {

// A copy of vesk-cli in ARoot/bin/, as an installed one lies in /usr/bin: locked, a folder it
// cannot write (the superuser may write any folder whatever its mode, but not an immutable one);
// else a folder anyone here may write, as root may write /usr/bin.
class InstalledCli {
public:
    explicit InstalledCli(const TempDir& ARoot, bool ALocked = true) : FBin(ARoot.File("bin/")) {
        fs::create_directory(FBin);
        fs::copy_file(vesk::GetExePath() + "vesk-cli", FBin + "vesk-cli");
        if (!ALocked)
            return;
        fs::permissions(FBin, fs::perms(0555));
        if (::geteuid() == 0)
            FImmutable = Shell("chattr +i '" + FBin + "' 2>/dev/null");
    }
    ~InstalledCli() {
        if (FImmutable)
            Shell("chattr -i '" + FBin + "'");
        fs::permissions(FBin, fs::perms(0755));
    }
    bool Unwritable() const { return ::access(FBin.c_str(), W_OK) != 0; }
    // vesk-cli Args with the environment AEnvironment ("XDG_DATA_HOME=/x").
    TCliResult Run(const TempDir& AScratch, const std::string& AEnvironment,
                   const std::string& AArgs) const {
        const std::string out = AScratch.File("out.txt");
        const std::string err = AScratch.File("err.txt");
        const int status = std::system((AEnvironment + " '" + FBin + "vesk-cli' " + AArgs + " > '" +
                                        out + "' 2> '" + err + "' < /dev/null")
                                           .c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }

private:
    static bool Shell(const std::string& ACommand) { return std::system(ACommand.c_str()) == 0; }

    const std::string FBin;
    bool FImmutable = false;
};

std::string FolderLine(const TCliResult& AResult) {
    const size_t end = AResult.Out.find('\n');
    EXPECT_TRUE(AResult.Out.starts_with("vesk-cli ")) << AResult.Out;
    return AResult.Out.substr(end + 1);
}

// A portable copy keeps its data beside itself and never touches the user's data folder.
TEST(ProgramFolderCliTest, AWritableFolderIsTheProgramFolder) {
    const TempDir scratch;
    const TCliResult version = vesk::test::RunCli(scratch, {}, "--version",
                                                  "XDG_DATA_HOME='" + scratch.File("xdg") + "' ");
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(FolderLine(version), "program folder: " + vesk::GetExePath() + "\n");
    EXPECT_FALSE(fs::exists(scratch.File("xdg")));
}

// An installed copy makes the user's data folder on first use and works in it; --dir still wins.
TEST(ProgramFolderCliTest, AnInstalledCopyKeepsItsDataInTheUsersFolder) {
    const TempDir root;
    const TempDir scratch;
    const InstalledCli cli(root);
    if (!cli.Unwritable())
        GTEST_SKIP() << "no folder here can be made unwritable for this user";
    const std::string data = root.File("xdg/vesk/");
    const std::string env = "XDG_DATA_HOME='" + root.File("xdg") + "'";

    const TCliResult version = cli.Run(scratch, env, "--version");
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(FolderLine(version), "program folder: " + data + "\n");

    ASSERT_EQ(cli.Run(scratch, env, "add example.com").Exit, 0)
        << ReadFile(scratch.File("err.txt"));
    for (const char* name : {"config.xml", "WebSite.xml", "vesk.db"})
        EXPECT_TRUE(fs::exists(data + name)) << name;
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms(0700));
    const TCliResult sites = cli.Run(scratch, env, "sites --format csv");
    EXPECT_NE(sites.Out.find("example.com"), std::string::npos) << sites.Out;

    const TempDir given;
    EXPECT_EQ(FolderLine(cli.Run(scratch, env, "--dir '" + given.Path() + "' --version")),
              "program folder: " + given.Path() + "\n");
    EXPECT_EQ(cli.Run(scratch, env, "--dir '" + given.Path() + "' sites").Exit, 2);

    const TCliResult homeless = cli.Run(scratch, "env -u HOME -u XDG_DATA_HOME", "sites");
    EXPECT_EQ(homeless.Exit, 2);
    EXPECT_NE(homeless.Err.find(root.File("bin/")), std::string::npos) << homeless.Err;
}

// The data shipped beside an installed copy (<prefix>/share/vesk/ for <prefix>/bin/) makes it an
// installed one whatever its folder's permissions: the user's data folder gets the shipped files
// and the program's own folder none.
TEST(ProgramFolderCliTest, ACopyBesideItsShippedDataIsInstalledEvenInAWritableFolder) {
    const TempDir root;
    const TempDir scratch;
    const InstalledCli cli(root, false);
    const std::string shipped = root.File("share/vesk/");
    fs::create_directories(shipped);
    const std::string config = ReadFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml") +
                               "<!-- as shipped -->\n";
    vesk::test::WriteFile(shipped + "config.xml", config);
    vesk::test::WriteFile(shipped + "WebSite.xml",
                          "<websites><website site=\"shipped.example\"/></websites>\n");
    const std::string data = root.File("xdg/vesk/");
    const std::string env = "XDG_DATA_HOME='" + root.File("xdg") + "'";

    EXPECT_EQ(FolderLine(cli.Run(scratch, env, "--version")), "program folder: " + data + "\n");
    ASSERT_EQ(cli.Run(scratch, env, "add example.com").Exit, 0)
        << ReadFile(scratch.File("err.txt"));
    EXPECT_EQ(ReadFile(data + "config.xml"), config);
    const TCliResult sites = cli.Run(scratch, env, "sites --format csv");
    for (const char* site : {"shipped.example", "example.com"})
        EXPECT_NE(sites.Out.find(site), std::string::npos) << sites.Out;
    for (const fs::directory_entry& entry : fs::directory_iterator(root.File("bin/")))
        EXPECT_EQ(entry.path().filename(), "vesk-cli");
}

} // namespace
