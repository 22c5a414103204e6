// What Debian's checker looks for in every shipped program and library:
// hardened as Debian's build flags harden (relocations read-only and bound
// at start, stack protector, libc's checked calls where the build optimises)
// and no word of its texts that the checker would call misspelt. The ELF
// files are read here, so the test runs the same under the cross build's
// emulator.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

struct ShippedFile {
    const char* name;
    const char* path;
};

// Generated from the programs and libraries the packages ship.
constexpr ShippedFile kShipped[] = {
#include "shipped_files.inc"
};

// What the checks need from one ELF file.
struct ElfFacts {
    bool read = false;
    bool dynamic = false;  // it needs libraries (a static program needs none)
    bool relro = false;    // a GNU_RELRO segment
    bool bind_now = false;
    std::set<std::string> undefined;  // the symbols it takes from libraries
};

template <typename T>
bool at(const std::string& image, uint64_t offset, T* out) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(out, image.data() + offset, sizeof(T));
    return true;
}

ElfFacts read_elf(const std::string& path) {
    ElfFacts facts;
    const std::string image = vela_test::slurp(path);
    Elf64_Ehdr eh{};
    if (!at(image, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) {
        return facts;
    }
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        if (!at(image, eh.e_phoff + uint64_t{i} * eh.e_phentsize, &ph)) {
            return facts;
        }
        facts.relro = facts.relro || ph.p_type == PT_GNU_RELRO;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        if (!at(image, eh.e_shoff + uint64_t{i} * eh.e_shentsize, &sections[i])) {
            return facts;
        }
    }
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_type == SHT_DYNAMIC) {
            for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size;
                 off += sizeof(Elf64_Dyn)) {
                Elf64_Dyn d{};
                if (!at(image, sh.sh_offset + off, &d) || d.d_tag == DT_NULL) {
                    break;
                }
                facts.dynamic = facts.dynamic || d.d_tag == DT_NEEDED;
                if (d.d_tag == DT_FLAGS_1 && (d.d_un.d_val & DF_1_NOW) != 0) {
                    facts.bind_now = true;
                }
            }
        }
        if (sh.sh_type == SHT_DYNSYM && sh.sh_link < sections.size()) {
            const Elf64_Shdr& names = sections[sh.sh_link];
            for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size;
                 off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym{};
                if (!at(image, sh.sh_offset + off, &sym)) {
                    break;
                }
                if (sym.st_shndx == SHN_UNDEF && sym.st_name != 0 && sym.st_name < names.sh_size &&
                    names.sh_offset + sym.st_name < image.size()) {
                    facts.undefined.insert(image.c_str() + names.sh_offset + sym.st_name);
                }
            }
        }
    }
    facts.read = true;
    return facts;
}

// The C library's calls that have checked forms (__NAME_chk), other than
// memcpy, memmove and memset, which the compiler mostly inlines.
const std::set<std::string> kFortifiable = {
    "asprintf",       "confstr",         "dprintf",
    "fdelt",          "fgets",           "fgets_unlocked",
    "fgetws",         "fgetws_unlocked", "fprintf",
    "fread",          "fread_unlocked",  "fwprintf",
    "getcwd",         "getdomainname",   "getgroups",
    "gethostname",    "getlogin_r",      "gets",
    "getwd",          "longjmp",         "mbsnrtowcs",
    "mbsrtowcs",      "mbstowcs",        "mempcpy",
    "obstack_printf", "obstack_vprintf", "poll",
    "ppoll",          "pread64",         "pread",
    "printf",         "ptsname_r",       "read",
    "readlink",       "readlinkat",      "realpath",
    "recv",           "recvfrom",        "snprintf",
    "sprintf",        "stpcpy",          "stpncpy",
    "strcat",         "strcpy",          "strncat",
    "strncpy",        "swprintf",        "syslog",
    "ttyname_r",      "vasprintf",       "vdprintf",
    "vfprintf",       "vfwprintf",       "vprintf",
    "vsnprintf",      "vsprintf",        "vswprintf",
    "vsyslog",        "vwprintf",        "wcpcpy",
    "wcpncpy",        "wcrtomb",         "wcscat",
    "wcscpy",         "wcsncat",         "wcsncpy",
    "wcsnrtombs",     "wcsrtombs",       "wcstombs",
    "wctomb",         "wmempcpy",        "wprintf",
};

// Files with no function that the stack protector guards (no local array,
// no local whose address is taken), so no call to its failure handler:
// the sensor stand-in only looks a name up in a constant table.
constexpr const char* kNothingToGuard[] = {"sensor_drv"};

TEST(ShippedFiles, HardenedAsDebianBuildsThem) {
    for (const ShippedFile& f : kShipped) {
        SCOPED_TRACE(f.path);
        const ElfFacts elf = read_elf(f.path);
        ASSERT_TRUE(elf.read) << "not a 64-bit little-endian ELF file";
        EXPECT_TRUE(elf.relro) << "no read-only relocations (-z relro)";
        if (!elf.dynamic) {
            continue;  // a static program binds nothing at run time
        }
        EXPECT_TRUE(elf.bind_now) << "symbols bound lazily (no -z now)";
        bool unguarded = false;
        for (const char* name : kNothingToGuard) {
            unguarded = unguarded || std::strcmp(f.name, name) == 0;
        }
        EXPECT_TRUE(unguarded || elf.undefined.count("__stack_chk_fail") != 0)
            << "no stack protector (-fstack-protector-strong)";
        if (!VELA_TEST_FORTIFIED) {
            continue;
        }
        std::string plain;
        bool checked = false;
        for (const std::string& symbol : elf.undefined) {
            const std::string base = symbol.substr(0, symbol.find('@'));
            if (base.size() > 6 && base.rfind("__", 0) == 0 &&
                base.compare(base.size() - 4, 4, "_chk") == 0 &&
                kFortifiable.count(base.substr(2, base.size() - 6)) != 0) {
                checked = true;
            } else if (kFortifiable.count(base) != 0) {
                plain += " " + base;
            }
        }
        EXPECT_TRUE(checked || plain.empty())
            << "only unchecked calls (no _FORTIFY_SOURCE):" << plain;
    }
}

// Misspellings that Debian's checker reports in a program's texts, as they
// slip into messages and usage lines: our own short list, the words of its
// kind that this code's texts have held or come close to, compared without
// regard to case.
constexpr const char* kMisspelt[] = {
    "accesible", "acess",      "adress",    "alloacte",     "allocte",   "arguement",
    "availabe",  "becuase",    "comand",    "configuraton", "conection", "continous",
    "correclty", "defualt",    "destory",   "dependant",    "existant",  "faild",
    "formated",  "funtion",    "ingore",    "initalize",    "intialize", "lenght",
    "nam",       "neccessary", "occured",   "occurence",    "paramter",  "paramters",
    "prefered",  "proccess",   "progam",    "progams",      "recieve",   "recieved",
    "reponse",   "seperate",   "seperated", "sucess",       "succesful", "succesfully",
    "supress",   "threshhold", "unknow",    "wich",         "writting",
};

// Words the shipped texts keep as they are, misspelt or not.
struct KeptWord {
    const char* file;
    const char* word;
};
constexpr KeptWord kKept[] = {
    // The capture engine's messages for an RX mode it does not know, and
    // provtool's line for a failed flow, are fixed texts that scripts match.
    {"csiprobe", "unknow"},
    {"provtool", "progam"},
};

// Runs of at least four printable characters, as `strings --all` finds
// them, that hold a blank: text rather than bytes of code or tables.
// The bytes of an ELF file as the package ships it: every section but the
// debugging information, which the packages strip (the build tree keeps it,
// and its line tables hold fragments of the texts run together).
std::string stripped(const std::string& image) {
    Elf64_Ehdr eh{};
    if (!at(image, 0, &eh) || eh.e_shstrndx >= eh.e_shnum) {
        return image;
    }
    Elf64_Shdr names{};
    if (!at(image, eh.e_shoff + uint64_t{eh.e_shstrndx} * eh.e_shentsize, &names)) {
        return image;
    }
    std::string kept;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{};
        if (!at(image, eh.e_shoff + uint64_t{i} * eh.e_shentsize, &sh) ||
            sh.sh_type == SHT_NOBITS || sh.sh_offset > image.size() ||
            image.size() - sh.sh_offset < sh.sh_size) {
            continue;
        }
        const uint64_t name = names.sh_offset + sh.sh_name;
        if (name < image.size() && image.compare(name, 6, ".debug") == 0) {
            continue;
        }
        kept.append(image, sh.sh_offset, sh.sh_size);
        kept += '\0';
    }
    return kept;
}

std::vector<std::string> texts_in(const std::string& image) {
    std::vector<std::string> texts;
    std::string run;
    auto flush = [&] {
        if (run.size() >= 4 && run.find(' ') != std::string::npos) {
            texts.push_back(run);
        }
        run.clear();
    };
    for (const char c : image) {
        if ((c >= 0x20 && c < 0x7f) || c == '\t') {
            run += c;
        } else {
            flush();
        }
    }
    flush();
    return texts;
}

TEST(ShippedFiles, TextsHoldNoMisspeltWord) {
    const std::set<std::string> misspelt(std::begin(kMisspelt), std::end(kMisspelt));
    for (const ShippedFile& f : kShipped) {
        SCOPED_TRACE(f.path);
        for (const std::string& text : texts_in(stripped(vela_test::slurp(f.path)))) {
            std::istringstream words(text);
            for (std::string word; words >> word;) {
                // As the checker reads a word: brackets dropped, trailing
                // punctuation cut, short capitals (acronyms) passed over.
                std::string w;
                for (const char c : word) {
                    if (c != '(' && c != ')' && c != '[' && c != ']') {
                        w += c;
                    }
                }
                while (!w.empty() && std::strchr(".,;:?!", w.back()) != nullptr) {
                    w.pop_back();
                }
                bool acronym = !w.empty() && w.size() <= 5;
                std::string lower;
                for (const char c : w) {
                    acronym = acronym && c >= 'A' && c <= 'Z';
                    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                }
                if (acronym || misspelt.count(lower) == 0) {
                    continue;
                }
                bool kept = false;
                for (const KeptWord& k : kKept) {
                    kept = kept || (lower == k.word && std::strcmp(f.name, k.file) == 0);
                }
                EXPECT_TRUE(kept) << "'" << w << "' in '" << text << "'";
            }
        }
    }
}

}  // namespace
