// What every installed program says about itself: its usage for --help and
// its release number for --version, both on standard output with status 0
// and nothing on standard error, and a manual page that carries the usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "test_dir.h"
#include "vela_version.h"

namespace {

struct Program {
    const char* name;
    const char* path;
    const char* page;  // the gzipped manual page made from its --help, beside its text
};

// Generated from the programs that have a manual page made from --help.
constexpr Program kPrograms[] = {
#include "programs.inc"
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A line of the page's text as the reader sees it: roff's escapes undone.
std::string unescaped(std::string line) {
    if (line.rfind("\\&", 0) == 0) {
        line.erase(0, 2);
    }
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == 'e')) {
            plain += line[i + 1] == '-' ? '-' : '\\';
            ++i;
        } else {
            plain += line[i];
        }
    }
    return plain;
}

TEST(ProgramInfo, HelpAndVersionAnswerOnStandardOutput) {
    // A program that took either for something else (a file to open, a
    // capture to run) would write here, not where the tests run.
    const std::filesystem::path dir = vela_test::fresh_test_dir("program-info");
    vela_test::ProcessOptions in_dir;
    in_dir.cwd = dir.string();
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const auto help = vela_test::run_program({p.path, "--help"}, in_dir);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out, "");
        EXPECT_EQ(help.err, "");

        const auto version = vela_test::run_program({p.path, "--version"}, in_dir);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " VELA_VERSION "\n");
        EXPECT_EQ(version.err, "");

        // Nothing made where it ran (a file named "--help", a capture).
        std::string made;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            made += " " + entry.path().filename().string();
            std::filesystem::remove_all(entry.path());
        }
        EXPECT_EQ(made, "") << "left in the folder it ran in";
    }
    std::filesystem::remove_all(dir);
}

TEST(ProgramInfo, ManualPageCarriesTheUsageAndTheVersion) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        // The page as installed: gzip's header names no file and no time
        // (gzip -n), so one page always gives the same bytes.
        const std::string packed = vela_test::slurp(p.page);
        ASSERT_GE(packed.size(), 10u) << p.page;
        EXPECT_EQ(packed.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
        EXPECT_EQ(packed.substr(4, 4), std::string(4, '\0'));

        // Its text, as it was packed.
        std::string plain = p.page;
        plain.erase(plain.size() - 3);  // ".gz"
        const std::vector<std::string> page_lines = lines_of(vela_test::slurp(plain));
        ASSERT_FALSE(page_lines.empty());
        EXPECT_NE(page_lines[0].find(" \"vela " VELA_VERSION "\" "), std::string::npos)
            << page_lines[0];

        // Every line of the usage, in order, from the first that names the
        // program, as it prints it started by its bare name.
        std::string usage = vela_test::run_program({p.path, "--help"}).out;
        for (std::size_t at; (at = usage.find(p.path)) != std::string::npos;) {
            usage.replace(at, std::string(p.path).size(), p.name);
        }
        std::vector<std::string> usage_lines = lines_of(usage);
        while (!usage_lines.empty() && usage_lines.front().find(p.name) == std::string::npos) {
            usage_lines.erase(usage_lines.begin());
        }
        while (!usage_lines.empty() && usage_lines.back().empty()) {
            usage_lines.pop_back();
        }
        ASSERT_FALSE(usage_lines.empty());
        std::size_t next = 0;
        for (const std::string& want : usage_lines) {
            while (next < page_lines.size() && unescaped(page_lines[next]) != want) {
                ++next;
            }
            ASSERT_LT(next, page_lines.size()) << "the page lacks the usage line '" << want << "'";
            ++next;
        }
    }
}

}  // namespace
