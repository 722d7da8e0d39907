// One python3 interpreter for a whole test run: each program is sent to it and what it prints is
// read back, so a test pays python's start-up once (through a version manager's shim that start
// can take seconds) instead of at every read-back. Each program runs in a fresh copy of the
// prelude's globals; an exception is printed as its traceback, as python3 would.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace tvx::test {

// A python string literal holding `text` (any bytes, escaped), to put a value into a program.
inline std::string pythonString(const std::string& text) {
    std::string out = "b'";
    for (const unsigned char c : text) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    }
    return out + "'.decode()";
}

class PythonSession {
  public:
    explicit PythonSession(const std::string& prelude = {}) {
        static const char* kServer = R"(
import contextlib, io, sys, traceback
prelude = {}
exec(sys.argv[1], prelude)
inp, out = sys.stdin.buffer, sys.stdout.buffer
while True:
    size = inp.readline()
    if not size:
        break
    source = inp.read(int(size)).decode()
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        try:
            exec(source, dict(prelude))
        except BaseException:
            traceback.print_exc(file=printed)
    data = printed.getvalue().encode()
    out.write(b"%d\n" % len(data) + data)
    out.flush()
)";
        int in[2], outPipe[2];
        if (::pipe(in) != 0 || ::pipe(outPipe) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, outPipe[0]);
        char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(kServer),
                        const_cast<char*>(prelude.c_str()), nullptr};
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(outPipe[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(outPipe[0], "r");
    }
    ~PythonSession() {
        if (to_) std::fclose(to_);  // end of input ends the interpreter
        if (from_) std::fclose(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    PythonSession(const PythonSession&) = delete;
    PythonSession& operator=(const PythonSession&) = delete;

    // What the program printed, without its last newline; empty when the interpreter is gone.
    std::string run(const std::string& program) {
        if (!to_ || !from_) return {};
        std::fprintf(to_, "%zu\n", program.size());
        std::fwrite(program.data(), 1, program.size(), to_);
        std::fflush(to_);
        std::size_t size = 0;
        if (std::fscanf(from_, "%zu", &size) != 1 || std::fgetc(from_) != '\n') return {};
        std::string out(size, '\0');
        if (size && std::fread(out.data(), 1, size, from_) != size) return {};
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

  private:
    pid_t pid_ = 0;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

}  // namespace tvx::test
