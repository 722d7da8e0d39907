// A python3 HTTPS server on 127.0.0.1 for download tests (tests/support/https_test_server.py),
// with a certificate for 127.0.0.1 made by openssl when the server starts. Nothing leaves the
// machine. The server serves the files of `files()` under /files/ and the bad answers its script
// lists; it is killed when the object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

extern char** environ;

namespace tvx::test {

class HttpsTestServer {
  public:
    HttpsTestServer() : tmp_("tvx-https") {
        files_ = tmp_.mkdir("files");
        log_ = tmp_.file("requests.log");
        cert_ = tmp_.file("cert.pem");
        const std::string key = tmp_.file("key.pem");
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert_ + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) return;
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = TVX_SOURCE_DIR "/tests/support/https_test_server.py";
        const char* argv[] = {"python3", script.c_str(), cert_.c_str(), key.c_str(), files_.c_str(), nullptr};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("HTTPS_TEST_SERVER_LOG=" + log_);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[32] = {};
        FILE* f = ::fdopen(out[0], "r");
        if (f && std::fgets(line, sizeof line, f)) port_ = std::atoi(line);
        if (f) std::fclose(f);
    }
    ~HttpsTestServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The certificate to trust (the CA file of a request).
    const std::string& caFile() const { return cert_; }
    // The requests received so far, one "GET <path>" line each.
    std::string requests() const {
        std::string out;
        if (FILE* f = std::fopen(log_.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }
    // Serves `bytes` under /files/<name>.
    std::string serve(const std::string& name, const std::string& bytes) const {
        return tmp_.write("files/" + name, bytes);
    }
    std::string serve(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return tmp_.write("files/" + name, bytes);
    }

  private:
    TempFolder tmp_;
    std::string files_;
    std::string cert_;
    std::string log_;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace tvx::test
