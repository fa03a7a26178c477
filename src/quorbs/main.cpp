// The stand-in `quorbs` tool that ships next to the program.
#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    std::string_view sub = argc > 1 ? argv[1] : "";
    std::fprintf(stderr, "quorbs: `%.*s` belongs to the full quorbs tool\n", static_cast<int>(sub.size()), sub.data());
    return 2;
}
