#include "platform/toolbox/ProgramQuestions.h"

#include <cstdio>
#include <cstring>

namespace tb {

int AnswerProgramQuestions(int argc, char** argv, const char* program, const char* usage) {
    if (argc < 2) return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (Torvane X) %s\n", program, TVX_PROJECT_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    return -1;
}

}  // namespace tb
