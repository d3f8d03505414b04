#include "Processes.h"

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <iterator>

namespace {

std::string Upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    bytes.assign(buffer, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The program's name as every user may read it: the first word of the
// command line (argv[0], up to its zero byte), or, where that is empty (a
// zombie), the kernel's short name. The exe link would need the right to
// inspect the other user's process.
std::string ProcessName(const std::string& dir)
{
    std::string name = ReadSmallFile(dir + "/cmdline");
    name = name.substr(0, name.find('\0'));
    if (name.empty()) {
        name = ReadSmallFile(dir + "/comm");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
            name.pop_back();
    }
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int CountProcesses(const std::string& exeName, const std::string& procRoot)
{
    const std::string wanted = Upper(exeName);
    std::string wantedBare = wanted;
    if (wantedBare.size() > 4 && wantedBare.compare(wantedBare.size() - 4, 4, ".EXE") == 0)
        wantedBare.resize(wantedBare.size() - 4);

    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir)
        return 0;
    int count = 0;
    while (dirent* e = ::readdir(dir)) {
        bool numeric = e->d_name[0] != '\0';
        for (const char* p = e->d_name; *p; ++p)
            numeric = numeric && std::isdigit(static_cast<unsigned char>(*p));
        if (!numeric)
            continue;
        const std::string name = Upper(ProcessName(procRoot + "/" + e->d_name));
        if (!name.empty() && (name == wanted || name == wantedBare))
            ++count;
    }
    ::closedir(dir);
    return count;
}
