// Starts a built program (under the cross build's emulator when there is one)
// with extra environment variables, and collects its standard output,
// standard error and exit status separately.
#pragma once

#include <string>
#include <vector>

namespace chipquery_test {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

// `args` excludes the program itself. Variables of the caller's environment
// whose names begin with VELA_TEE_ are not passed on; `env` adds NAME=value.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace chipquery_test
