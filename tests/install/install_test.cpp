// The installed program: what the install rules and the Debian package put where, the language
// text still behind both programs (nothing strips it), the desktop entry and the metainfo
// against their validators, the manual pages against --help, and the bash completion.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lang/sections.h"
#include "support/tempdir.h"
#include "util/project.h"

namespace vellamor {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

const std::string kBinaryDir = VELLAMOR_BINARY_DIR;
const std::string kAppId = vellamor::kAppId;

struct Output {
  int code = -1;
  std::string text; // stdout and stderr
};

// Runs a command line with /bin/sh, its output caught.
Output Sh(const std::string& command) {
  Output out;
  // Appending " 2>&1" puts stderr into the same pipe, so text holds both streams in the order the
  // shell wrote them.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // Reads 4096-byte chunks until fread returns 0, which happens at end of output or on a read
  // error.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.text.append(buffer, n);
  const int status = pclose(pipe);
  // A command killed by a signal does not count as exited, so code stays -1 and no expected exit
  // code can match it.
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Wraps s in single quotes for /bin/sh and turns each embedded quote into '\'' (close, escaped
// quote, reopen), so "it's" becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool Have(const std::string& tool) {
  // command -v fails when the tool is not on PATH; its stdout goes to /dev/null and the appended
  // 2>&1 then sends stderr there too.
  return Sh("command -v " + tool + " >/dev/null").code == 0;
}

// The options that a help text lists in its option column.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  // The option column is an indented line starting with "--" up to the first run of two or more
  // blanks or the line's end. In "  --format=F, --fmt   Output format" it is "--format=F, --fmt",
  // which yields --format and --fmt. A line starting with a short option such as "-f, --format" is
  // not matched.
  const std::regex column(R"(^\s+(--[a-z].*?)(\s{2,}|$))");
  const std::regex option(R"(--[a-z][a-z0-9-]*)");
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    // The last line may lack a newline; npos then takes the rest of the text.
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (!std::regex_search(line, m, column)) continue;
    const std::string names = m[1].str();
    for (auto it = std::sregex_iterator(names.begin(), names.end(), option);
         it != std::sregex_iterator(); ++it)
      options.insert(it->str());
  }
  return options;
}

// Both programs carry the shipped language text as their appended section.
void ExpectLanguageSection(const std::string& program) {
  // Sections are reset before loading and again after, so each program is checked on its own and
  // later tests start from reset sections.
  ResetSections();
  LoadSectionsFrom(program);
  std::string text;
  EXPECT_TRUE(GetSection("Section:Vellamor.lng", SectionArea(), text)) << program;
  // The embedded text must equal the source file byte for byte.
  EXPECT_EQ(text, testing::ReadFileBytes(std::string(VELLAMOR_SOURCE_DIR) + "/lang/Vellamor.lng"))
      << program;
  ResetSections();
}

// The installed tree, made once for the suite with the build's own install rules.
class InstallTest : public ::testing::Test {
protected:
  // Installs once for the whole suite under a temporary "usr" prefix. A failure is recorded and
  // its output printed, and each test's SetUp then fails instead of installing again.
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempDir>();
    const Output out =
        Sh("cmake --install " + Quote(kBinaryDir) + " --prefix " + Quote(root_->Path("usr")));
    installed_ = out.code == 0;
    if (!installed_) std::fprintf(stderr, "%s\n", out.text.c_str());
  }
  static void TearDownTestSuite() { root_.reset(); }
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

  static std::string Installed(const std::string& relative) {
    return root_->Path("usr/" + relative);
  }

  // Static so that every test of the suite reads the same installed tree.
  static inline std::unique_ptr<TempDir> root_;
  static inline bool installed_ = false;
};

TEST_F(InstallTest, ProgramsAndDesktopFilesGoWhereTheDesktopLooks) {
  for (const std::string& file : std::vector<std::string>{
           "bin/vellamor", "bin/vellamor-cli", "share/applications/" + kAppId + ".desktop",
           "share/metainfo/" + kAppId + ".metainfo.xml",
           "share/icons/hicolor/scalable/apps/" + kAppId + ".svg", "share/man/man1/vellamor.1.gz",
           "share/man/man1/vellamor-cli.1.gz", "share/bash-completion/completions/vellamor-cli"})
    EXPECT_TRUE(std::filesystem::is_regular_file(Installed(file))) << file;
  for (const char* program : {"bin/vellamor", "bin/vellamor-cli"}) {
    const auto perms = std::filesystem::status(Installed(program)).permissions();
    // The others-execute bit must be set, so any user can run the installed programs.
    EXPECT_NE(perms & std::filesystem::perms::others_exec, std::filesystem::perms::none) << program;
    ExpectLanguageSection(Installed(program));
  }
  // The installed command line, with no language file beside it, answers in the language asked.
  const std::string empty = root_->Path("empty");
  std::filesystem::create_directories(empty);
  // An empty folder gives the run nothing to object to, so it must exit 0.
  const Output english = Sh(Quote(Installed("bin/vellamor-cli")) + " --lang EN " + Quote(empty));
  EXPECT_EQ(english.code, 0) << english.text;
  // Standard input comes from /dev/null, so any read gets end of file at once instead of waiting.
  const Output asked = Sh(Quote(Installed("bin/vellamor-cli")) + " --lang EN / </dev/null");
  EXPECT_EQ(asked.code, 1);
  EXPECT_THAT(asked.text, HasSubstr("Path #1 contains a system folder."));
}

TEST_F(InstallTest, DesktopEntryAndMetainfoPassTheirValidators) {
  const std::string entry = Installed("share/applications/" + kAppId + ".desktop");
  const std::string metainfo = Installed("share/metainfo/" + kAppId + ".metainfo.xml");
  const std::string text = testing::ReadFileBytes(entry);
  // The surrounding newlines make these match whole lines, so a line such as "Exec=vellamor-cli"
  // would not pass.
  EXPECT_THAT(text, HasSubstr("\nExec=vellamor\n"));
  EXPECT_THAT(text, HasSubstr("\nIcon=" + kAppId + "\n"));
  const std::string meta = testing::ReadFileBytes(metainfo);
  EXPECT_THAT(meta, HasSubstr("<id>" + kAppId + "</id>"));
  EXPECT_THAT(meta, HasSubstr("<launchable type=\"desktop-id\">" + kAppId + ".desktop<"));
  EXPECT_THAT(meta, HasSubstr(std::string("<release version=\"") + kProgramVersion + "\""));
  EXPECT_THAT(meta, HasSubstr(std::string("<url type=\"homepage\">") + kProjectAddress + "<"));
  // The content checks above still run without the validators; only the validator runs are
  // skipped.
  if (!Have("desktop-file-validate") || !Have("appstreamcli"))
    GTEST_SKIP() << "desktop-file-validate or appstreamcli missing (desktop-file-utils, appstream)";
  const Output desktop = Sh("desktop-file-validate " + Quote(entry));
  EXPECT_EQ(desktop.code, 0) << desktop.text;
  // Empty output is required as well, so warnings fail the test even when the exit code is 0.
  EXPECT_EQ(desktop.text, "");
  const Output appstream = Sh("appstreamcli validate --no-net " + Quote(metainfo));
  EXPECT_EQ(appstream.code, 0) << appstream.text;
}

TEST_F(InstallTest, ManualPagesRenderAndListEveryOptionOfTheHelp) {
  const Output help = Sh(Quote(Installed("bin/vellamor-cli")) + " --help");
  ASSERT_EQ(help.code, 0);
  const std::set<std::string> options = HelpOptions(help.text);
  // More than ten options shows that HelpOptions still parses the help; otherwise the page check
  // below would pass with nothing to check.
  ASSERT_GT(options.size(), 10u) << help.text;
  if (!Have("man")) GTEST_SKIP() << "man missing (man-db)";
  for (const char* page : {"vellamor.1.gz", "vellamor-cli.1.gz"}) {
    const std::string path = Installed(std::string("share/man/man1/") + page);
    // Rendered wide, so that no option is hyphenated; roff warnings come out on stderr.
    const Output shown = Sh("(MANWIDTH=250 man --warnings -l " + Quote(path) + " 2>&1 >/dev/null)");
    EXPECT_EQ(shown.text, "") << page;
    // Both pages must render without warnings, but only the command-line page is checked against
    // --help.
    if (std::string(page) != "vellamor-cli.1.gz") continue;
    // col -b removes the backspace overstrikes of bold and underline, so options appear as plain
    // text for HasSubstr.
    const Output text = Sh("MANWIDTH=250 man -l " + Quote(path) + " 2>/dev/null | col -b");
    for (const std::string& option : options)
      EXPECT_THAT(text.text, HasSubstr(option)) << "the page lacks " << option;
  }
}

TEST_F(InstallTest, BashCompletionOffersTheHelpsOptionsAndTheirValues) {
  const std::string framework = "/usr/share/bash-completion/bash_completion";
  if (!std::filesystem::exists(framework)) GTEST_SKIP() << "bash-completion missing";
  // The folder with a space in its name and the file c.txt let the cases tell folder-only
  // completion from file completion.
  const std::string dir = root_->MakeDir("complete");
  root_->MakeDir("complete/sub folder");
  root_->WriteFile("complete/c.txt", "c");
  // Completes a command line as bash does at its end; the answers one a line, sorted.
  auto complete = [&](const std::string& line) {
    // COMP_POINT is set to the line's end and the line is split on blanks into COMP_WORDS. A
    // trailing blank adds an empty word, so "vellamor-cli --format " gives three words and
    // COMP_CWORD 2. PATH starts with the installed bin, so any vellamor-cli the script runs is the
    // installed one.
    const std::string script =
        "source " + Quote(framework) + "; source " +
        Quote(Installed("share/bash-completion/completions/vellamor-cli")) +
        "; PATH=" + Quote(Installed("bin")) + ":$PATH; cd " + Quote(dir) +
        "; COMP_LINE=" + Quote(line) +
        "; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\"; "
        "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
        "_vellamor_cli; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    return Sh("bash -c " + Quote(script)).text;
  };
  const struct {
    const char* line;
    // Answers are newline-joined and sorted. An empty COMPREPLY shows as "\n", because printf
    // prints its format once even with no arguments.
    const char* answers;
  } cases[] = {
      {"vellamor-cli --form", "--format\n"},
      {"vellamor-cli --format ", "csv\njson\ntext\n"},
      {"vellamor-cli --format=j", "json\n"},
      {"vellamor-cli --mode b", "bases\n"},
      {"vellamor-cli --lang ", "DE\nEN\nEO\nES\nHU\nNL\nTR\n"},
      {"vellamor-cli --xls c", "c.txt\n"},
      {"vellamor-cli --percent ", "\n"},
      {"vellamor-cli ", "sub folder\n"}, // the folders to search: folders only
      {"vellamor-cli -- --f", "\n"},     // after "--" only folders
  };
  for (const auto& c : cases)
    EXPECT_EQ(complete(c.line), c.answers) << c.line;
  // Every option of the help text is offered.
  const Output help = Sh(Quote(Installed("bin/vellamor-cli")) + " --help");
  // The completions for "--" are matched line by line (option plus newline), so a longer option
  // cannot stand in for a shorter one.
  const std::string all = complete("vellamor-cli --");
  for (const std::string& option : HelpOptions(help.text))
    EXPECT_THAT(all, HasSubstr(option + "\n")) << option;
}

// The Debian package as `make package` makes it, unpacked.
TEST(DebianPackageTest, PackageHoldsTheProgramsWithTheirLanguageTextAndItsDependencies) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "file"})
    if (!Have(tool)) GTEST_SKIP() << tool << " missing (install-deps package: dpkg-dev, file)";
  TempDir dir;
  // cpack runs inside the temporary folder and writes the package there through -B, using the
  // build's own CPackConfig.
  const Output made = Sh("cd " + Quote(dir.path()) + " && cpack -G DEB --config " +
                         Quote(kBinaryDir + "/CPackConfig.cmake") + " -B " + Quote(dir.path()));
  ASSERT_EQ(made.code, 0) << made.text;
  std::string arch = Sh("dpkg --print-architecture").text;
  // The trailing newline is stripped so the architecture fits the file name
  // vellamor_<version>_<arch>.deb.
  while (!arch.empty() && arch.back() == '\n')
    arch.pop_back();
  const std::string deb =
      dir.Path(std::string("vellamor_") + kProgramVersion + "_" + arch + ".deb");
  ASSERT_TRUE(std::filesystem::exists(deb)) << made.text;

  // Each field comes back with dpkg-deb's trailing newline, hence "utils\n" below.
  auto field = [&](const std::string& name) {
    return Sh("dpkg-deb -f " + Quote(deb) + " " + name).text;
  };
  EXPECT_THAT(field("Depends"), HasSubstr("libqt6widgets6"));
  EXPECT_THAT(field("Depends"), HasSubstr("libjpeg62-turbo"));
  EXPECT_EQ(field("Section"), "utils\n");
  EXPECT_THAT(field("Maintainer"), HasSubstr("<"));
  EXPECT_THAT(field("Description"), HasSubstr("duplicate"));

  // The unpacked path is joined to relative paths by plain concatenation, so the path MakeDir
  // returns must end in a separator.
  const std::string unpacked = dir.MakeDir("root");
  ASSERT_EQ(Sh("dpkg-deb -x " + Quote(deb) + " " + Quote(unpacked)).code, 0);
  for (const char* program : {"usr/bin/vellamor", "usr/bin/vellamor-cli"})
    ExpectLanguageSection(unpacked + program);
  // This is the Hungarian counterpart of the English system-folder check, run on the packaged
  // program.
  const Output asked = Sh(Quote(unpacked + "usr/bin/vellamor-cli") + " --lang HU / </dev/null");
  EXPECT_THAT(asked.text, HasSubstr("rendszermappát tartalmaz"));
  EXPECT_TRUE(std::filesystem::exists(unpacked + "usr/share/applications/" + kAppId + ".desktop"));
}

} // namespace
} // namespace vellamor
