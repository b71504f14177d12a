// A context on Windows, under the environments that Windows programs meet:
// where "~" and "~NAME" go, for a table of environments and words. The
// users' folder is made for the run, with the profile of "Ann" in it, a
// folder of "bob" beside it, and a plain file "carl". Runs under Wine.
#include <marvesk/tilde.h>

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

// `wide` as UTF-8.
std::string utf8(const std::wstring &wide)
{
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0], size,
                      nullptr, nullptr);
  return text;
}

// Sets (or, for NULL, removes) each variable of the environment that a
// case names.
struct environment {
  const wchar_t *userprofile, *homedrive, *homepath, *username, *home;
};

void set_environment(const environment &e)
{
  SetEnvironmentVariableW(L"USERPROFILE", e.userprofile);
  SetEnvironmentVariableW(L"HOMEDRIVE", e.homedrive);
  SetEnvironmentVariableW(L"HOMEPATH", e.homepath);
  SetEnvironmentVariableW(L"USERNAME", e.username);
  SetEnvironmentVariableW(L"HOME", e.home);
}

// A call's result of `len` bytes, released, or "error N" for its error.
std::string outcome(int rc, char *result, std::size_t len)
{
  if (rc != 0)
    return "error " + std::to_string(rc);
  std::string out(result, len);
  std::free(result);
  return out;
}

// The expansion of `text` by a context with `flags` and no home of its
// own, as a text or (`word`) as one word; or "error N".
std::string expanded(unsigned flags, bool word, const std::string &text)
{
  tilde_context *context = tilde_context_new();
  if (context == nullptr || tilde_context_set_flags(context, flags) != 0)
    return "no context";
  char *result = nullptr;
  size_t len = 0;
  int rc = word ? tilde_context_expand_word(context, text.data(), text.size(), &result, &len)
                : tilde_context_expand(context, text.data(), text.size(), &result, &len);
  tilde_context_free(context);
  return outcome(rc, result, len);
}

// The expansion of "~/x" by a context that asks `sources` in order, and
// what tilde_context_home says: "EXPANSION, source N", or "error N".
std::string from_sources(const std::vector<int> &sources)
{
  tilde_context *context = tilde_context_new();
  if (context == nullptr ||
      tilde_context_set_home_sources(context, sources.data(), sources.size()) != 0)
    return "no context";
  char *result = nullptr, *home = nullptr;
  size_t len = 0;
  int source = -1;
  int expanded_rc = tilde_context_expand(context, "~/x", 3, &result, &len);
  std::string out = outcome(expanded_rc, result, len);
  int rc = tilde_context_home(context, &home, nullptr, &source);
  out += rc == 0 ? ", source " + std::to_string(source) : ", error " + std::to_string(rc);
  std::free(home);
  tilde_context_free(context);
  return out;
}

// What `marvesk` (beside this program) writes for `arguments`, in the
// environment in force, with its line ends read as newlines.
std::string marvesk_output(const std::wstring &arguments)
{
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  std::wstring command = L"\"\"" + dir + L"marvesk.exe\" " + arguments + L"\"";
  FILE *pipe = _wpopen(command.c_str(), L"rt");
  if (pipe == nullptr)
    return "cannot run marvesk";
  std::string out;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;)
    out.append(buffer, got);
  int status = _pclose(pipe);
  return status == 0 ? out : out + "status " + std::to_string(status);
}

// Every "{U}" of `pattern` replaced by `users`.
std::string with_users(std::string pattern, const std::string &users)
{
  for (std::size_t at; (at = pattern.find("{U}")) != std::string::npos;)
    pattern.replace(at, 3, users);
  return pattern;
}

}  // namespace

int main()
{
  // The users' folder: a fresh one in the temporary folder.
  wchar_t temp[MAX_PATH];
  DWORD temp_len = GetTempPathW(MAX_PATH, temp);
  if (temp_len == 0 || temp_len >= MAX_PATH) {
    std::printf("no temporary folder\n");
    return 1;
  }
  std::wstring users =
      std::wstring(temp) + L"marvesk-users-" + std::to_wstring(GetCurrentProcessId());
  std::wstring ann = users + L"\\Ann", bob = users + L"\\bob", zoe = users + L"\\Zo\u00eb";
  for (const std::wstring &dir : {users, ann, bob, zoe})
    if (!CreateDirectoryW(dir.c_str(), nullptr)) {
      std::printf("cannot make %s\n", utf8(dir).c_str());
      return 1;
    }
  // A plain file beside the profile, which is nobody's home.
  std::wstring carl = users + L"\\carl";
  HANDLE file = CreateFileW(carl.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot make %s\n", utf8(carl).c_str());
    return 1;
  }
  CloseHandle(file);
  const std::wstring ann_slash = ann + L"\\";

  const environment profile = {ann.c_str(), nullptr, nullptr, L"Ann", nullptr};
  const environment drive_and_path = {nullptr, L"D:", L"\\Home\\Bob", nullptr, nullptr};
  const environment home_only = {nullptr, nullptr, nullptr, nullptr, L"/home/u"};
  const environment empty_profile = {L"", L"E:", L"", nullptr, nullptr};
  const environment non_ascii = {zoe.c_str(), nullptr, nullptr, L"Zo\u00eb", L"/home/u"};
  const environment profile_slash = {ann_slash.c_str(), nullptr, nullptr, L"Ann", nullptr};
  struct row {
    const environment &env;
    unsigned flags;
    const char *text;
    std::string expected;
    bool word = false;  // expanded as one word
  };
  const row rows[] = {
      // The home for "~": USERPROFILE, else HOMEDRIVE and HOMEPATH; HOME is
      // not read.
      {profile, 0, "~ ~/x", "{U}\\Ann {U}\\Ann/x"},
      {profile, TILDE_NO_USER_DATABASE, "~/x", "{U}\\Ann/x"},
      {drive_and_path, 0, "~/x", "D:\\Home\\Bob/x"},
      {home_only, 0, "~ ~/x", "~ ~/x"},
      {home_only, TILDE_STRICT, "~", "error " + std::to_string(ENOENT)},
      {empty_profile, 0, "~", "~"},
      {non_ascii, 0, "~/x", "{U}\\Zo\xc3\xab/x"},
      // Other users: the user's own name in any case, else a folder beside
      // the profile that is there.
      {profile, 0, "~ann/x ~ANN", "{U}\\Ann/x {U}\\Ann"},
      {profile, 0, "~bob/x ~bob", "{U}\\bob/x {U}\\bob"},
      {non_ascii, 0, "~zo\xc3\xab ~ZO\xc3\x8b", "{U}\\Zo\xc3\xab {U}\\Zo\xc3\xab"},
      {profile, 0, "~carol/x", "~carol/x"},
      {profile, 0, "~carl ~carl/x", "~carl ~carl/x"},  // a file, not a folder
      {profile_slash, 0, "~ ~/x ~ann ~bob/x", "{U}\\Ann {U}\\Ann/x {U}\\Ann {U}\\bob/x"},
      {profile, TILDE_STRICT, "~carol", "error " + std::to_string(ENOENT)},
      {profile, TILDE_NO_USER_DATABASE, "~bob", "~bob"},
      // Names that are no folder beside it, but would lead somewhere.
      {profile, 0, "~.. ~. ~bob. ~bob: ~Ann:x", "~.. ~. ~bob. ~bob: ~Ann:x"},
      {drive_and_path, 0, "~bob", "~bob"},  // D:\Home\bob is not there
      // "\" ends a name and separates as "/" does.
      {profile, 0, "~\\x ~ann\\x ~bob\\x\\y ~carol\\x",
       "{U}\\Ann\\x {U}\\Ann\\x {U}\\bob\\x\\y ~carol\\x"},
      {profile, 0, "~ann\\x", "{U}\\Ann\\x", true},
      {profile, 0, "~\\x/y", "{U}\\Ann\\x/y", true},
      // Under shell quotes a backslash quotes, as the shell has it.
      {profile, TILDE_SHELL_QUOTES, "~\\x ~/x", "~\\x {U}\\Ann/x"},
  };
  const std::string users_utf8 = utf8(users);
  for (const row &r : rows) {
    set_environment(r.env);
    std::string got = expanded(r.flags, r.word, r.text);
    std::string want = with_users(r.expected, users_utf8);
    if (got != want && failures++ < 20)
      std::printf("'%s' (flags %u): got '%s', expected '%s'\n", r.text, r.flags, got.c_str(),
                  want.c_str());
  }

  // The sources of the home, in an order of the context's: the environment
  // read as wide characters, and no user database.
  const environment everything = {ann.c_str(), L"D:", L"\\Home\\Bob", L"Ann", L"/home/Zo\u00eb"};
  struct source_row {
    const environment &env;
    std::vector<int> sources;
    const char *expected;
  };
  const source_row source_rows[] = {
      {everything, {}, "{U}\\Ann/x, source 5"},
      {drive_and_path, {}, "D:\\Home\\Bob/x, source 6"},
      {everything, {TILDE_HOME_VARIABLE}, "/home/Zo\xc3\xab/x, source 1"},
      {everything, {TILDE_HOME_DRIVE_AND_PATH, TILDE_HOME_PROFILE}, "D:\\Home\\Bob/x, source 6"},
      {everything,
       {TILDE_HOME_EFFECTIVE_USER, TILDE_HOME_REAL_USER, TILDE_HOME_SUDO_USER, TILDE_HOME_PROFILE},
       "{U}\\Ann/x, source 5"},
      {profile, {TILDE_HOME_VARIABLE, TILDE_HOME_EFFECTIVE_USER}, "~/x, error 2"},
      {empty_profile, {TILDE_HOME_PROFILE, TILDE_HOME_DRIVE_AND_PATH}, "~/x, error 2"},
  };
  for (const source_row &r : source_rows) {
    set_environment(r.env);
    std::string got = from_sources(r.sources);
    std::string want = with_users(r.expected, users_utf8);
    if (got != want && failures++ < 20)
      std::printf("home sources (%zu of them): got '%s', expected '%s'\n", r.sources.size(),
                  got.c_str(), want.c_str());
  }

  // A new context follows Windows' rules here; the rules themselves, which
  // any platform may choose, are tested on every platform.
  {
    tilde_context *context = tilde_context_new();
    int rules = context != nullptr ? tilde_context_rules(context) : -1;
    if (rules != TILDE_RULES_WINDOWS && failures++ < 20)
      std::printf("a new context's rules: got %d\n", rules);
    tilde_context_free(context);
  }

  // By POSIX rules on Windows: "/" alone separates, case counts, HOME
  // gives the home, and there is no user database (no folder beside the
  // profile).
  {
    set_environment(everything);
    tilde_context *context = tilde_context_new();
    char *result = nullptr;
    const char text[] = "~ ~\\x ~/x ~bob";
    int rc = context == nullptr ? -1 : tilde_context_set_rules(context, TILDE_RULES_POSIX);
    if (rc == 0)
      rc = tilde_context_expand(context, text, sizeof text - 1, &result, nullptr);
    std::string got = rc == 0 ? result : "error " + std::to_string(rc);
    std::free(result);
    if (got != "/home/Zo\xc3\xab ~\\x /home/Zo\xc3\xab/x ~bob" && failures++ < 20)
      std::printf("POSIX rules: got '%s'\n", got.c_str());
    result = nullptr;
    const char paths[] = "/home/Zo\xc3\xab/x /HOME/Zo\xc3\xab/y /home/Zo\xc3\xab\\z";
    rc = context == nullptr ? -1
                            : tilde_context_contract_text(context, paths, sizeof paths - 1,
                                                          &result, nullptr);
    got = rc == 0 ? result : "error " + std::to_string(rc);
    std::free(result);
    if (got != "~/x /HOME/Zo\xc3\xab/y /home/Zo\xc3\xab\\z" && failures++ < 20)
      std::printf("POSIX rules, contracted: got '%s'\n", got.c_str());
    tilde_context_free(context);
  }

  // The command, by the same rules, in the environment its caller gives it.
  struct command_row {
    const environment &env;
    const wchar_t *arguments;
    const char *expected;
  };
  const command_row commands[] = {
      {profile, L"~ ~\\x ~ann/x ~bob\\y", "{U}\\Ann\n{U}\\Ann\\x\n{U}\\Ann/x\n{U}\\bob\\y\n"},
      {drive_and_path, L"~\\x", "D:\\Home\\Bob\\x\n"},
      {non_ascii, L"~/x", "{U}\\Zo\xc3\xab/x\n"},
      {home_only, L"~ ~/x", "~\n~/x\n"},
      {home_only, L"--home-from home,profile ~/x", "/home/u/x\n"},
      {everything, L"--home-from drive,profile --home-source", "drive\n"},
      {profile, L"--home-source", "profile\n"},
  };
  for (const command_row &c : commands) {
    set_environment(c.env);
    std::string got = marvesk_output(c.arguments);
    std::string want = with_users(c.expected, users_utf8);
    if (got != want && failures++ < 20)
      std::printf("marvesk %s: got '%s', expected '%s'\n", utf8(c.arguments).c_str(), got.c_str(),
                  want.c_str());
  }
  set_environment(profile);
  std::string contracted_by_command =
      marvesk_output(L"-c " + ann + L"\\x " + users + L"\\ANN/y");
  if (contracted_by_command != "~\\x\n~/y\n" && failures++ < 20)
    std::printf("marvesk -c: got '%s'\n", contracted_by_command.c_str());

  DeleteFileW(carl.c_str());
  for (const std::wstring &dir : {zoe, bob, ann, users})
    RemoveDirectoryW(dir.c_str());
  std::printf("windows rules: %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
