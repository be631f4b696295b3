// The shell configuration's file scope under the environments a user may start in.
#include "app/shell_config.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/identity.hpp"

namespace tess::app {
namespace {

// A user id that the password database does not know, so that no home directory is found.
constexpr uid_t kUnknownUser = 54321;

struct Environment {
  std::optional<std::string> tmpdir, home, xdg_cache_home;
};

void put(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// The configuration's file scope as a process of an unknown user in `env` builds it.
std::optional<std::string> file_scope_in(const Environment& env) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    for (const char* other : {"TMP", "TEMP", "TEMPDIR"}) unsetenv(other);
    put("TMPDIR", env.tmpdir);
    put("HOME", env.home);
    put("XDG_CACHE_HOME", env.xdg_cache_home);
    if (setuid(kUnknownUser) != 0) _exit(2);
    const std::string scope = build_shell_configuration().file_scope;
    _exit(write(out[1], scope.data(), scope.size()) == ssize_t(scope.size()) ? 0 : 3);
  }
  close(out[1]);
  std::string scope;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) scope.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return scope;
}

// The system's temporary folder, the cache's last resort, holds other programs' files: the
// pages get no scope then, whether the folder was found or only taken as "/tmp".
TEST(ShellConfiguration, FileScopeIsThePerUserCacheAndNeverTheTemporaryFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a home";
  const std::string id = identity::kAppId;
  const struct {
    Environment env;
    std::string scope;
  } cases[] = {
      {{"/nowhere/tmp", std::nullopt, std::nullopt}, ""},  // the lookup fails: "/tmp"
      {{std::nullopt, std::nullopt, std::nullopt}, ""},
      {{"/var/tmp", "", std::nullopt}, ""},
      {{"/nowhere/tmp", std::nullopt, "/x/cache"}, "/x/cache/" + id},
      {{"/nowhere/tmp", "/home/ann", std::nullopt}, "/home/ann/.cache/" + id},
  };
  for (const auto& c : cases) {
    const std::string what = c.env.tmpdir.value_or("-") + " " + c.env.home.value_or("-") + " " +
                             c.env.xdg_cache_home.value_or("-");
    EXPECT_EQ(file_scope_in(c.env), c.scope) << what;
  }
}

}  // namespace
}  // namespace tess::app
