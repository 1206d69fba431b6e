// vesk-initdb FILE: creates an empty history database (or leaves an existing one as it is). The
// build runs it to put an empty database into the program folder.
#include "core/store/Database.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vesk-initdb FILE\n";
        return 2;
    }
    try {
        vesk::CreateHistoryDatabase(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "vesk-initdb: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
