// kal_database_doc: prints the tuning file's field reference (the generated
// part of tuning/README.md).
#include <cstdio>

#include "document.hpp"

int main() {
    const std::string text = kal_database::fieldReference();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
