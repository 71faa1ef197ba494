/*
 * Gives tests a real HTTPS peer on the loopback, with certificates made on the spot. TestCa::make
 * runs openssl to leave a CA and a server certificate in a folder; HttpsTestServer then writes a
 * JSON description naming those files and the routes, forks a Python process on it and waits for
 * the port, which is the first line the child prints. After that the two processes share the
 * request log, which requests() parses afresh at each call, and a pipe whose closing tells the
 * child to end.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/json.h"
#include "temp_home.h"

namespace vorlane::testing_support {

inline constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                                  "all_proxy",  "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

// libcurl honours the proxy variables; nothing here may leave the loopback.
inline std::string host_environment() {
  // Put in front of a command line, this gives "env -u http_proxy -u https_proxy …", so the
  // program starts without those variables while the test's own environment stays as it is.
  std::string env = "env";
  for (const char* variable : kProxyVariables) env += std::string(" -u ") + variable;
  return env;
}

// A loopback port that nothing listens on.
inline int closed_port() {
  // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads back
  // which. Nothing reserves the number once the socket is closed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A failed ASSERT leaves this function and not its caller, so TestCa::make goes on to its next
// openssl command with the test already marked failed.
inline void run_quietly(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A throw-away CA and a server certificate it signs for 127.0.0.1 and
// localhost, made with openssl in `folder`.
struct TestCa {
  std::filesystem::path ca, server_cert, server_key;

  static TestCa make(const std::filesystem::path& folder, const std::string& name) {
    TestCa out{folder / (name + "-ca.pem"), folder / (name + "-server.pem"), folder / (name + "-server.key")};
    const auto ca_key = folder / (name + "-ca.key"), csr = folder / (name + "-server.csr"),
               extensions = folder / (name + "-server.ext");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it below.
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                 "extendedKeyUsage=serverAuth\n";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run_quietly("openssl req -x509" + ec + " -days 1 -subj '/CN=Vorlane test CA " + name + "' -keyout '" +
                ca_key.string() + "' -out '" + out.ca.string() +
                "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    run_quietly("openssl req" + ec + " -subj /CN=localhost -keyout '" + out.server_key.string() + "' -out '" +
                csr.string() + "'");
    run_quietly("openssl x509 -req -days 1 -in '" + csr.string() + "' -CA '" + out.ca.string() + "' -CAkey '" +
                ca_key.string() + "' -CAcreateserial -out '" + out.server_cert.string() + "' -extfile '" +
                extensions.string() + "'");
    return out;
  }
};

// The loopback HTTPS server (fixtures/https_server.py) serving `routes` (a
// text body's "@PORT@" becomes the server's own port); it stops by itself
// after `max_requests` requests, and when this goes away or the test process
// ends, however it ends: the server watches the pipe held here.
class HttpsTestServer {
 public:
  HttpsTestServer(const std::filesystem::path& folder, const TestCa& ca, const Json& routes, int max_requests)
      : log_(folder / ("requests-" + std::to_string(counter()++) + ".jsonl")) {
    const auto description = log_.string() + ".desc.json";
    std::ofstream(description) << Json{{"cert", ca.server_cert.string()},
                                       {"key", ca.server_key.string()},
                                       {"log", log_.string()},
                                       {"max_requests", max_requests},
                                       {"routes", routes}}
                                      .dump();
    std::ofstream(log_).flush();
    const std::string errors_path = log_.string() + ".stderr";
    // The lifeline carries O_CLOEXEC so that the write end the child inherits closes at exec;
    // otherwise the server would hold its own standard input open and not see it end. dup2 clears
    // the flag on the copy it makes.
    int out[2], lifeline[2];
    if (::pipe(out) != 0) return;
    if (::pipe2(lifeline, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(lifeline[0], STDIN_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const int errors = ::open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errors >= 0) ::dup2(errors, STDERR_FILENO);
      ::execlp("python3", "python3", VORLANE_HTTPS_SERVER, description.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(lifeline[0]);
    lifeline_ = lifeline[1];
    // Blocks until the child prints a line or dies. The parent has closed its copy of the write
    // end, so a dead child gives end of file, an empty line and port 0.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
  }
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;
  ~HttpsTestServer() { stop(); }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

  // Every request the server has seen so far, oldest first.
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::ifstream in(log_);
    // Parsing without exceptions turns a malformed line into a discarded value in the list.
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line, nullptr, false));
    return out;
  }

  // A second call does nothing, since both members go back to -1. waitpid returns once the child
  // is gone.
  void stop() {
    if (lifeline_ >= 0) ::close(lifeline_);
    lifeline_ = -1;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
  int lifeline_ = -1;  // the server's standard input: its end ends the server
  int port_ = 0;
};

}  // namespace vorlane::testing_support
