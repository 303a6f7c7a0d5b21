// The manual pages in docs/man: every program has one, each renders without
// a single groff warning, carries the sections a reader looks for, and its
// examples run; the installed pages are found by man.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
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

// The shell lines of the EXAMPLES section: the text between .EX and .EE
// (or .nf and .fi).
std::vector<std::string> example_lines(const std::string &page_text) {
    std::vector<std::string> cmds;
    bool in_examples = false, in_ex = false;
    for (const std::string &l : lines_of(page_text)) {
        if (l.rfind(".SH ", 0) == 0) in_examples = heading(l) == "EXAMPLES";
        if (!in_examples) continue;
        if (l == ".EX" || l == ".nf") {
            in_ex = true;
        } else if (l == ".EE" || l == ".fi") {
            in_ex = false;
        } else if (in_ex) {
            cmds.push_back(untroff(l));
        }
    }
    return cmds;
}

bool tool_available(const std::string &name) {
    return run_shell("command -v '" + name + "' > /dev/null").status == 0;
}

// The commands a script calls: the first word of every line and of every
// part after a |, ;, & or ( outside quotes, leaving out variable settings
// and redirections (>&2 separates nothing).
std::set<std::string> commands_of(const std::string &script) {
    std::set<std::string> cmds;
    bool at_start = true;
    std::string word;
    auto end_word = [&]() {
        if (!word.empty() && at_start && word.find('=') == std::string::npos &&
            word[0] != '>' && word[0] != '<') {
            cmds.insert(word);
            at_start = false;
        }
        word.clear();
    };
    char quote = 0;  // inside '...' or "...": no command starts there
    char prev = 0;
    for (char c : script) {
        bool redirection = c == '&' && (prev == '>' || prev == '<');
        prev = c;
        if (quote) {
            if (c == quote) quote = 0;
            if (at_start) word += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            if (at_start) word += c;
        } else if (redirection) {
            if (at_start) word += c;
        } else if (c == '|' || c == ';' || c == '&' || c == '\n' || c == '(') {
            end_word();
            at_start = true;
        } else if (c == ' ' || c == '\t' || c == ')') {
            end_word();
        } else if (at_start) {
            word += c;
        }
    }
    end_word();
    return cmds;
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
        // The title line names the page as its file does (in capitals, as
        // is the custom, or as the program is spelt).
        auto upper = [](std::string t) {
            for (char &c : t) c = (char)toupper((unsigned char)c);
            return t;
        };
        bool titled = false;
        for (const std::string &l : lines_of(text))
            if (l.rfind(".TH ", 0) == 0)
                titled = upper(l).rfind(upper(".TH " + name + " " + section + " "), 0) == 0;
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
// script, exit 0 with the built programs first on PATH. A page whose
// examples call a command this machine lacks (a program not built yet,
// Ghostscript) is named and left out.
TEST(ManPages, EveryExampleRuns) {
    for (const std::string &page : pages()) {
        std::string text = read_file(man_dir + "/" + page);
        std::vector<std::string> cmds = example_lines(text);
        EXPECT_FALSE(cmds.empty()) << page << ": no example between .EX and .EE";
        std::string body;
        for (const std::string &c : cmds) body += c + "\n";
        std::string missing;
        for (const std::string &c : commands_of(body))
            if (!tool_available(c)) missing += " " + c;
        if (!missing.empty()) {
            std::cout << "[   NOTE   ] examples of " << page
                      << " not run, this machine lacks:" << missing << "\n";
            continue;
        }
        std::string script = "set -e -o pipefail\n" + body;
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

    // The install indexes the pages: man -k velmora and apropos list every
    // one of them, by its NAME line.
    ASSERT_TRUE(tool_available("mandb")) << "mandb is needed (Debian: man-db)";
    for (const char *search : {"man -k velmora", "apropos velmora", "apropos -s 1 aperture"}) {
        r = run_shell("MANPATH='" + prefix + "/share/man' " + search);
        EXPECT_EQ(r.status, 0) << search << ": " << r.err;
        for (const std::string &page : pages()) {
            std::string name = page.substr(0, page.size() - 2);
            std::string section = page.substr(page.size() - 1);
            bool found = r.out.find(name + " (" + section + ")") != std::string::npos;
            if (std::string(search).find("aperture") == std::string::npos) {
                EXPECT_TRUE(found) << search << ": " << page << " in\n" << r.out;
            } else if (name == "round_hole" || name == "box_hole" || name == "advance") {
                EXPECT_EQ(found, name != "advance") << search << ": " << page << " in\n" << r.out;
            }
        }
    }

    // The Python module and the examples are installed too.
    r = run_shell("find '" + prefix + "/lib' -name velmora.py");
    EXPECT_NE(r.out, "") << "velmora.py is not installed";
    for (const char *example : {"common.sh", "fresnel.sh", "sweep.sh", "run.sh"})
        EXPECT_TRUE(file_exists(prefix + "/share/velmora/examples/" + example)) << example;
}
