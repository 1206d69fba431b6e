#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.

#include <string>

namespace vesk::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    // The folder, ending with '/'.
    const std::string& Path() const { return FPath; }
    // Path() + Name.
    std::string File(const std::string& Name) const { return FPath + Name; }

private:
    std::string FPath;
};

// Writes Content to FileName, replacing it; throws when that fails.
void WriteFile(const std::string& FileName, const std::string& Content);
// The whole content of a file; throws when it cannot be read.
std::string ReadFile(const std::string& FileName);
// One part of a zip file such as an .xlsx ("xl/worksheets/sheet1.xml"), read with unzip; empty
// when there is none.
std::string ReadZipPart(const std::string& FileName, const std::string& Part);

} // namespace vesk::test
