#pragma once
// An ordered list of text lines of the form name=value. Lines are kept as added: never sorted or
// de-duplicated. A line's name is the text before its first "="; names are compared ignoring
// (ASCII) case, and a line without "=" has no name.

#include <string>
#include <vector>

namespace vesk {

class TStringList {
public:
    // Appends Line as a whole and returns its index.
    int Add(const std::string& Line);
    void Clear() { FLines.clear(); }
    int Count() const { return static_cast<int>(FLines.size()); }
    // Raises std::out_of_range for an index outside the list.
    const std::string& Strings(int Index) const;
    // Index of the first line whose name is Name, or -1.
    int IndexOfName(const std::string& Name) const;
    // The text after the first "=" of Name's first line; empty when Name has no line.
    std::string Values(const std::string& Name) const;

private:
    std::vector<std::string> FLines;
};

} // namespace vesk
