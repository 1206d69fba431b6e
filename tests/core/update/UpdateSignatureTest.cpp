/*
 * Checks VerifyUpdateSignature, which accepts a program image only with a signature made over
 * exactly those bytes by the key whose public half is given in hex. Also checks the signing
 * script, which writes an update folder holding the manifest, the program and its signature. The
 * script runs through the shell, and its test is skipped when openssl or objcopy is missing.
 */
#include "core/update/UpdateSignature.h"

#include "core/app/StartupMode.h"
#include "support/SigningKey.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace vesk {
namespace {

using test::ReadFile;
using test::TempDir;


TEST(UpdateSignatureTest, OnlyTheSignatureOfTheDataByTheKeyVerifies) {
    const test::TSigningKey key;
    const test::TSigningKey other;
    // The prefix is split into two literals so the hex escape ends after 7f instead of taking in
    // the following E.
    const std::string data = std::string("\x7f"
                                         "ELF",
                                         4) +
                             std::string(1000, '\0') + "code";
    const std::string signature = key.Sign(data);
    EXPECT_TRUE(VerifyUpdateSignature(data, signature, key.PublicHex));

    std::string changed = data;
    // Changing one byte inside the zero run is enough to make the check fail.
    changed[500] = 1;
    EXPECT_FALSE(VerifyUpdateSignature(changed, signature, key.PublicHex));
    EXPECT_FALSE(VerifyUpdateSignature(data, other.Sign(data), key.PublicHex));
    EXPECT_FALSE(VerifyUpdateSignature(data, signature, other.PublicHex));
    // A signature one character longer or shorter, an empty one, or an empty or non-hex key each
    // make the check return false rather than throw.
    EXPECT_FALSE(VerifyUpdateSignature(data, signature + "x", key.PublicHex));
    EXPECT_FALSE(VerifyUpdateSignature(data, signature.substr(1), key.PublicHex));
    EXPECT_FALSE(VerifyUpdateSignature(data, "", key.PublicHex));
    EXPECT_FALSE(VerifyUpdateSignature(data, signature, "")); // no key built in
    EXPECT_FALSE(VerifyUpdateSignature(data, signature, key.PublicHex.substr(2) + "zz"));
}

// Runs a shell command; its standard output, or nullopt when it fails.
std::optional<std::string> RunShell(const std::string& Command) {
    // The pclose deleter closes the pipe on the early return. On the normal path release() passes
    // it to pclose directly, so its exit status is read without closing it twice.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(Command.c_str(), "r"), &::pclose);
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, n);
    if (::pclose(pipe.release()) != 0)
        return std::nullopt;
    return output;
}

TEST(UpdateSignatureTest, SigningToolWritesAnUpdateFolderTheCheckAccepts) {
    const std::filesystem::path tool =
        std::filesystem::path(__FILE__).parent_path() / "../../../tools/sign-update.sh";
    // command -v exits non-zero when either tool is missing, and RunShell turns that into nullopt.
    if (!RunShell("command -v openssl objcopy"))
        GTEST_SKIP() << "openssl or objcopy is not installed";
    TempDir dir;
    const auto key = RunShell(tool.string() + " keygen " + dir.File("secret.pem"));
    ASSERT_TRUE(key);
    // keygen prints the public key in hex on its first line, 64 characters long.
    const std::string publicKey = key->substr(0, key->find('\n'));
    ASSERT_EQ(publicKey.size(), 64u);

    // This test program carries the project's version like every executable it builds.
    const std::string exe = GetExeFileName();
    ASSERT_TRUE(RunShell(tool.string() + " sign " + dir.File("secret.pem") + " " + exe + " " +
                         dir.File("out") + " >/dev/null"));
    // The sign step takes the version from the executable and writes it, ended by CRLF, as the
    // whole of Update.txt.
    EXPECT_EQ(ReadFile(dir.File("out/Update.txt")), std::string(VESK_VERSION) + "\r\n");
    const std::string program = ReadFile(dir.File("out/Vesk"));
    EXPECT_EQ(program, ReadFile(exe));
    EXPECT_TRUE(VerifyUpdateSignature(program, ReadFile(dir.File("out/Vesk.sig")), publicKey));

    // A file without a version is refused.
    test::WriteFile(dir.File("plain"), "no version here");
    // sign exits non-zero for a file that carries no version, so RunShell returns nullopt.
    EXPECT_FALSE(RunShell(tool.string() + " sign " + dir.File("secret.pem") + " " +
                          dir.File("plain") + " " + dir.File("out2") + " 2>/dev/null"));
}

} // namespace
} // namespace vesk
