// Guards the one key table: every key it holds dispatches to its own entry
// alone, the help screen lists every entry, and the README's key table and
// the manual page's KEYS section name exactly the keys of the table.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/help_screen.h"
#include "app/keys.h"

namespace {

std::string read_source(const std::string& path) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> table_names() {
    std::set<std::string> names;
    for (size_t i = 0; i < kKeyCount; ++i) names.insert(kKeys[i].name);
    return names;
}

// The keys of the README's "| Key | Effect |" table under "## Keys": the
// backticked keys of each row's first cell, and the named ones.
std::set<std::string> readme_names(const std::string& readme) {
    std::set<std::string> names;
    const size_t section = readme.find("\n## Keys");
    if (section == std::string::npos) return names;
    std::istringstream lines(readme.substr(section + 1));
    std::string line;
    std::getline(lines, line);  // the heading
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("## ", 0) == 0) break;
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;
            continue;
        }
        inTable = true;
        const std::string cell = line.substr(1, line.find('|', 1) - 1);
        if (cell.find("Key") != std::string::npos || cell.find("---") != std::string::npos) continue;
        const std::regex ticked("`([^`]+)`");
        for (std::sregex_iterator m(cell.begin(), cell.end(), ticked), end; m != end; ++m) names.insert((*m)[1]);
        for (const char* word : {"Space", "Home", "Page Up", "Page Down", "arrows"})
            if (cell.find(word) != std::string::npos) names.insert(word);
    }
    return names;
}

// The keys the manual page's KEYS section names in its tags: the words of
// each .B, .BR, .I and .IR line after .TP, apart from the quoted separators.
std::set<std::string> manual_names(const std::string& page) {
    std::set<std::string> names;
    const size_t section = page.find(".SH KEYS");
    if (section == std::string::npos) return names;
    const size_t end = page.find("\n.SH ", section + 1);
    std::istringstream lines(page.substr(section, end - section));
    std::string line;
    bool tag = false;
    while (std::getline(lines, line)) {
        if (line == ".TP") {
            tag = true;
            continue;
        }
        if (!tag) continue;
        tag = false;
        std::string words = std::regex_replace(line, std::regex("^\\.(BR|IR|B|I) "), "");
        words = std::regex_replace(words, std::regex("\\\\-"), "-");
        if (words == "arrow keys") {
            names.insert("arrows");
            continue;
        }
        // Quoted: a name with a space ("Page Up") or a separator (", ", " / ").
        const std::regex token("\"([^\"]*)\"|(\\S+)");
        for (std::sregex_iterator m(words.begin(), words.end(), token), e; m != e; ++m) {
            const bool quoted = (*m)[1].matched;
            const std::string w = quoted ? (*m)[1].str() : (*m)[2].str();
            if (!quoted || w.find_first_not_of(" ,/") != std::string::npos) names.insert(w);
        }
    }
    return names;
}

TEST(KeyTable, EveryKeyDispatchesToItsOwnEntry) {
    for (size_t i = 0; i < kKeyCount; ++i) {
        const KeyEntry& e = kKeys[i];
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.apply, nullptr);
        ASSERT_TRUE((e.chars[0] != '\0') != (e.special != 0)) << "a key is a character key or a special key";
        for (const char* c = e.chars; *c != '\0'; ++c) {
            EXPECT_EQ(key_of_char(static_cast<unsigned char>(*c)), &e);
        }
        if (e.special != 0) {
            EXPECT_EQ(key_of_special(e.special), &e);
        }
    }
    // p acts in lower case only; unlisted keys have no entry.
    for (unsigned char c : {'P', '=', '0', '3', 'y', 'z', '\r', '\x1b'}) EXPECT_EQ(key_of_char(c), nullptr) << c;
    EXPECT_EQ(key_of_special(GLUT_KEY_END), nullptr);
    EXPECT_EQ(key_of_special(GLUT_KEY_F1), nullptr);
}

TEST(KeyTable, HelpScreenListsEveryKeyInTableOrder) {
    const std::vector<std::string> lines = help_screen_lines();
    size_t at = 0;
    for (size_t i = 0; i < kKeyCount; ++i) {
        std::string help = kKeys[i].help;
        if (i + 1 == kKeyCount) help += "\n";
        while (at < lines.size() && lines[at] != help) ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << kKeys[i].help;
    }
    EXPECT_EQ(lines.front().rfind("\n=====", 0), 0u);
}

TEST(KeyTable, ReadmeAndManualNameTheKeysOfTheTable) {
    const std::set<std::string> keys = table_names();
    EXPECT_EQ(readme_names(read_source("README.md")), keys);
    EXPECT_EQ(manual_names(read_source("docs/man/corvane.1.in")), keys);
}

}  // namespace
