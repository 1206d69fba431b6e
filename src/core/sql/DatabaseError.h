#pragma once
// The error every database of the program raises, SQLite file or PostgreSQL server.

#include <stdexcept>
#include <string>
#include <utility>

namespace vesk {

// Any failure of a database, with its message.
class EDatabaseError : public std::runtime_error {
public:
    // ACode: SQLite's (extended) result code when its engine reported the error, else 0.
    // AProblem: the cause in a user's words, where the code alone cannot tell it.
    explicit EDatabaseError(const std::string& AMessage, int ACode = 0, std::string AProblem = {})
        : std::runtime_error(AMessage), FCode(ACode), FProblem(std::move(AProblem)) {}
    int Code() const { return FCode; }
    const std::string& Problem() const { return FProblem; }

private:
    int FCode;
    std::string FProblem;
};

} // namespace vesk
