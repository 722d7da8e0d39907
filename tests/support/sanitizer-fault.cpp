// A program with one fault of the kind its argument names, for the test of the test wrapper: built
// with the suite's sanitizers, it makes them write a real report, which must fail the test that ran
// it even when the test ignores the program's status (a program started in the background, a
// program whose status a script does not look at).
//   tvx-sanitizer-fault none|overflow|leak|undefined|undefined-c|race
// Every fault is behind a volatile or an argument, so the compiler cannot see it through.
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" int tvx_undefined_in_c(void);  // sanitizer-fault-c.c

namespace {

volatile int gSink = 0;

int Overflow() {
    char* bytes = new char[13];
    std::memset(bytes, 'x', 13);
    volatile int index = 13;
    int past = bytes[index];  // one byte past the block
    delete[] bytes;
    return past;
}

int Leak() {
    // Held only in a volatile pointer that is cleared: nothing reaches the block at exit.
    char* volatile block = new char[64];
    block[0] = 1;
    block = nullptr;
    return 0;
}

int Undefined() {
    volatile int big = 0x7fffffff;
    int sum = big + 1;  // signed overflow
    return sum == 0 ? 1 : 0;
}

int Race() {
    // Two threads write one plain int with nothing between them.
    static int shared = 0;
    std::thread other([] { shared = 1; });
    shared = 2;
    other.join();
    return shared == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvx-sanitizer-fault none|overflow|leak|undefined|undefined-c|race\n");
        return 2;
    }
    const char* kind = argv[1];
    if (std::strcmp(kind, "none") == 0) return gSink;
    if (std::strcmp(kind, "overflow") == 0) return Overflow();
    if (std::strcmp(kind, "leak") == 0) return Leak();
    if (std::strcmp(kind, "undefined") == 0) return Undefined();
    if (std::strcmp(kind, "undefined-c") == 0) return tvx_undefined_in_c();
    if (std::strcmp(kind, "race") == 0) return Race();
    std::fprintf(stderr, "tvx-sanitizer-fault: unknown fault \"%s\"\n", kind);
    return 2;
}
