#include "Processes.h"

#include <cctype>
#include <dirent.h>
#include <unistd.h>

namespace {

std::string Upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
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
        char target[4096];
        const std::string link = procRoot + "/" + e->d_name + "/exe";
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;  // gone, or not ours to look at
        std::string path(target, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";  // replaced while running
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        path = path.substr(0, 259);
        const std::size_t slash = path.rfind('/');
        const std::string name = Upper(slash == std::string::npos ? path : path.substr(slash + 1));
        if (name == wanted || name == wantedBare || Upper(path) == wanted)
            ++count;
    }
    ::closedir(dir);
    return count;
}
