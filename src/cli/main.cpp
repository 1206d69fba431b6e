// vesk-cli: the terminal front end on the same core as the desktop program.
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::cout << "vesk-cli " << VESK_VERSION << '\n';
        return 0;
    }
    std::cerr << "usage: vesk-cli --version\n";
    return 2;
}
