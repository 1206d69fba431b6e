/*
 * Gives tests a private temporary folder that is removed with its contents when the object goes
 * away, plus helpers to write, read and unzip files.
 */
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace vesk::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    // mkdtemp replaces the six X's of pattern in place, so the edited buffer is the folder's real
    // name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    FPath = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code is ignored, so the destructor never throws even when removal fails.
    std::filesystem::remove_all(FPath, ec);
}

void WriteFile(const std::string& FileName, const std::string& Content) {
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!(out << Content))
        throw std::runtime_error("cannot write " + FileName);
}

std::string ReadFile(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + FileName);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string ReadZipPart(const std::string& FileName, const std::string& Part) {
    const std::string command = "unzip -p '" + FileName + "' " + Part;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string content;
    char buffer[4096];
    // When popen fails the pointer is null and the loop never runs, giving an empty string.
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        content.append(buffer, n);
    return content;
}

} // namespace vesk::test
