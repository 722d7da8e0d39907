#include "tools/tbhost/Serve.h"

#include <cstdio>

namespace tbhost {

int runServe(const Options&) {
    std::fprintf(stderr, "tb-host: --serve is not available in this build\n");
    return 2;
}

int runQt(int, char**, const Options&) {
    std::fprintf(stderr, "tb-host: --qt is not available in this build\n");
    return 2;
}

}  // namespace tbhost
