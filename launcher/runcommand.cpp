// Starting one run of the inference program through the system shell.
#include "launcher/runcommand.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>

namespace vorpel {

// Walks the word once, copying characters between an opening and a closing quote. For example, a'b
// becomes 'a'\''b', and an empty word becomes '', which the shell still passes as an argument.
std::string shellquote(std::string_view word) {
  std::string q = "'";
  for (const char c : word) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += '\'';
  return q;
}

std::string runname(std::string_view execfile, const char* path) {
  // The null test must come first, since path[0] is read next. With PATH=/usr/bin, prog becomes
  // ./prog while bin/prog stays as it is.
  if (path != nullptr && path[0] == '/' && execfile.find('/') == std::string_view::npos) {
    return "./" + std::string(execfile);
  }
  return std::string(execfile);
}

std::string runcommand(std::string_view program, std::string_view project, std::string_view threadic) {
  // IFN: goes inside the quotes with the project, so a name with blanks stays one argument:
  // 'IFN:my run'.
  return shellquote(program) + " " + shellquote("IFN:" + std::string(project)) + " TID:" + std::string(threadic);
}

bool ismpivariable(std::string_view entry) {
  static constexpr std::array<std::string_view, 6> prefixes{"OMPI_", "PMIX_", "PMI_", "ORTE_", "OPAL_", "HYDRA_"};
  static constexpr std::array<std::string_view, 2> names{"MPI_LOCALRANKID", "MPI_LOCALNRANKS"};
  for (const auto p : prefixes) {
    if (entry.starts_with(p)) return true;
  }
  // Unlike the prefixes, these names must match in full up to the equals sign; an entry without
  // one is compared whole.
  const std::string_view name = entry.substr(0, entry.find('='));
  for (const auto m : names) {
    if (name == m) return true;
  }
  return false;
}

std::vector<std::string> childenvironment(char* const* env) {
  std::vector<std::string> out;
  if (env == nullptr) return out;
  for (char* const* e = env; *e != nullptr; ++e) {
    if (!ismpivariable(*e)) out.emplace_back(*e);
  }
  return out;
}

RunStatus runshell(const std::string& command, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  // The pointers borrow the strings of env, which must stay unchanged until the spawn returns.
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dashc = "-c", cmd = command;
  std::array<char*, 4> argv{sh.data(), dashc.data(), cmd.data(), nullptr};

  RunStatus st;
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    st.code = 127;
    return st;
  }
  int wstatus = 0;
  // A signal caught by the launcher can interrupt the wait, so EINTR tries again.
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      st.code = 127;
      return st;
    }
  }
  if (WIFSIGNALED(wstatus)) {
    st.signalled = true;
    st.signal = WTERMSIG(wstatus);
    // Signal 9 gives 137. A signal that ends only the shell's child usually arrives as a plain
    // exit code instead, leaving signalled false.
    st.code = 128 + st.signal;
  } else {
    st.code = WEXITSTATUS(wstatus);
  }
  return st;
}

}  // namespace vorpel
