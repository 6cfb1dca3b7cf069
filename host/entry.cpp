/*
 * Hands every argument, the program's path first, to run as string views.
 */
#include <string_view>
#include <vector>

#include "main.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv, argv + argc);
    return voxa_plena::run(args);
}
