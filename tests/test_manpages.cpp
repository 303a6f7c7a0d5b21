// The manual pages in docs/man: every program has one, each renders without
// a single groff warning, carries the sections a reader looks for, and its
// examples run; the installed pages are found by man.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner.h"

namespace {

const std::string source_dir = VELMORA_SOURCE_DIR;
const std::string man_dir = source_dir + "/docs/man";

// Names in `dir` that end with `suffix`, sorted, suffix removed.
std::vector<std::string> names_with(const std::string &dir,
                                    const std::string &suffix) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(n.substr(0, n.size() - suffix.size()));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Every page file: "advance.1", "velmora.5", ...
std::vector<std::string> pages() {
    std::vector<std::string> all;
    for (char s = '1'; s <= '9'; s++)
        for (const std::string &n : names_with(man_dir, std::string(".") + s))
            all.push_back(n + "." + s);
    return all;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The heading of a .SH line, without quotes.
std::string heading(const std::string &line) {
    std::string h = line.substr(4);
    h.erase(std::remove(h.begin(), h.end(), '"'), h.end());
    while (!h.empty() && h.back() == ' ') h.pop_back();
    return h;
}

std::vector<std::string> headings(const std::string &page_text) {
    std::vector<std::string> hs;
    for (const std::string &l : lines_of(page_text))
        if (l.rfind(".SH ", 0) == 0) hs.push_back(heading(l));
    return hs;
}

bool has(const std::vector<std::string> &v, const std::string &s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// A troff text line of an example as the shell should see it.
std::string untroff(const std::string &line) {
    std::string out;
    for (size_t k = 0; k < line.size(); k++) {
        if (line[k] != '\\') {
            out += line[k];
            continue;
        }
        std::string rest = line.substr(k + 1);
        static const struct {
            const char *escape, *text;
        } known[] = {{"-", "-"},     {"e", "\\"},    {"&", ""},
                     {"(aq", "'"},   {"(dq", "\""},   {"(ti", "~"},
                     {"(ha", "^"},   {"(rs", "\\"}};
        bool found = false;
        for (const auto &e : known)
            if (rest.rfind(e.escape, 0) == 0) {
                out += e.text;
                k += strlen(e.escape);
                found = true;
                break;
            }
        if (!found)
            ADD_FAILURE() << "escape the example runner does not know: "
                          << line;
    }
    return out;
}

// The shell lines of the EXAMPLES section: the text between .EX and .EE.
std::vector<std::string> example_lines(const std::string &page_text) {
    std::vector<std::string> cmds;
    bool in_examples = false, in_ex = false;
    for (const std::string &l : lines_of(page_text)) {
        if (l.rfind(".SH ", 0) == 0) in_examples = heading(l) == "EXAMPLES";
        if (!in_examples) continue;
        if (l == ".EX") {
            in_ex = true;
        } else if (l == ".EE") {
            in_ex = false;
        } else if (in_ex) {
            cmds.push_back(untroff(l));
        }
    }
    return cmds;
}

bool tool_available(const std::string &name) {
    return run_shell("command -v " + name + " > /dev/null").status == 0;
}

}  // namespace

TEST(ManPages, EveryProgramHasAPageAndEveryPageAProgram) {
    std::vector<std::string> tools = names_with(source_dir + "/tools", ".cpp");
    ASSERT_FALSE(tools.empty());
    std::vector<std::string> section1 = names_with(man_dir, ".1");
    for (const std::string &t : tools)
        EXPECT_TRUE(has(section1, t)) << "no page docs/man/" << t << ".1";
    for (const std::string &p : section1)
        EXPECT_TRUE(has(tools, p)) << "docs/man/" << p << ".1 names no program";
    EXPECT_TRUE(file_exists(man_dir + "/velmora.5"))
        << "the field stream's page docs/man/velmora.5";
}

TEST(ManPages, EveryPageHasTheRequiredSections) {
    std::vector<std::string> all = pages();
    ASSERT_FALSE(all.empty());
    for (const std::string &page : all) {
        std::string text = read_file(man_dir + "/" + page);
        std::string name = page.substr(0, page.size() - 2);
        std::string section = page.substr(page.size() - 1);
        // The title line names the page as its file does.
        bool titled = false;
        for (const std::string &l : lines_of(text))
            if (l.rfind(".TH ", 0) == 0)
                titled = l.rfind(".TH " + name + " " + section + " ", 0) == 0;
        EXPECT_TRUE(titled) << page << ": .TH " << name << " " << section;

        std::vector<std::string> hs = headings(text);
        std::vector<std::string> wanted{"NAME", "SYNOPSIS", "DESCRIPTION",
                                        "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"};
        if (section == "1") {
            wanted.push_back("EXIT STATUS");
            EXPECT_TRUE(has(hs, "ARGUMENTS") || has(hs, "OPTIONS"))
                << page << ": ARGUMENTS or OPTIONS";
        }
        for (const std::string &w : wanted)
            EXPECT_TRUE(has(hs, w)) << page << ": no section " << w;
        // Where the page speaks of the thread count, it says so where the
        // environment is described.
        if (text.find("VELMORA_THREADS") != std::string::npos) {
            EXPECT_TRUE(has(hs, "ENVIRONMENT")) << page << ": ENVIRONMENT";
        }
    }
}

TEST(ManPages, EveryPageRendersWithoutAWarning) {
    ASSERT_TRUE(tool_available("groff")) << "groff is needed (Debian: groff-base)";
    for (const std::string &page : pages()) {
        std::string text = read_file(man_dir + "/" + page);
        // mdoc(7) pages begin with .Dd; the rest are man(7).
        bool mdoc = text.find("\n.Dd") != std::string::npos ||
                    text.rfind(".Dd", 0) == 0;
        RunResult r = run_shell(std::string("groff ") +
                                (mdoc ? "-mdoc" : "-man") +
                                " -ww -z -Tutf8 '" + man_dir + "/" + page +
                                "' 2>&1");
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.out, "") << page << ": groff says\n" << r.out;
    }
}

TEST(ManPages, ManRendersAPageBeforeInstall) {
    ASSERT_TRUE(tool_available("man")) << "man is needed (Debian: man-db)";
    RunResult r = run_shell("MANWIDTH=80 MANPAGER=cat PAGER=cat man -l '" +
                            man_dir + "/advance.1'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DIAGNOSTICS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("use CONVERT first"), std::string::npos) << r.out;
}

// The examples must run as printed: each page's example lines, as one
// script, exit 0 with the built programs first on PATH.
TEST(ManPages, EveryExampleRuns) {
    bool have_gs = tool_available("gs");
    for (const std::string &page : pages()) {
        std::string text = read_file(man_dir + "/" + page);
        std::vector<std::string> cmds = example_lines(text);
        EXPECT_FALSE(cmds.empty()) << page << ": no example between .EX and .EE";
        std::string script = "set -e -o pipefail\n";
        for (const std::string &c : cmds) {
            if (!have_gs && c.rfind("gs ", 0) == 0) continue;
            script += c + "\n";
        }
        std::string name = page + ".sh";
        write_file(scratch_path(name), script);
        RunResult r = run_shell("bash ./" + name + " < /dev/null");
        EXPECT_EQ(r.status, 0) << page << ":\n" << script << r.err;
    }
}

// cmake --install puts the pages where man finds them by name.
TEST(ManPages, InstalledPagesAreFoundByMan) {
    ASSERT_TRUE(tool_available("man")) << "man is needed (Debian: man-db)";
    std::string prefix = scratch_path("prefix");
    RunResult r = run_shell(std::string("'") + VELMORA_CMAKE + "' --install '" +
                            VELMORA_BUILD_DIR + "' --prefix '" + prefix +
                            "' > /dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &page : pages()) {
        std::string section = page.substr(page.size() - 1);
        EXPECT_TRUE(file_exists(prefix + "/share/man/man" + section + "/" + page))
            << page << " is not installed";
    }
    r = run_shell("MANPATH='" + prefix + "/share/man' man -w advance");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, prefix + "/share/man/man1/advance.1\n");
    r = run_shell("MANPATH='" + prefix + "/share/man' man -w 5 velmora");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, prefix + "/share/man/man5/velmora.5\n");
}
