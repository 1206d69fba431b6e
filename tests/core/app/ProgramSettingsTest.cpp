/*
 * Tests reading, setting and removing keys in the program's ini file inside a given folder.
 * SetProgramSetting and RemoveProgramSetting rewrite only the lines of the key. They keep
 * comments, other sections, the line-break style, the file's mode and a symlink to it, and
 * ProgramSetting reads the value back. Every case runs in a fresh TempDir and checks that nothing
 * is left beside the file.
 */
#include "core/app/ProgramSettings.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace {

// Before is the file's whole content, with none meaning there is no file. A missing Value means
// the key is removed, and After is the exact content expected afterwards.
struct TChangeCase {
    const char* Name;
    std::optional<std::string> Before; // none: no file
    const char* Key;
    std::optional<std::string> Value; // none: remove the key
    std::string After;
};

// Keys before any header belong to the program's own section, and section and key names match in
// any letter case. A new key goes after that section's last key. An existing key has its first
// line replaced in place with the lower-case key and no trailing note, and its later duplicates in
// that scope are dropped. A missing section is appended after a blank line. A last line without a
// break gets one, and CRLF files stay CRLF. Removal deletes every line of the key in that scope
// and leaves other sections alone.
TEST(ProgramSettingsTest, WritingAKeyKeepsEveryOtherLine) {
    const std::string team = "; the team's database\n"
                             "[vesk]\n"
                             "database=postgresql://vesk@db/vesk\n"
                             "\n"
                             "[proxy]\n"
                             "alerts=theirs\n";
    const TChangeCase cases[] = {
        {"no file", std::nullopt, "alerts", "failed", "alerts=failed\n"},
        {"empty file", "", "alerts", "failed", "alerts=failed\n"},
        {"new key after the section's last key", team, "alerts", "baidu<-10% failed",
         "; the team's database\n[vesk]\ndatabase=postgresql://vesk@db/vesk\n"
         "alerts=baidu<-10% failed\n\n[proxy]\nalerts=theirs\n"},
        {"replaced in place, case and spaces as read", "[Vesk]\n  ALERTS = old ; note\nx=1\n",
         "alerts", "failed", "[Vesk]\nalerts=failed\nx=1\n"},
        {"a repeated key keeps its first line", "alerts=a\n[vesk]\nalerts=b\n", "alerts", "failed",
         "alerts=failed\n[vesk]\n"},
        {"before any header counts as [vesk]", "timezone=UTC\n[other]\nk=v\n", "timezone",
         "Asia/Shanghai", "timezone=Asia/Shanghai\n[other]\nk=v\n"},
        {"a section made when only others exist", "[other]\nk=v", "alerts", "failed",
         "[other]\nk=v\n\n[vesk]\nalerts=failed\n"},
        {"appended to a last line without a break", "# mine\ndatabase=x", "alerts", "failed",
         "# mine\ndatabase=x\nalerts=failed\n"},
        {"Windows line breaks kept", "[vesk]\r\ndatabase=x\r\n", "alerts", "failed",
         "[vesk]\r\ndatabase=x\r\nalerts=failed\r\n"},
        {"a header without keys", "[vesk]\n\n[other]\n", "alerts", "failed",
         "[vesk]\nalerts=failed\n\n[other]\n"},
        {"removed, every line of it", "a=1\n[vesk]\nalerts=x\nb=2\nalerts=y\n[o]\nalerts=z\n",
         "alerts", std::nullopt, "a=1\n[vesk]\nb=2\n[o]\nalerts=z\n"},
        {"removing a missing key leaves the file", "; only a comment", "alerts", std::nullopt,
         "; only a comment"},
    };
    for (const TChangeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        if (c.Before)
            WriteFile(dir.File("vesk.ini"), *c.Before);
        if (c.Value)
            SetProgramSetting(dir.Path(), c.Key, *c.Value);
        else
            RemoveProgramSetting(dir.Path(), c.Key);
        // Removing a key when there is no file must not create one, so there is no content to
        // compare.
        if (!c.Value && !c.Before) {
            EXPECT_FALSE(std::filesystem::exists(dir.File("vesk.ini")));
            continue;
        }
        EXPECT_EQ(ReadFile(dir.File("vesk.ini")), c.After);
        // Reading back a removed key gives an empty string.
        EXPECT_EQ(ProgramSetting(dir.Path(), c.Key), c.Value.value_or(""));
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

// The ini file is reached through a symlink, and its target has mode 0600. After a write, the link
// must still be a link, the target must hold the new line after the old one, and its mode must be
// unchanged.
TEST(ProgramSettingsTest, TheFileKeepsItsPermissionsAndItsLink) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    WriteFile(dir.File("real/vesk.ini"), "database=postgresql://vesk:secret@db/vesk\n");
    chmod(dir.File("real/vesk.ini").c_str(), 0600);
    std::filesystem::create_directory(dir.File("folder"));
    std::filesystem::create_symlink(dir.File("real/vesk.ini"), dir.File("folder/vesk.ini"));
    SetProgramSetting(dir.File("folder/"), "alerts", "failed");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("folder/vesk.ini")));
    EXPECT_EQ(ReadFile(dir.File("real/vesk.ini")),
              "database=postgresql://vesk:secret@db/vesk\nalerts=failed\n");
    struct stat status {};
    ASSERT_EQ(stat(dir.File("real/vesk.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Values with a line break or with leading or trailing whitespace would not read back the same, so
// they throw invalid_argument before any file is created. A folder that does not exist throws
// runtime_error, and its text is the ini path followed by the system's error message.
TEST(ProgramSettingsTest, AValueThatWouldNotReadBackOrAFolderThatCannotBeWrittenIsRefused) {
    TempDir dir;
    for (const char* value : {"a\nb", "a\r", " padded", "padded\t"}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(SetProgramSetting(dir.Path(), "alerts", value), std::invalid_argument);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("vesk.ini")));
    try {
        SetProgramSetting(dir.File("missing/"), "alerts", "failed");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write " + dir.File("missing/vesk.ini") + ": No such file or directory");
    }
}

} // namespace
